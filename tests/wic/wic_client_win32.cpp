/*
 * Opens picture files through the Windows Imaging Component and copies frames, palettes and
 * registry values into plain vectors, strings and structs that tests can compare. OpenByName or
 * OpenByContainer gives the decoder, which then goes to CopyFirstFrame or ConvertFirstFrame, and
 * both of these end in CopyFrame. They share one imaging factory, whose first use also starts COM.
 * WIC failures come back as an HRESULT, inside FramePixels for frames, while the registry readers
 * answer false. File access and the hash work without WIC.
 */
#include "wic_client_win32.h"

#include <gtest/gtest.h>

#include <cstdio>

// The codec's identity, written out again here as a program that knows the
// codec only by its documentation would.
const GUID QmgDecoderClsid = {
    0x945c6273, 0x81cb, 0x44e7, {0x84, 0xd0, 0xc7, 0xe0, 0x1f, 0x8a, 0xac, 0xb5}};
const GUID QmgContainerFormat = {
    0xdf642189, 0x8ad3, 0x4ce4, {0x83, 0x0f, 0xef, 0xd7, 0x7c, 0xfa, 0x23, 0x49}};
// The same two identities in the registry's spelling; a change to one form has to be made in the
// other.
const char QmgDecoderClsidText[] = "{945C6273-81CB-44E7-84D0-C7E01F8AACB5}";
const char QmgContainerFormatText[] = "{DF642189-8AD3-4CE4-830F-EFD77CFA2349}";
// QueryInterface with this id yields a pointer that is used through the method order of
// SourceTransform, so the id and that declaration belong together.
const IID IID_SourceTransform = {
    0x3b16811b, 0x6a43, 0x4ec9, {0xb7, 0x13, 0x3d, 0x5a, 0x0c, 0x13, 0xb9, 0x40}};

IWICImagingFactory* Factory() {
    // Shared by later calls and not released here. After a failed creation it is still null, so
    // the next call tries again; the running test learns of the failure through EXPECT_TRUE.
    static IWICImagingFactory* factory = nullptr;
    if (!factory) {
        HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        EXPECT_TRUE(SUCCEEDED(hr)) << HresultText(hr);
        hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IWICImagingFactory, reinterpret_cast<void**>(&factory));
        EXPECT_TRUE(SUCCEEDED(hr)) << HresultText(hr);
    }
    return factory;
}

std::wstring WidePath(const std::string& path) {
    std::string windows = path;
    // "/tmp/a.qmg" becomes "Z:/tmp/a.qmg" here and "Z:\tmp\a.qmg" after the loop. A path that
    // starts with a drive letter just has its slashes turned.
    if (!windows.empty() && windows[0] == '/') {
        windows = "Z:" + windows;
    }
    for (char& c : windows) {
        if (c == '/') {
            c = '\\';
        }
    }
    // A length of -1 makes the count include the terminating null: "Z:\a" gives 5. The second call
    // writes that null as well, so the resize cuts the string back to 4 characters.
    int size = MultiByteToWideChar(CP_UTF8, 0, windows.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, windows.c_str(), -1, &wide[0], size);
    wide.resize(static_cast<size_t>(size - 1));
    return wide;
}

HRESULT OpenByName(const std::string& path, IWICBitmapDecoder** decoder) {
    return Factory()->CreateDecoderFromFilename(WidePath(path).c_str(), nullptr, GENERIC_READ,
                                                WICDecodeMetadataCacheOnDemand, decoder);
}

