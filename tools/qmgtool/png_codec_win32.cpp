// The PNG codec of qmgtool.exe: the Windows Imaging Component, which every
// Windows since Vista has, so the program still needs system DLLs only.

#include "tools/qmgtool/png_codec.h"

#include <windows.h>
#include <wincodec.h>

#include <vector>

#include "tools/qmgtool/png_stream_win32.h"

namespace {

// Rows go to and from the component in bands, so that no count of bytes
// in one call comes near the 32-bit limit of its parameters.
constexpr uint64_t BandBytes = uint64_t(64) << 20;

// Every object of one conversion, each released once by ReleaseWic.
struct WicObjects {
    bool comStarted; // this call's CoInitializeEx is to be balanced
    IWICImagingFactory* factory;
    IWICStream* input;
    IWICBitmapDecoder* decoder;
    IWICBitmapFrameDecode* frame;
    IWICFormatConverter* converter;
    IWICBitmapEncoder* encoder;
    IWICBitmapFrameEncode* outFrame;
    IPropertyBag2* outOptions;
    IWICPalette* palette;
};

template <typename Interface> void ReleaseOne(Interface** object) {
    if (*object != nullptr)
        (*object)->Release();
    *object = nullptr;
}

void ReleaseWic(WicObjects* wic) {
    ReleaseOne(&wic->palette);
    ReleaseOne(&wic->outOptions);
    ReleaseOne(&wic->outFrame);
    ReleaseOne(&wic->encoder);
    ReleaseOne(&wic->converter);
    ReleaseOne(&wic->frame);
    ReleaseOne(&wic->decoder);
    ReleaseOne(&wic->input);
    ReleaseOne(&wic->factory);
    if (wic->comStarted)
        CoUninitialize();
    wic->comStarted = false;
}

bool StartWic(WicObjects* wic) {
    *wic = WicObjects{};
    const HRESULT started = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // S_FALSE: already started on this thread, still to be balanced.
    wic->comStarted = SUCCEEDED(started);
    if (FAILED(started) && started != RPC_E_CHANGED_MODE)
        return false;
    return SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IWICImagingFactory,
                                      reinterpret_cast<void**>(&wic->factory)));
}

const GUID& IndexedFormat(int bitDepth) {
    switch (bitDepth) {
    case 1:
        return GUID_WICPixelFormat1bppIndexed;
    case 2:
        return GUID_WICPixelFormat2bppIndexed;
    case 4:
        return GUID_WICPixelFormat4bppIndexed;
    }
    return GUID_WICPixelFormat8bppIndexed;
}

// Copies height rows of rowBytes from `source` into `out`, a band at a time.
bool CopyRows(IWICBitmapSource* source, uint32_t width, uint32_t height, uint64_t rowBytes,
              uint8_t* out) {
    const uint32_t bandRows = uint32_t(rowBytes >= BandBytes ? 1 : BandBytes / rowBytes);
    for (uint32_t top = 0; top < height; top += bandRows) {
        const uint32_t rows = height - top < bandRows ? height - top : bandRows;
        const WICRect band = {0, INT(top), INT(width), INT(rows)};
        if (FAILED(source->CopyPixels(&band, UINT(rowBytes), UINT(rowBytes * rows),
                                      out + top * rowBytes)))
            return false;
    }
    return true;
}

bool DecodeWith(WicObjects* wic, const uint8_t* file, size_t size, const PngLayout& layout,
                uint8_t* out) {
    if (size > 0xFFFFFFFFu || FAILED(wic->factory->CreateStream(&wic->input)) ||
        FAILED(wic->input->InitializeFromMemory(const_cast<BYTE*>(file), DWORD(size))) ||
        FAILED(wic->factory->CreateDecoderFromStream(
            wic->input, nullptr, WICDecodeMetadataCacheOnDemand, &wic->decoder)) ||
        FAILED(wic->decoder->GetFrame(0, &wic->frame)))
        return false;
    UINT width = 0;
    UINT height = 0;
    if (FAILED(wic->frame->GetSize(&width, &height)) || width != layout.width ||
        height != layout.height)
        return false;
    const uint64_t rowBytes = PngDecodedRowBytes(layout);
    if (layout.colourType == PngIndexed) {
        WICPixelFormatGUID format;
        if (FAILED(wic->frame->GetPixelFormat(&format)) ||
            !IsEqualGUID(format, IndexedFormat(layout.bitDepth)))
            return false;
        return CopyRows(wic->frame, width, height, rowBytes, out);
    }
    if (FAILED(wic->factory->CreateFormatConverter(&wic->converter)) ||
        FAILED(wic->converter->Initialize(wic->frame, GUID_WICPixelFormat32bppBGRA,
                                          WICBitmapDitherTypeNone, nullptr, 0.0,
                                          WICBitmapPaletteTypeCustom)))
        return false;
    return CopyRows(wic->converter, width, height, rowBytes, out);
}

