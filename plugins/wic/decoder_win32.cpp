// IWICBitmapDecoder over libqmg: a QMG file has one frame, read from the
// stream that Initialize hands over.

#include "plugins/wic/codec_win32.h"

#include <cstdlib>

#include "plugins/wic/copy_request.h"

namespace {

// A ByteSource over an IStream whose first byte is the file's first;
// keeps the stream's failure for the caller.
struct StreamSource {
    IStream* stream;
    ULONGLONG position; // where the next read begins
    HRESULT failure;
};

int ReadStream(void* context, void* buffer, size_t size, size_t* got) {
    StreamSource* source = static_cast<StreamSource*>(context);
    ULONG read = 0;
    HRESULT hr = IStream_Read(source->stream, buffer, static_cast<ULONG>(size), &read);
    if (FAILED(hr)) {
        source->failure = hr;
        return 0;
    }
    *got = read;
    source->position += read;
    return 1;
}

int RewindStream(void* context) {
    StreamSource* source = static_cast<StreamSource*>(context);
    LARGE_INTEGER to = {};
    HRESULT hr = IStream_Seek(source->stream, to, STREAM_SEEK_SET, nullptr);
    if (FAILED(hr)) {
        source->failure = hr;
        return 0;
    }
    source->position = 0;
    return 1;
}

// The WIC error for each refusal of the library.
HRESULT StatusResult(qmg_status status) {
    switch (status) {
    case QMG_ERR_HEADER_SIZE:
    case QMG_ERR_PALETTE_SIZE:
        return WINCODEC_ERR_BADHEADER;
    case QMG_ERR_HEADER_ID:
        return WINCODEC_ERR_UNKNOWNIMAGEFORMAT;
    case QMG_ERR_IMAGE_SIZE:
    case QMG_ERR_LIMIT:
        return WINCODEC_ERR_IMAGESIZEOUTOFRANGE;
    case QMG_ERR_MEMORY:
        return E_OUTOFMEMORY;
    case QMG_ERR_ARGUMENT:
        return E_INVALIDARG;
    default:
        return E_FAIL;
    }
}

HRESULT CursorResultToHresult(CursorResult result, qmg_status status, HRESULT streamFailure) {
    switch (result) {
    case CursorOk:
        return S_OK;
    case CursorReadFailed:
        return FAILED(streamFailure) ? streamFailure : WINCODEC_ERR_STREAMREAD;
    case CursorNoMemory:
        return E_OUTOFMEMORY;
    case CursorRefused:
        return StatusResult(status);
    }
    return E_FAIL;
}

// The header from the stream's first byte: WIC hands the stream over
// wherever matching its patterns left it.
HRESULT ReadHeader(IStream* stream, qmg_info* info, BYTE palette[1024]) {
    StreamSource context = {stream, 0, S_OK};
    ByteSource source = {&context, ReadStream, RewindStream};
    if (!RewindStream(&context)) {
        return context.failure;
    }
    qmg_status status = QMG_OK;
    CursorResult result = ReadFrameHeader(&source, info, palette, &status);
    return CursorResultToHresult(result, status, context.failure);
}

QmgDecoder* FromInterface(IWICBitmapDecoder* iface) {
    return reinterpret_cast<QmgDecoder*>(iface);
}

HRESULT STDMETHODCALLTYPE DecoderQueryInterface(IWICBitmapDecoder* self, REFIID iid,
                                                void** object) {
    if (!object) {
        return E_POINTER;
    }
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IWICBitmapDecoder)) {
        *object = self;
        IWICBitmapDecoder_AddRef(self);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE DecoderAddRef(IWICBitmapDecoder* self) {
    return static_cast<ULONG>(InterlockedIncrement(&FromInterface(self)->refs));
}

ULONG STDMETHODCALLTYPE DecoderRelease(IWICBitmapDecoder* self) {
    QmgDecoder* decoder = FromInterface(self);
    LONG refs = InterlockedDecrement(&decoder->refs);
    if (refs == 0) {
        FreeFrameCursor(&decoder->cursor);
        if (decoder->stream) {
            IStream_Release(decoder->stream);
            decoder->stream = nullptr;
        }
        DeleteCriticalSection(&decoder->lock);
        free(decoder);
        CodecObjectGone();
    }
    return static_cast<ULONG>(refs);
}

HRESULT STDMETHODCALLTYPE DecoderQueryCapability(IWICBitmapDecoder*, IStream* stream,
                                                 DWORD* capability) {
    if (!stream || !capability) {
        return E_INVALIDARG;
    }
    *capability = 0;
    // The stream is left where it was.
    LARGE_INTEGER zero = {};
    ULARGE_INTEGER position = {};
    HRESULT hr = IStream_Seek(stream, zero, STREAM_SEEK_CUR, &position);
    if (FAILED(hr)) {
        return hr;
    }
    qmg_info info = QMG_INFO_INIT;
    BYTE palette[1024];
    hr = ReadHeader(stream, &info, palette);
    LARGE_INTEGER back;
    back.QuadPart = static_cast<LONGLONG>(position.QuadPart);
    IStream_Seek(stream, back, STREAM_SEEK_SET, nullptr);
    if (SUCCEEDED(hr)) {
        *capability = WICBitmapDecoderCapabilityCanDecodeAllImages;
    }
    // A file that is not a QMG picture is an answer, not a failure.
    return hr == WINCODEC_ERR_STREAMREAD || hr == E_OUTOFMEMORY ? hr : S_OK;
}

HRESULT STDMETHODCALLTYPE DecoderInitialize(IWICBitmapDecoder* self, IStream* stream,
                                            WICDecodeOptions) {
    QmgDecoder* decoder = FromInterface(self);
    if (!stream) {
        return E_INVALIDARG;
    }
    EnterCriticalSection(&decoder->lock);
    HRESULT hr = WINCODEC_ERR_WRONGSTATE;
    if (!decoder->stream) {
        qmg_info info = QMG_INFO_INIT;
        hr = ReadHeader(stream, &info, decoder->palette);
        if (SUCCEEDED(hr)) {
            decoder->info = info;
            decoder->stream = stream;
            IStream_AddRef(stream);
        }
    }
    LeaveCriticalSection(&decoder->lock);
    return hr;
}

HRESULT STDMETHODCALLTYPE DecoderGetContainerFormat(IWICBitmapDecoder*, GUID* format) {
    if (!format) {
        return E_INVALIDARG;
    }
    *format = CodecContainerFormat();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE DecoderGetDecoderInfo(IWICBitmapDecoder*, IWICBitmapDecoderInfo** info) {
    if (!info) {
        return E_INVALIDARG;
    }
    *info = nullptr;
    IWICImagingFactory* factory = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IWICImagingFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) {
        return hr;
    }
    IWICComponentInfo* component = nullptr;
    GUID clsid = CodecDecoderClsid();
    hr = IWICImagingFactory_CreateComponentInfo(factory, clsid, &component);
    if (SUCCEEDED(hr)) {
        hr = IWICComponentInfo_QueryInterface(component, IID_IWICBitmapDecoderInfo,
                                              reinterpret_cast<void**>(info));
        IWICComponentInfo_Release(component);
    }
    IWICImagingFactory_Release(factory);
    return hr;
}

HRESULT STDMETHODCALLTYPE DecoderCopyPalette(IWICBitmapDecoder*, IWICPalette*) {
    // The palette belongs to the frame.
    return WINCODEC_ERR_PALETTEUNAVAILABLE;
}

HRESULT STDMETHODCALLTYPE DecoderGetMetadataQueryReader(IWICBitmapDecoder*,
                                                        IWICMetadataQueryReader** reader) {
    return NoMetadataQueryReader(reader);
}

HRESULT STDMETHODCALLTYPE DecoderGetPreview(IWICBitmapDecoder*, IWICBitmapSource** preview) {
    if (preview) {
        *preview = nullptr;
    }
    return WINCODEC_ERR_UNSUPPORTEDOPERATION;
}

HRESULT STDMETHODCALLTYPE DecoderGetColorContexts(IWICBitmapDecoder*, UINT, IWICColorContext**,
                                                  UINT* count) {
    return NoColorContexts(count);
}

HRESULT STDMETHODCALLTYPE DecoderGetThumbnail(IWICBitmapDecoder*, IWICBitmapSource** thumbnail) {
    return NoThumbnail(thumbnail);
}

HRESULT STDMETHODCALLTYPE DecoderGetFrameCount(IWICBitmapDecoder* self, UINT* count) {
    if (!count) {
        return E_INVALIDARG;
    }
    bool ready = DecoderReady(FromInterface(self));
    *count = ready ? 1 : 0;
    return ready ? S_OK : WINCODEC_ERR_NOTINITIALIZED;
}

HRESULT STDMETHODCALLTYPE DecoderGetFrame(IWICBitmapDecoder* self, UINT index,
                                          IWICBitmapFrameDecode** frame) {
    if (!frame) {
        return E_INVALIDARG;
    }
    *frame = nullptr;
    QmgDecoder* decoder = FromInterface(self);
    if (!DecoderReady(decoder)) {
        return WINCODEC_ERR_NOTINITIALIZED;
    }
    if (index != 0) {
        return WINCODEC_ERR_FRAMEMISSING;
    }
    return CreateQmgFrame(decoder, frame);
}

IWICBitmapDecoderVtbl DecoderVtbl = {
    DecoderQueryInterface,  DecoderAddRef,           DecoderRelease,
    DecoderQueryCapability, DecoderInitialize,       DecoderGetContainerFormat,
    DecoderGetDecoderInfo,  DecoderCopyPalette,      DecoderGetMetadataQueryReader,
    DecoderGetPreview,      DecoderGetColorContexts, DecoderGetThumbnail,
    DecoderGetFrameCount,   DecoderGetFrame,
};

} // namespace

