#pragma once
// A WIC client as programs are: the imaging factory by CoCreateInstance,
// decoders found by file name, frames copied or converted to 32bppBGRA;
// and what the tests read back of the registry and the corpus. Used by
// the codec's tests and its benchmark, 64-bit and 32-bit.

#ifndef COBJMACROS
#define COBJMACROS
#endif
#include <windows.h>
#include <wincodec.h>

#include <cstdint>
#include <string>
#include <vector>

#include "corpus_manifest.h"

// Owns one COM interface pointer; releases it once.
template <typename T> struct ComRef {
    T* p = nullptr;
    ComRef() = default;
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() { Reset(); }
    void Reset() {
        if (p) {
            p->Release();
            p = nullptr;
        }
    }
    T** Out() {
        Reset();
        return &p;
    }
    T* operator->() const { return p; }
};

// The codec's class and container format (the registry's spelling too).
extern const GUID QmgDecoderClsid;
extern const GUID QmgContainerFormat;
extern const char QmgDecoderClsidText[];
extern const char QmgContainerFormatText[];
// IWICBitmapSourceTransform, missing from this compiler's headers.
extern const IID IID_SourceTransform;
struct SourceTransform : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CopyPixels(const WICRect* rectangle, UINT width, UINT height,
                                                 WICPixelFormatGUID* format,
                                                 WICBitmapTransformOptions transform, UINT stride,
                                                 UINT bufferSize, BYTE* buffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetClosestSize(UINT* width, UINT* height) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetClosestPixelFormat(WICPixelFormatGUID* format) = 0;
    virtual HRESULT STDMETHODCALLTYPE DoesSupportTransform(WICBitmapTransformOptions transform,
                                                           BOOL* supported) = 0;
};

// COM on this thread and the factory; fails the test when missing.
IWICImagingFactory* Factory();

// A Linux path as Wine names it (Z:\...), for the test data.
std::wstring WidePath(const std::string& path);

// A decoder by file name, as programs open pictures (the codec is found by
// its pattern), or by the codec's container format over a file stream.
HRESULT OpenByName(const std::string& path, IWICBitmapDecoder** decoder);
HRESULT OpenByContainer(const std::string& path, IWICBitmapDecoder** decoder);

// What a frame holds: its size, format, palette and pixels (tight rows,
// top row first), or the first failure.
struct FramePixels {
    HRESULT result = E_FAIL;
    UINT width = 0, height = 0;
    GUID format = {};
    std::vector<uint32_t> palette; // WICColor, 0xAARRGGBB
    std::vector<uint8_t> pixels;
};
FramePixels CopyFrame(IWICBitmapSource* frame, const GUID& format);
// Frame 0 of a decoder, in its own format and through the converter.
FramePixels CopyFirstFrame(IWICBitmapDecoder* decoder);
FramePixels ConvertFirstFrame(IWICBitmapDecoder* decoder, const GUID& format);

int BytesPerPixel(const GUID& format);

// The manifests of tests/data (see tests/data/README.md).
std::vector<ManifestLine> ReadCorpus(const std::string& folder);
std::string CorpusPath(const std::string& folder, const std::string& file);
std::vector<uint8_t> ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

std::string Fnv1a64Text(const uint8_t* bytes, size_t size);

// Registry reads in this process's view of HKEY_LOCAL_MACHINE\Software.
bool KeyExists(const std::string& path);
bool ReadString(const std::string& path, const std::string& name, std::string* value);
bool ReadDword(const std::string& path, const std::string& name, DWORD* value);
bool ReadBinary(const std::string& path, const std::string& name, std::vector<uint8_t>* value);
bool ValueExists(const std::string& path, const std::string& name);

std::string HresultText(HRESULT hr);
