#pragma once
// Inside qmgwic.dll: the decoder and frame records and what the Win32
// files of the codec share. COM objects are plain records whose first
// field is the interface (C-style vtables), so that an interface pointer
// is the record's address.

#ifndef CINTERFACE
#define CINTERFACE
#endif
#ifndef COBJMACROS
#define COBJMACROS
#endif
#include <windows.h>
#include <wincodec.h>

#include "plugins/wic/frame_cursor.h"

// IWICBitmapSourceTransform, which this compiler's headers lack: the
// scaled and converted copy that Explorer's thumbnails ask for.
struct WicSourceTransform;
struct WicSourceTransformVtbl {
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(WicSourceTransform*, REFIID, void**);
    ULONG(STDMETHODCALLTYPE* AddRef)(WicSourceTransform*);
    ULONG(STDMETHODCALLTYPE* Release)(WicSourceTransform*);
    HRESULT(STDMETHODCALLTYPE* CopyPixels)
    (WicSourceTransform*, const WICRect* rectangle, UINT width, UINT height,
     WICPixelFormatGUID* format, WICBitmapTransformOptions transform, UINT stride, UINT bufferSize,
     BYTE* buffer);
    HRESULT(STDMETHODCALLTYPE* GetClosestSize)(WicSourceTransform*, UINT* width, UINT* height);
    HRESULT(STDMETHODCALLTYPE* GetClosestPixelFormat)
    (WicSourceTransform*, WICPixelFormatGUID* format);
    HRESULT(STDMETHODCALLTYPE* DoesSupportTransform)
    (WicSourceTransform*, WICBitmapTransformOptions transform, BOOL* supported);
};
struct WicSourceTransform {
    const WicSourceTransformVtbl* lpVtbl;
};
extern const IID IID_WicSourceTransform;

// The decoder: one per file, holding the stream from Initialize on.
struct QmgDecoder {
    IWICBitmapDecoder iface;
    LONG refs;
    // Frames share the stream and the cursor; any thread may call.
    CRITICAL_SECTION lock;
    IStream* stream;  // owned reference; null before Initialize
    ULONGLONG readAt; // where the cursor's next read begins
    qmg_info info;
    BYTE palette[1024]; // depth 8: blue, green, red, 255; the layout of WICColor
    FrameCursor cursor;
};

// The codec's class, container format and vendor, parsed from the strings
// that the registry holds.
GUID CodecDecoderClsid();
GUID CodecContainerFormat();

// A new decoder for the class factory.
HRESULT CreateQmgDecoder(REFIID iid, void** object);
// The frame of an initialised decoder (which it keeps alive).
HRESULT CreateQmgFrame(QmgDecoder* decoder, IWICBitmapFrameDecode** frame);

// Copies rows of the decoder's picture under its lock: `layout` at
// width x height (the picture's size or smaller), the rectangle checked
// against that size and the caller's buffer.
HRESULT CopyQmgPixels(QmgDecoder* decoder, qmg_layout layout, UINT width, UINT height,
                      const WICRect* rectangle, UINT stride, UINT bufferSize, BYTE* buffer);

// The answers of the decoder and the frame alike for what QMG files do not
// hold: no metadata, no colour contexts, no thumbnail of their own.
HRESULT NoMetadataQueryReader(IWICMetadataQueryReader** reader);
HRESULT NoColorContexts(UINT* count);
HRESULT NoThumbnail(IWICBitmapSource** thumbnail);

// Whether Initialize has taken a stream (under the decoder's lock).
bool DecoderReady(QmgDecoder* decoder);

// Objects and locks alive, for DllCanUnloadNow.
void CodecObjectMade();
void CodecObjectGone();

// The DLL's own module, for its path.
extern HINSTANCE CodecModule;