HRESULT OpenByContainer(const std::string& path, IWICBitmapDecoder** decoder) {
    ComRef<IWICStream> stream;
    HRESULT hr = Factory()->CreateStream(stream.Out());
    if (SUCCEEDED(hr)) {
        hr = stream->InitializeFromFilename(WidePath(path).c_str(), GENERIC_READ);
    }
    ComRef<IWICBitmapDecoder> made;
    if (SUCCEEDED(hr)) {
        hr = Factory()->CreateDecoder(QmgContainerFormat, nullptr, made.Out());
    }
    if (SUCCEEDED(hr)) {
        // CreateDecoder chose by container format without seeing the file, so the decoder has no
        // data until this call. The local stream reference ends with this function; a decoder that
        // reads on demand has to hold its own.
        hr = made->Initialize(stream.p, WICDecodeMetadataCacheOnDemand);
    }
    if (SUCCEEDED(hr)) {
        *decoder = made.p;
        // The reference now belongs to the caller; left in place, ComRef would release the decoder
        // on return. After a failure *decoder is not touched.
        made.p = nullptr;
    }
    return hr;
}

int BytesPerPixel(const GUID& format) {
    if (IsEqualGUID(format, GUID_WICPixelFormat8bppIndexed)) {
        return 1;
    }
    if (IsEqualGUID(format, GUID_WICPixelFormat24bppBGR) ||
        IsEqualGUID(format, GUID_WICPixelFormat24bppRGB)) {
        return 3;
    }
    // Whatever is not named above counts as 4 bytes, which fits 32bppBGRA; a format of another
    // size needs its own case before CopyFrame can take it.
    return 4;
}

FramePixels CopyFrame(IWICBitmapSource* frame, const GUID& format) {
    FramePixels result;
    result.format = format;
    result.result = frame->GetSize(&result.width, &result.height);
    if (FAILED(result.result)) {
        return result;
    }
    // Rows are packed without padding: 5 pixels of 24bppBGR take 15 bytes, not 16. Hashes and
    // pixel offsets in the tests rely on this.
    const size_t stride = static_cast<size_t>(result.width) * BytesPerPixel(format);
    result.pixels.resize(stride * result.height);
    result.result =
        frame->CopyPixels(nullptr, static_cast<UINT>(stride),
                          static_cast<UINT>(result.pixels.size()), result.pixels.data());
    return result;
}

FramePixels CopyFirstFrame(IWICBitmapDecoder* decoder) {
    FramePixels result;
    ComRef<IWICBitmapFrameDecode> frame;
    result.result = decoder->GetFrame(0, frame.Out());
    if (FAILED(result.result)) {
        return result;
    }
    GUID format = {};
    result.result = frame->GetPixelFormat(&format);
    if (FAILED(result.result)) {
        return result;
    }
    // Replaces the whole struct, so the palette can be filled only after this call.
    result = CopyFrame(frame.p, format);
    if (SUCCEEDED(result.result) && IsEqualGUID(format, GUID_WICPixelFormat8bppIndexed)) {
        ComRef<IWICPalette> palette;
        result.result = Factory()->CreatePalette(palette.Out());
        if (SUCCEEDED(result.result)) {
            result.result = frame->CopyPalette(palette.p);
        }
        // Stays 0 when a step before it failed, which leaves the palette empty and skips
        // GetColors.
        UINT count = 0;
        if (SUCCEEDED(result.result)) {
            result.result = palette->GetColorCount(&count);
        }
        result.palette.resize(count);
        if (SUCCEEDED(result.result) && count) {
            result.result = palette->GetColors(count, result.palette.data(), &count);
        }
    }
    return result;
}

FramePixels ConvertFirstFrame(IWICBitmapDecoder* decoder, const GUID& format) {
    FramePixels result;
    ComRef<IWICBitmapFrameDecode> frame;
    result.result = decoder->GetFrame(0, frame.Out());
    ComRef<IWICFormatConverter> converter;
    if (SUCCEEDED(result.result)) {
        result.result = Factory()->CreateFormatConverter(converter.Out());
    }
    if (SUCCEEDED(result.result)) {
        result.result = converter->Initialize(frame.p, format, WICBitmapDitherTypeNone, nullptr,
                                              0.0, WICBitmapPaletteTypeCustom);
    }
    if (FAILED(result.result)) {
        return result;
    }
    return CopyFrame(converter.p, format);
}