bool EncodeWith(WicObjects* wic, const PngOutput& picture, IStream* output) {
    if (FAILED(wic->factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &wic->encoder)) ||
        FAILED(wic->encoder->Initialize(output, WICBitmapEncoderNoCache)) ||
        FAILED(wic->encoder->CreateNewFrame(&wic->outFrame, &wic->outOptions)) ||
        FAILED(wic->outFrame->Initialize(wic->outOptions)) ||
        FAILED(wic->outFrame->SetSize(UINT(picture.width), UINT(picture.height))))
        return false;
    const GUID& wanted =
        picture.depth == 8 ? GUID_WICPixelFormat8bppIndexed : GUID_WICPixelFormat24bppBGR;
    WICPixelFormatGUID format = wanted;
    // The encoder may answer with a format of its own; only the one asked
    // for keeps the pixels as they are.
    if (FAILED(wic->outFrame->SetPixelFormat(&format)) || !IsEqualGUID(format, wanted))
        return false;
    if (picture.depth == 8) {
        WICColor colours[256];
        for (int entry = 0; entry < 256; ++entry) {
            const uint8_t* bgr = picture.palette + 4 * entry;
            colours[entry] = 0xFF000000u | uint32_t(bgr[2]) << 16 | uint32_t(bgr[1]) << 8 | bgr[0];
        }
        if (FAILED(wic->factory->CreatePalette(&wic->palette)) ||
            FAILED(wic->palette->InitializeCustom(colours, 256)) ||
            FAILED(wic->outFrame->SetPalette(wic->palette)))
            return false;
    }
    const uint64_t rowBytes = uint64_t(picture.width) * (picture.depth == 8 ? 1 : 3);
    // Rows made as they go come a smaller band at a time.
    const uint64_t bandBytes = picture.pixels != nullptr ? BandBytes : uint64_t(1) << 20;
    const uint32_t bandRows = uint32_t(rowBytes >= bandBytes ? 1 : bandBytes / rowBytes);
    std::vector<uint8_t> made;
    for (uint32_t top = 0; top < uint32_t(picture.height); top += bandRows) {
        const uint32_t rest = uint32_t(picture.height) - top;
        const uint32_t rows = rest < bandRows ? rest : bandRows;
        const uint8_t* pixels = PngOutputRows(picture, int32_t(top), int32_t(rows), &made);
        if (pixels == nullptr)
            return false;
        // WritePixels only reads the pixels, whatever its declaration says.
        BYTE* band = const_cast<BYTE*>(pixels);
        if (FAILED(wic->outFrame->WritePixels(rows, UINT(rowBytes), UINT(rowBytes * rows), band)))
            return false;
    }
    return SUCCEEDED(wic->outFrame->Commit()) && SUCCEEDED(wic->encoder->Commit());
}

} // namespace

bool DecodePngImage(const uint8_t* file, size_t size, const PngLayout& layout, uint8_t* out,
                    size_t outSize) {
    if (outSize < uint64_t(layout.height) * PngDecodedRowBytes(layout))
        return false;
    WicObjects wic;
    const bool decoded = StartWic(&wic) && DecodeWith(&wic, file, size, layout, out);
    ReleaseWic(&wic);
    return decoded;
}

bool EncodePngStream(FILE* stream, const PngOutput& picture) {
    FileOutputStream output(stream);
    WicObjects wic;
    const bool encoded = StartWic(&wic) && EncodeWith(&wic, picture, &output);
    ReleaseWic(&wic);
    return encoded && !output.failed;
}