HRESULT NoMetadataQueryReader(IWICMetadataQueryReader** reader) {
    if (reader) {
        *reader = nullptr;
    }
    return WINCODEC_ERR_UNSUPPORTEDOPERATION;
}

HRESULT NoColorContexts(UINT* count) {
    if (!count) {
        return E_INVALIDARG;
    }
    *count = 0;
    return S_OK;
}

HRESULT NoThumbnail(IWICBitmapSource** thumbnail) {
    if (thumbnail) {
        *thumbnail = nullptr;
    }
    return WINCODEC_ERR_CODECNOTHUMBNAIL;
}

bool DecoderReady(QmgDecoder* decoder) {
    EnterCriticalSection(&decoder->lock);
    bool ready = decoder->stream != nullptr;
    LeaveCriticalSection(&decoder->lock);
    return ready;
}

HRESULT CreateQmgDecoder(REFIID iid, void** object) {
    QmgDecoder* decoder = static_cast<QmgDecoder*>(calloc(1, sizeof(QmgDecoder)));
    if (!decoder) {
        return E_OUTOFMEMORY;
    }
    decoder->iface.lpVtbl = &DecoderVtbl;
    decoder->refs = 1;
    InitializeCriticalSection(&decoder->lock);
    CodecObjectMade();
    HRESULT hr = DecoderQueryInterface(&decoder->iface, iid, object);
    DecoderRelease(&decoder->iface);
    return hr;
}

