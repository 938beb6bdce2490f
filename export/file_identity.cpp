#include "export/file_identity.h"

bool IsSameFile(const char* first, const char* second) {
    FileIdentity a;
    FileIdentity b;
    if (!ReadFileIdentity(first, &a) || !ReadFileIdentity(second, &b))
        return false;
    return a.volume == b.volume && a.index == b.index;
}
