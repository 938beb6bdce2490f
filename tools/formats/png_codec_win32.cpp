// The PNG encoder of qmgtool.exe: the Windows Imaging Component, which every
// Windows since Vista has, so the program still needs system DLLs only.

#include "tools/formats/png_codec.h"

#include <windows.h>
#include <wincodec.h>

#include <vector>

#include "tools/formats/png_stream_win32.h"

namespace {

// Rows go to the component in bands, so that no count of bytes in one call
// comes near the 32-bit limit of its parameters.
constexpr uint64_t BandBytes = uint64_t(64) << 20;

// Every object of one conversion, each released once by ReleaseWic.
struct WicObjects {
    bool comStarted; // this call's CoInitializeEx is to be balanced
    IWICImagingFactory* factory;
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

bool EncodePngStream(FILE* stream, const PngOutput& picture) {
    FileOutputStream output(stream);
    WicObjects wic;
    const bool encoded = StartWic(&wic) && EncodeWith(&wic, picture, &output);
    ReleaseWic(&wic);
    return encoded && !output.failed;
}