HRESULT CopyQmgPixels(QmgDecoder* decoder, qmg_layout layout, UINT width, UINT height,
                      const WICRect* rectangle, UINT stride, UINT bufferSize, BYTE* buffer) {
    int32_t box[4];
    if (rectangle) {
        box[0] = rectangle->X;
        box[1] = rectangle->Y;
        box[2] = rectangle->Width;
        box[3] = rectangle->Height;
    }
    RowRequest request = {
        layout, width, height, 0, 0, 0, 0, buffer, static_cast<ptrdiff_t>(stride)};
    CopyCheck check = CheckCopyRequest(
        width, height, rectangle ? box : nullptr, static_cast<size_t>(qmg_layout_bytes(layout)),
        stride, bufferSize, &request.left, &request.top, &request.columns, &request.rows);
    if (check == CopyBufferTooSmall) {
        return WINCODEC_ERR_INSUFFICIENTBUFFER;
    }
    if (check != CopyOk) {
        return E_INVALIDARG;
    }
    if (!buffer) {
        return E_INVALIDARG;
    }
    if (request.columns == 0 || request.rows == 0) {
        return S_OK;
    }
    EnterCriticalSection(&decoder->lock);
    StreamSource context = {decoder->stream, decoder->readAt, S_OK};
    ByteSource source = {&context, ReadStream, RewindStream};
    HRESULT hr = S_OK;
    if (decoder->cursor.decoder) {
        // The program may have moved the stream since the last copy.
        LARGE_INTEGER to;
        to.QuadPart = static_cast<LONGLONG>(decoder->readAt);
        hr = IStream_Seek(decoder->stream, to, STREAM_SEEK_SET, nullptr);
    }
    if (SUCCEEDED(hr)) {
        CursorResult result = CopyFrameRows(&decoder->cursor, &source, request);
        hr = CursorResultToHresult(result, decoder->cursor.status, context.failure);
        decoder->readAt = context.position;
    }
    LeaveCriticalSection(&decoder->lock);
    return hr;
}
