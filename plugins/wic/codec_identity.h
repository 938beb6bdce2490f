#pragma once
// Who the QMG codec is to the Windows Imaging Component: its class, its
// container format and vendor, the names and types it registers, and the
// byte patterns by which WIC picks it for a file. Platform-free, so that
// the registration table and the pattern measurement share one source.

#include <cstddef>
#include <cstdint>

// GUIDs as the registry spells them.
#define QMG_WIC_DECODER_CLSID "{945C6273-81CB-44E7-84D0-C7E01F8AACB5}"
#define QMG_WIC_CONTAINER_FORMAT "{DF642189-8AD3-4CE4-830F-EFD77CFA2349}"
#define QMG_WIC_VENDOR "{55853CFE-0939-496D-81CE-2103FB1EA484}"

// CATID_WICBitmapDecoders: the category whose instances WIC enumerates.
#define WIC_DECODER_CATEGORY "{7ED96837-96F0-4812-B211-F13C24117ED3}"
// The shell's thumbnail handler slot and the system's WIC thumbnail
// provider that Microsoft names for third-party codecs.
#define SHELL_THUMBNAIL_HANDLER "{E357FCCD-A995-4576-B01F-234630154E96}"
#define WIC_THUMBNAIL_PROVIDER "{C7657C4A-9F68-40FA-A4DF-96BC08EB3551}"
// GUID_WICPixelFormat8bppIndexed and GUID_WICPixelFormat24bppBGR.
#define WIC_PIXEL_FORMAT_8BPP_INDEXED "{6FDDC324-4E03-4BFE-B185-3D77768DC904}"
#define WIC_PIXEL_FORMAT_24BPP_BGR "{6FDDC324-4E03-4BFE-B185-3D77768DC90C}"

#define QMG_WIC_FRIENDLY_NAME "QMG Decoder"
#define QMG_WIC_AUTHOR "QMG viewer project"
#define QMG_WIC_FILE_EXTENSION ".qmg"
#define QMG_WIC_MIME_TYPE "image/x-qmg"

// One pattern of the registry's Patterns key: the file matches when
// (byte & mask) == pattern for each of `length` bytes from `position`.
struct WicPattern {
    uint32_t position;
    uint32_t length;
    uint8_t pattern[4];
    uint8_t mask[4];
};

// The depth byte, 8 or 24, and the three ignored bytes after it zero, as
// qmgtool writes them. The depth byte alone would claim TGA files whose
// image ID is 8 or 24 bytes long (their third byte, the image type, is
// never 0); a file whose ignored bytes are not zero is not found by its
// bytes and opens only through the container format. The README has the
// measurement behind the choice.
extern const WicPattern QmgWicPatterns[2];
constexpr size_t QmgWicPatternCount = 2;

// Whether the first `size` bytes of a file match `pattern` (false when the
// file is too short for it).
bool WicPatternMatches(const WicPattern& pattern, const uint8_t* bytes, size_t size);
