// The frame of a QMG file: IWICBitmapFrameDecode at the picture's own size
// and format (8bppIndexed at depth 8, 24bppBGR at depth 24), and
// IWICBitmapSourceTransform for copies scaled down by the library's area
// average and in a colour format of the caller's choice.

#include "plugins/wic/codec_win32.h"

#include <cstddef>
#include <cstdlib>

#include "plugins/wic/copy_request.h"

namespace {

struct QmgFrame {
    IWICBitmapFrameDecode iface;
    WicSourceTransform transform;
    LONG refs;
    QmgDecoder* decoder; // holds a reference
};

QmgFrame* FromFrame(IWICBitmapFrameDecode* iface) {
    return reinterpret_cast<QmgFrame*>(iface);
}

QmgFrame* FromTransform(WicSourceTransform* iface) {
    return reinterpret_cast<QmgFrame*>(reinterpret_cast<char*>(iface) -
                                       offsetof(QmgFrame, transform));
}

// The colour formats that the library writes directly; the padding byte of
// 32bppBGR and the premultiplied formats take alpha 255 as it comes.
struct FormatLayout {
    const GUID* format;
    qmg_layout layout;
};
const FormatLayout ColourFormats[] = {
    {&GUID_WICPixelFormat24bppBGR, QMG_LAYOUT_BGR},
    {&GUID_WICPixelFormat24bppRGB, QMG_LAYOUT_RGB},
    {&GUID_WICPixelFormat32bppBGRA, QMG_LAYOUT_BGRA},
    {&GUID_WICPixelFormat32bppBGR, QMG_LAYOUT_BGRA},
    {&GUID_WICPixelFormat32bppPBGRA, QMG_LAYOUT_BGRA},
    {&GUID_WICPixelFormat32bppRGBA, QMG_LAYOUT_RGBA},
    {&GUID_WICPixelFormat32bppPRGBA, QMG_LAYOUT_RGBA},
};

bool ColourLayout(const GUID& format, qmg_layout* layout) {
    for (const FormatLayout& entry : ColourFormats) {
        if (IsEqualGUID(format, *entry.format)) {
            *layout = entry.layout;
            return true;
        }
    }
    return false;
}

const GUID& NativeFormat(const QmgDecoder* decoder) {
    return decoder->info.depth == 8 ? GUID_WICPixelFormat8bppIndexed : GUID_WICPixelFormat24bppBGR;
}

HRESULT STDMETHODCALLTYPE FrameQueryInterface(IWICBitmapFrameDecode* self, REFIID iid,
                                              void** object) {
    if (!object) {
        return E_POINTER;
    }
    QmgFrame* frame = FromFrame(self);
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IWICBitmapSource) ||
        IsEqualIID(iid, IID_IWICBitmapFrameDecode)) {
        *object = &frame->iface;
    } else if (IsEqualIID(iid, IID_WicSourceTransform)) {
        *object = &frame->transform;
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    InterlockedIncrement(&frame->refs);
    return S_OK;
}

ULONG STDMETHODCALLTYPE FrameAddRef(IWICBitmapFrameDecode* self) {
    return static_cast<ULONG>(InterlockedIncrement(&FromFrame(self)->refs));
}

ULONG STDMETHODCALLTYPE FrameRelease(IWICBitmapFrameDecode* self) {
    QmgFrame* frame = FromFrame(self);
    LONG refs = InterlockedDecrement(&frame->refs);
    if (refs == 0) {
        IWICBitmapDecoder_Release(&frame->decoder->iface);
        frame->decoder = nullptr;
        free(frame);
        CodecObjectGone();
    }
    return static_cast<ULONG>(refs);
}

