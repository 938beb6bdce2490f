#pragma once
// The files of the platform-free tests: the corpus, its manifests and a
// scratch folder per test. Compiled into each test program (the target
// `test_support`), which names its own QMG_TEST_SCRATCH_DIR. Paths are
// written with '/', which both Linux and Windows (also under Wine) accept.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "corpus_manifest.h"
#include "picture_bytes.h"
#include "qmg_picture.h"

// QMG_TEST_DATA_DIR/relative.
std::string DataPath(const std::string& relative);

// The whole file, or an empty vector with *ok false when it cannot be read.
std::vector<uint8_t> ReadWholeFile(const std::string& path, bool* ok = nullptr);
bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);
bool FileExists(const std::string& path);

// ReadCorpusManifest of QMG_TEST_DATA_DIR.
std::vector<ManifestLine> ReadManifest(const std::string& folder);

// The 40-byte info header and the colour table of a decoded picture, held
// top-down as the viewer's surface holds it.
std::vector<uint8_t> SurfaceBitmapInfo(const QmgPicture& picture);

// A folder of its own for the running test, emptied first, under the
// build folder's QMG_TEST_SCRATCH_DIR whatever the working directory.
std::string ScratchFolder();

// The names in `folder`, sorted.
std::vector<std::string> FolderEntries(const std::string& folder);

// A 4-byte little-endian value at `at`.
uint32_t Le32At(const std::vector<uint8_t>& bytes, size_t at);
uint16_t Le16At(const std::vector<uint8_t>& bytes, size_t at);
