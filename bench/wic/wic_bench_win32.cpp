// The WIC codec against the library it stands on, under Wine: a 4096 x 4096
// picture at each depth decoded by the library into fresh memory, copied
// through the codec's CopyPixels and through WIC's format converter to
// 32bppBGRA, each into fresh memory, in one run, with the ratios to the
// library's decode. Every copy is checked against the library's pixels.
//
//   wic_bench.exe [--check] [--codec PATH\qmgwic.dll]
//
// The codec is loaded from its file (DllGetClassObject), as COM loads a
// registered one, so that the benchmark needs no registration. --check
// runs one small round that verifies and times nothing.

#define CINTERFACE
#define COBJMACROS
#include <windows.h>
#include <wincodec.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "libqmg/qmg.h"

namespace {

const GUID QmgDecoderClsid = {
    0x945c6273, 0x81cb, 0x44e7, {0x84, 0xd0, 0xc7, 0xe0, 0x1f, 0x8a, 0xac, 0xb5}};

double Now() {
    static LARGE_INTEGER frequency = {};
    if (!frequency.QuadPart) {
        QueryPerformanceFrequency(&frequency);
    }
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Memory that no one has touched yet: each timed decode pays for its pages,
// as a program's first decode into a new bitmap does.
struct FreshMemory {
    BYTE* bytes = nullptr;
    size_t size = 0;
};

FreshMemory MakeFresh(size_t size) {
    FreshMemory memory;
    memory.bytes =
        static_cast<BYTE*>(VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    memory.size = memory.bytes ? size : 0;
    return memory;
}

void FreeFresh(FreshMemory* memory) {
    if (memory->bytes) {
        VirtualFree(memory->bytes, 0, MEM_RELEASE);
        memory->bytes = nullptr;
    }
}

// A picture of rings and bands, in runs of a few to a few hundred pixels,
// like the samples (about 16 pixels a run): encoded by the library.
std::vector<uint8_t> MakePicture(uint32_t side, int depth) {
    const size_t pixelBytes = depth == 8 ? 1 : 3;
    std::vector<uint8_t> rows(size_t(side) * side * pixelBytes);
    for (uint32_t y = 0; y < side; ++y) {
        for (uint32_t x = 0; x < side; ++x) {
            const double dx = double(x) - side / 3, dy = double(y) - side / 2;
            // Rings 12 pixels wide, bands of 37 rows and 211 columns.
            const uint32_t ring = static_cast<uint32_t>(std::sqrt(dx * dx + dy * dy) / 12);
            const uint32_t band = y / 37 + x / 211;
            uint8_t* pixel = &rows[(size_t(y) * side + x) * pixelBytes];
            if (depth == 8) {
                pixel[0] = static_cast<uint8_t>(ring + band * 7);
            } else {
                pixel[0] = static_cast<uint8_t>(ring * 3);
                pixel[1] = static_cast<uint8_t>(band * 11);
                pixel[2] = static_cast<uint8_t>(ring + band);
            }
        }
    }
    uint8_t palette[1024];
    for (int i = 0; i < 256; ++i) {
        palette[4 * i] = static_cast<uint8_t>(i);
        palette[4 * i + 1] = static_cast<uint8_t>(255 - i);
        palette[4 * i + 2] = static_cast<uint8_t>(i * 5);
        palette[4 * i + 3] = 0;
    }
    qmg_encoder* encoder = nullptr;
    std::vector<uint8_t> file;
    if (qmg_encoder_new(side, side, depth, palette, &encoder) != QMG_OK) {
        return file;
    }
    file.resize(QMG_HEADER_SIZE + QMG_PALETTE_SIZE);
    file.resize(qmg_encoder_header(encoder, file.data()));
    std::vector<uint8_t> out(qmg_encode_bound(encoder, side) + 4);
    size_t written = 0;
    qmg_encoder_rows(encoder, rows.data(), static_cast<ptrdiff_t>(side * pixelBytes), side,
                     out.data(), &written);
    file.insert(file.end(), out.begin(), out.begin() + static_cast<ptrdiff_t>(written));
    qmg_encoder_finish(encoder, out.data(), &written);
    file.insert(file.end(), out.begin(), out.begin() + static_cast<ptrdiff_t>(written));
    qmg_encoder_free(encoder);
    return file;
}

struct Codec {
    HMODULE module = nullptr;
    IClassFactory* factory = nullptr;
    IWICImagingFactory* wic = nullptr;
};

bool LoadCodec(const std::string& path, Codec* codec) {
    codec->module = LoadLibraryA(path.c_str());
    if (!codec->module) {
        fprintf(stderr, "wic_bench: cannot load %s (error %lu)\n", path.c_str(), GetLastError());
        return false;
    }
    typedef HRESULT(WINAPI * GetClassObject)(REFCLSID, REFIID, void**);
    GetClassObject get = reinterpret_cast<GetClassObject>(
        reinterpret_cast<void*>(GetProcAddress(codec->module, "DllGetClassObject")));
    if (!get || FAILED(get(QmgDecoderClsid, IID_IClassFactory,
                           reinterpret_cast<void**>(&codec->factory)))) {
        fprintf(stderr, "wic_bench: %s has no QMG decoder class\n", path.c_str());
        return false;
    }
    return SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IWICImagingFactory,
                                      reinterpret_cast<void**>(&codec->wic)));
}

// A frame of the file through the codec, read from the file as programs do.
IWICBitmapFrameDecode* OpenFrame(const Codec& codec, const std::wstring& path,
                                 IWICBitmapDecoder** decoder) {
    IWICStream* stream = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    *decoder = nullptr;
    if (SUCCEEDED(IWICImagingFactory_CreateStream(codec.wic, &stream)) &&
        SUCCEEDED(IWICStream_InitializeFromFilename(stream, path.c_str(), GENERIC_READ)) &&
        SUCCEEDED(IClassFactory_CreateInstance(codec.factory, nullptr, IID_IWICBitmapDecoder,
                                               reinterpret_cast<void**>(decoder))) &&
        SUCCEEDED(IWICBitmapDecoder_Initialize(*decoder, reinterpret_cast<IStream*>(stream),
                                               WICDecodeMetadataCacheOnDemand))) {
        IWICBitmapDecoder_GetFrame(*decoder, 0, &frame);
    }
    if (stream) {
        IWICStream_Release(stream);
    }
    return frame;
}

enum Way { Library, LibraryBgra, CopyPixels, Converter, TransformBgra };
const int WayCount = 5;

// IWICBitmapSourceTransform (this compiler's headers lack it): its
// CopyPixels, the fourth entry after IUnknown's three.
struct SourceTransformVtbl {
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(void*, REFIID, void**);
    ULONG(STDMETHODCALLTYPE* AddRef)(void*);
    ULONG(STDMETHODCALLTYPE* Release)(void*);
    HRESULT(STDMETHODCALLTYPE* CopyPixels)
    (void*, const WICRect*, UINT, UINT, WICPixelFormatGUID*, WICBitmapTransformOptions, UINT, UINT,
     BYTE*);
};
struct SourceTransform {
    const SourceTransformVtbl* lpVtbl;
};
const IID IID_SourceTransform = {
    0x3b16811b, 0x6a43, 0x4ec9, {0xb7, 0x13, 0x3d, 0x5a, 0x0c, 0x13, 0xb9, 0x40}};

// One decode of `way` into fresh memory: its seconds, or a negative
// number when it failed or its pixels differ from `expected`.
double TimeOnce(Way way, const Codec& codec, const std::wstring& path,
                const std::vector<uint8_t>& file, uint32_t side,
                const std::vector<uint8_t>& expected, const std::vector<uint8_t>& expectedBgra) {
    const size_t bytes =
        way == Library || way == CopyPixels ? expected.size() : size_t(side) * side * 4;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICFormatConverter* converter = nullptr;
    SourceTransform* transform = nullptr;
    if (way == CopyPixels || way == Converter || way == TransformBgra) {
        frame = OpenFrame(codec, path, &decoder);
        if (!frame) {
            return -1;
        }
    }
    if (way == Converter) {
        if (FAILED(IWICImagingFactory_CreateFormatConverter(codec.wic, &converter)) ||
            FAILED(IWICFormatConverter_Initialize(
                converter, reinterpret_cast<IWICBitmapSource*>(frame), GUID_WICPixelFormat32bppBGRA,
                WICBitmapDitherTypeNone, nullptr, 0.0, WICBitmapPaletteTypeCustom))) {
            return -1;
        }
    }
    if (way == TransformBgra &&
        FAILED(IWICBitmapFrameDecode_QueryInterface(frame, IID_SourceTransform,
                                                    reinterpret_cast<void**>(&transform)))) {
        return -1;
    }
    FreshMemory out = MakeFresh(bytes);
    const UINT stride = static_cast<UINT>(bytes / side);
    bool ok = out.bytes != nullptr;
    const double start = Now();
    if (ok && way == Library) {
        ok = qmg_decode_memory(file.data(), file.size(), nullptr, out.bytes, stride, nullptr) ==
             QMG_OK;
    } else if (ok && way == LibraryBgra) {
        qmg_decode_options options = QMG_DECODE_OPTIONS_INIT;
        options.layout = QMG_LAYOUT_BGRA;
        ok = qmg_decode_memory(file.data(), file.size(), &options, out.bytes, stride, nullptr) ==
             QMG_OK;
    } else if (ok && way == CopyPixels) {
        ok = SUCCEEDED(IWICBitmapFrameDecode_CopyPixels(frame, nullptr, stride,
                                                        static_cast<UINT>(bytes), out.bytes));
    } else if (ok && way == Converter) {
        ok = SUCCEEDED(IWICFormatConverter_CopyPixels(converter, nullptr, stride,
                                                      static_cast<UINT>(bytes), out.bytes));
    } else if (ok) {
        GUID format = GUID_WICPixelFormat32bppBGRA;
        ok = SUCCEEDED(transform->lpVtbl->CopyPixels(transform, nullptr, side, side, &format,
                                                     WICBitmapTransformRotate0, stride,
                                                     static_cast<UINT>(bytes), out.bytes));
    }
    const double seconds = Now() - start;
    if (ok && (way == Library || way == CopyPixels)) {
        ok = memcmp(out.bytes, expected.data(), bytes) == 0;
    } else if (ok) {
        ok = memcmp(out.bytes, expectedBgra.data(), bytes) == 0;
    }
    FreeFresh(&out);
    if (transform) {
        transform->lpVtbl->Release(transform);
    }
    if (converter) {
        IWICFormatConverter_Release(converter);
    }
    if (frame) {
        IWICBitmapFrameDecode_Release(frame);
    }
    if (decoder) {
        IWICBitmapDecoder_Release(decoder);
    }
    return ok ? seconds : -1;
}

int RunDepth(const Codec& codec, uint32_t side, int depth, int rounds, bool check) {
    std::vector<uint8_t> file = MakePicture(side, depth);
    char name[MAX_PATH];
    GetTempPathA(MAX_PATH, name);
    std::string path = std::string(name) + "wic_bench_" + std::to_string(depth) + ".qmg";
    FILE* stream = fopen(path.c_str(), "wb");
    if (!stream || fwrite(file.data(), 1, file.size(), stream) != file.size()) {
        fprintf(stderr, "wic_bench: cannot write %s\n", path.c_str());
        return 1;
    }
    fclose(stream);
    std::wstring widePath(path.begin(), path.end());

    std::vector<uint8_t> expected(size_t(side) * side * (depth / 8));
    qmg_decode_memory(file.data(), file.size(), nullptr, expected.data(),
                      static_cast<ptrdiff_t>(side * (depth / 8)), nullptr);
    // The 32-bit pixels: the colours of the natural ones (through the
    // file's palette at depth 8), alpha 255.
    std::vector<uint8_t> expectedBgra(size_t(side) * side * 4, 0xFF);
    for (size_t i = 0; i < size_t(side) * side; ++i) {
        const uint8_t* colour =
            depth == 8 ? &file[QMG_HEADER_SIZE + 4 * size_t(expected[i])] : &expected[3 * i];
        memcpy(&expectedBgra[4 * i], colour, 3);
    }

    // Rounds interleave the four ways, so that a slower moment of the
    // machine weighs on all of them; each keeps its best round.
    double best[WayCount] = {1e9, 1e9, 1e9, 1e9, 1e9};
    for (int round = 0; round < rounds; ++round) {
        for (Way way : {Library, LibraryBgra, CopyPixels, Converter, TransformBgra}) {
            double seconds = TimeOnce(way, codec, widePath, file, side, expected, expectedBgra);
            if (seconds < 0) {
                fprintf(stderr, "wic_bench: %d bits, way %d failed or gave other pixels\n", depth,
                        way);
                DeleteFileA(path.c_str());
                return 1;
            }
            best[way] = std::min(best[way], seconds);
        }
    }
    DeleteFileA(path.c_str());
    if (check) {
        printf("wic_bench: %u x %u at %d bits: every way gives the library's pixels\n", side, side,
               depth);
        return 0;
    }
    const double library = best[Library];
    printf("%u x %u, %d bits, file of %zu bytes (best of %d rounds, fresh memory each)\n", side,
           side, depth, file.size(), rounds);
    printf("  library decode, natural layout   %8.2f ms\n", library * 1e3);
    printf("  library decode, BGRA             %8.2f ms\n", best[LibraryBgra] * 1e3);
    printf("  CopyPixels                       %8.2f ms  %.2f x the library (limit 1.2): %s\n",
           best[CopyPixels] * 1e3, best[CopyPixels] / library,
           best[CopyPixels] / library <= 1.2 ? "met" : "MISSED");
    printf("  32bppBGRA converter              %8.2f ms  %.2f x the library (limit 1.3): %s;"
           " %.2f x the library's BGRA decode\n",
           best[Converter] * 1e3, best[Converter] / library,
           best[Converter] / library <= 1.3 ? "met" : "MISSED",
           best[Converter] / best[LibraryBgra]);
    printf("    of it, Wine's conversion after CopyPixels %8.2f ms\n",
           (best[Converter] - best[CopyPixels]) * 1e3);
    printf("  source transform, 32bppBGRA      %8.2f ms  %.2f x the library;"
           " %.2f x the library's BGRA decode\n",
           best[TransformBgra] * 1e3, best[TransformBgra] / library,
           best[TransformBgra] / best[LibraryBgra]);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    bool check = false;
    std::string codecPath = QMG_WIC_BENCH_CODEC;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--check") == 0) {
            check = true;
        } else if (strcmp(argv[i], "--codec") == 0 && i + 1 < argc) {
            codecPath = argv[++i];
        } else {
            fprintf(stderr, "usage: wic_bench.exe [--check] [--codec PATH]\n");
            return 2;
        }
    }
    std::replace(codecPath.begin(), codecPath.end(), '/', '\\');
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    Codec codec;
    if (!LoadCodec(codecPath, &codec)) {
        return 1;
    }
    int status = 0;
    for (int depth : {8, 24}) {
        status |= RunDepth(codec, check ? 256 : 4096, depth, check ? 1 : 9, check);
    }
    IWICImagingFactory_Release(codec.wic);
    IClassFactory_Release(codec.factory);
    return status;
}