HRESULT STDMETHODCALLTYPE FrameGetSize(IWICBitmapFrameDecode* self, UINT* width, UINT* height) {
    if (!width || !height) {
        return E_INVALIDARG;
    }
    *width = FromFrame(self)->decoder->info.width;
    *height = FromFrame(self)->decoder->info.height;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FrameGetPixelFormat(IWICBitmapFrameDecode* self, GUID* format) {
    if (!format) {
        return E_INVALIDARG;
    }
    *format = NativeFormat(FromFrame(self)->decoder);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FrameGetResolution(IWICBitmapFrameDecode*, double* x, double* y) {
    if (!x || !y) {
        return E_INVALIDARG;
    }
    // The format records none; the screen's usual resolution.
    *x = 96.0;
    *y = 96.0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FrameCopyPalette(IWICBitmapFrameDecode* self, IWICPalette* palette) {
    if (!palette) {
        return E_INVALIDARG;
    }
    QmgDecoder* decoder = FromFrame(self)->decoder;
    if (decoder->info.depth != 8) {
        return WINCODEC_ERR_PALETTEUNAVAILABLE;
    }
    // All 256 entries, opaque: the file's fourth palette byte is not alpha.
    return IWICPalette_InitializeCustom(palette, reinterpret_cast<WICColor*>(decoder->palette),
                                        256);
}

HRESULT STDMETHODCALLTYPE FrameCopyPixels(IWICBitmapFrameDecode* self, const WICRect* rectangle,
                                          UINT stride, UINT bufferSize, BYTE* buffer) {
    QmgDecoder* decoder = FromFrame(self)->decoder;
    qmg_layout layout = decoder->info.depth == 8 ? QMG_LAYOUT_INDEX : QMG_LAYOUT_BGR;
    return CopyQmgPixels(decoder, layout, decoder->info.width, decoder->info.height, rectangle,
                         stride, bufferSize, buffer);
}

HRESULT STDMETHODCALLTYPE FrameGetMetadataQueryReader(IWICBitmapFrameDecode*,
                                                      IWICMetadataQueryReader** reader) {
    return NoMetadataQueryReader(reader);
}

HRESULT STDMETHODCALLTYPE FrameGetColorContexts(IWICBitmapFrameDecode*, UINT, IWICColorContext**,
                                                UINT* count) {
    return NoColorContexts(count);
}

HRESULT STDMETHODCALLTYPE FrameGetThumbnail(IWICBitmapFrameDecode*, IWICBitmapSource** thumbnail) {
    return NoThumbnail(thumbnail);
}

IWICBitmapFrameDecodeVtbl FrameVtbl = {
    FrameQueryInterface,         FrameAddRef,           FrameRelease,      FrameGetSize,
    FrameGetPixelFormat,         FrameGetResolution,    FrameCopyPalette,  FrameCopyPixels,
    FrameGetMetadataQueryReader, FrameGetColorContexts, FrameGetThumbnail,
};

HRESULT STDMETHODCALLTYPE TransformQueryInterface(WicSourceTransform* self, REFIID iid,
                                                  void** object) {
    return FrameQueryInterface(&FromTransform(self)->iface, iid, object);
}

ULONG STDMETHODCALLTYPE TransformAddRef(WicSourceTransform* self) {
    return FrameAddRef(&FromTransform(self)->iface);
}

ULONG STDMETHODCALLTYPE TransformRelease(WicSourceTransform* self) {
    return FrameRelease(&FromTransform(self)->iface);
}

HRESULT STDMETHODCALLTYPE TransformCopyPixels(WicSourceTransform* self, const WICRect* rectangle,
                                              UINT width, UINT height, WICPixelFormatGUID* format,
                                              WICBitmapTransformOptions transform, UINT stride,
                                              UINT bufferSize, BYTE* buffer) {
    QmgDecoder* decoder = FromTransform(self)->decoder;
    if (transform != WICBitmapTransformRotate0) {
        return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    }
    UINT closestWidth = width, closestHeight = height;
    ClosestScaledSize(decoder->info.width, decoder->info.height, &closestWidth, &closestHeight);
    if (closestWidth != width || closestHeight != height) {
        return E_INVALIDARG;
    }
    const bool fullSize = width == decoder->info.width && height == decoder->info.height;
    const GUID& wanted = format ? *format : NativeFormat(decoder);
    qmg_layout layout = QMG_LAYOUT_BGR;
    if (IsEqualGUID(wanted, GUID_WICPixelFormat8bppIndexed)) {
        // Indices cannot be averaged.
        if (decoder->info.depth != 8 || !fullSize) {
            return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
        }
        layout = QMG_LAYOUT_INDEX;
    } else if (!ColourLayout(wanted, &layout)) {
        return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    }
    return CopyQmgPixels(decoder, layout, width, height, rectangle, stride, bufferSize, buffer);
}

HRESULT STDMETHODCALLTYPE TransformGetClosestSize(WicSourceTransform* self, UINT* width,
                                                  UINT* height) {
    if (!width || !height) {
        return E_INVALIDARG;
    }
    QmgDecoder* decoder = FromTransform(self)->decoder;
    ClosestScaledSize(decoder->info.width, decoder->info.height, width, height);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TransformGetClosestPixelFormat(WicSourceTransform* self, GUID* format) {
    if (!format) {
        return E_INVALIDARG;
    }
    QmgDecoder* decoder = FromTransform(self)->decoder;
    qmg_layout layout;
    if (IsEqualGUID(*format, GUID_WICPixelFormat8bppIndexed)) {
        // Indexed only at full size, which this call cannot know: offered
        // where the picture is indexed.
        if (decoder->info.depth != 8) {
            *format = GUID_WICPixelFormat24bppBGR;
        }
    } else if (!ColourLayout(*format, &layout)) {
        *format = GUID_WICPixelFormat32bppBGRA;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TransformDoesSupportTransform(WicSourceTransform*,
                                                        WICBitmapTransformOptions transform,
                                                        BOOL* supported) {
    if (!supported) {
        return E_INVALIDARG;
    }
    *supported = transform == WICBitmapTransformRotate0;
    return S_OK;
}

const WicSourceTransformVtbl TransformVtbl = {
    TransformQueryInterface,       TransformAddRef,         TransformRelease,
    TransformCopyPixels,           TransformGetClosestSize, TransformGetClosestPixelFormat,
    TransformDoesSupportTransform,
};

} // namespace

HRESULT CreateQmgFrame(QmgDecoder* decoder, IWICBitmapFrameDecode** result) {
    QmgFrame* frame = static_cast<QmgFrame*>(calloc(1, sizeof(QmgFrame)));
    if (!frame) {
        return E_OUTOFMEMORY;
    }
    frame->iface.lpVtbl = &FrameVtbl;
    frame->transform.lpVtbl = &TransformVtbl;
    frame->refs = 1;
    frame->decoder = decoder;
    IWICBitmapDecoder_AddRef(&decoder->iface);
    CodecObjectMade();
    *result = &frame->iface;
    return S_OK;
}
