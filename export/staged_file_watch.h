#pragma once
// The twins' side of WatchStagedFiles: the watch set, and the calls that
// tell it of each change of a temporary file.

#include "export/staged_file.h"

inline const StagedFileWatch* CurrentStagedFileWatch = nullptr;

// Whether a temporary file may be made for `file` now.
inline bool BeginTempMaking(StagedFile* file) {
    return CurrentStagedFileWatch == nullptr || CurrentStagedFileWatch->making(file);
}

inline void BeginTempChange(StagedFile* file) {
    if (CurrentStagedFileWatch != nullptr)
        CurrentStagedFileWatch->changing(file);
}

inline void EndTempChange(StagedFile* file) {
    if (CurrentStagedFileWatch != nullptr)
        CurrentStagedFileWatch->changed(file);
}