std::vector<ManifestLine> ReadCorpus(const std::string& folder) {
    return ReadCorpusManifest(QMG_TEST_DATA_DIR, folder);
}

std::string CorpusPath(const std::string& folder, const std::string& file) {
    return std::string(QMG_TEST_DATA_DIR) + "/" + folder + "/" + file;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* stream = std::fopen(path.c_str(), "rb");
    if (!stream) {
        // A file that cannot be opened looks like an empty one, so check the size before indexing.
        return bytes;
    }
    uint8_t block[65536];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, stream)) > 0) {
        bytes.insert(bytes.end(), block, block + got);
    }
    std::fclose(stream);
    return bytes;
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* stream = std::fopen(path.c_str(), "wb");
    if (!stream) {
        return false;
    }
    bool whole = std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
    // fclose comes first so that the stream is closed even after a short write; its result counts
    // because buffered bytes may be written only then.
    return std::fclose(stream) == 0 && whole;
}

// 64-bit FNV-1a: xor the byte, then multiply, wrapping at 64 bits. Leading zeros are kept, so the
// text has 16 digits and compares directly; no bytes at all give "cbf29ce484222325".
std::string Fnv1a64Text(const uint8_t* bytes, size_t size) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < size; ++i) {
        hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    }
    char text[17];
    snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

namespace {

// The caller closes the key. Null stands for any failure, a refused access as well as a missing
// key.
HKEY OpenKey(const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, ("Software\\" + path).c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return nullptr;
    }
    return key;
}

bool ReadValue(const std::string& path, const std::string& name, DWORD* type,
               std::vector<uint8_t>* data) {
    HKEY key = OpenKey(path);
    if (!key) {
        return false;
    }
    DWORD size = 0;
    // A null name selects the key's default value, so callers pass "" for it.
    const char* valueName = name.empty() ? nullptr : name.c_str();
    // Without a buffer this call reports just the size; the second one fetches the data and the
    // final resize keeps what it delivered.
    LONG status = RegQueryValueExA(key, valueName, nullptr, type, nullptr, &size);
    if (status == ERROR_SUCCESS) {
        data->resize(size);
        status = RegQueryValueExA(key, valueName, nullptr, type, data->data(), &size);
        data->resize(size);
    }
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

} // namespace

bool KeyExists(const std::string& path) {
    HKEY key = OpenKey(path);
    if (key) {
        RegCloseKey(key);
    }
    return key != nullptr;
}

bool ValueExists(const std::string& path, const std::string& name) {
    DWORD type = 0;
    std::vector<uint8_t> data;
    return ReadValue(path, name, &type, &data);
}

bool ReadString(const std::string& path, const std::string& name, std::string* value) {
    DWORD type = 0;
    std::vector<uint8_t> data;
    if (!ReadValue(path, name, &type, &data) || type != REG_SZ) {
        return false;
    }
    value->assign(data.begin(), data.end());
    // REG_SZ data usually includes its terminating null: "abc" arrives as 4 bytes. Data stored
    // without one passes through unchanged.
    while (!value->empty() && value->back() == '\0') {
        value->pop_back();
    }
    return true;
}

bool ReadDword(const std::string& path, const std::string& name, DWORD* value) {
    DWORD type = 0;
    std::vector<uint8_t> data;
    if (!ReadValue(path, name, &type, &data) || type != REG_DWORD || data.size() != 4) {
        return false;
    }
    memcpy(value, data.data(), 4);
    return true;
}

bool ReadBinary(const std::string& path, const std::string& name, std::vector<uint8_t>* value) {
    DWORD type = 0;
    // Reads straight into the caller's vector, so its old content is gone even when the type is
    // wrong and the answer is false.
    return ReadValue(path, name, &type, value) && type == REG_BINARY;
}

std::string HresultText(HRESULT hr) {
    char text[16];
    snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(hr));
    return text;
}
