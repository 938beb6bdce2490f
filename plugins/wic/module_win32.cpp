// qmgwic.dll's entry points: DllMain, the class factory of the decoder and
// DllCanUnloadNow. DllRegisterServer and DllUnregisterServer are in
// register_win32.cpp.

#include "plugins/wic/codec_win32.h"

#include "plugins/wic/codec_identity.h"

HINSTANCE CodecModule = nullptr;

namespace {

LONG LiveObjects = 0;

GUID ParseGuid(const wchar_t* text) {
    GUID guid = {};
    IIDFromString(text, &guid);
    return guid;
}

struct ClassFactory {
    IClassFactory iface;
};

HRESULT STDMETHODCALLTYPE FactoryQueryInterface(IClassFactory* self, REFIID iid, void** object) {
    if (!object) {
        return E_POINTER;
    }
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
        *object = self;
        self->lpVtbl->AddRef(self);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// The factory is static: its references only keep the module loaded.
ULONG STDMETHODCALLTYPE FactoryAddRef(IClassFactory*) {
    CodecObjectMade();
    return 2;
}

ULONG STDMETHODCALLTYPE FactoryRelease(IClassFactory*) {
    CodecObjectGone();
    return 1;
}

HRESULT STDMETHODCALLTYPE FactoryCreateInstance(IClassFactory*, IUnknown* outer, REFIID iid,
                                                void** object) {
    if (!object) {
        return E_POINTER;
    }
    *object = nullptr;
    if (outer) {
        return CLASS_E_NOAGGREGATION;
    }
    return CreateQmgDecoder(iid, object);
}

HRESULT STDMETHODCALLTYPE FactoryLockServer(IClassFactory*, BOOL lock) {
    if (lock) {
        CodecObjectMade();
    } else {
        CodecObjectGone();
    }
    return S_OK;
}

IClassFactoryVtbl FactoryVtbl = {FactoryQueryInterface, FactoryAddRef, FactoryRelease,
                                 FactoryCreateInstance, FactoryLockServer};
ClassFactory Factory = {{&FactoryVtbl}};

} // namespace

// {3B16811B-6A43-4EC9-B713-3D5A0C13B940}
const IID IID_WicSourceTransform = {
    0x3b16811b, 0x6a43, 0x4ec9, {0xb7, 0x13, 0x3d, 0x5a, 0x0c, 0x13, 0xb9, 0x40}};

GUID CodecDecoderClsid() {
    return ParseGuid(L"" QMG_WIC_DECODER_CLSID);
}

GUID CodecContainerFormat() {
    return ParseGuid(L"" QMG_WIC_CONTAINER_FORMAT);
}

void CodecObjectMade() {
    InterlockedIncrement(&LiveObjects);
}

void CodecObjectGone() {
    InterlockedDecrement(&LiveObjects);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) {
        CodecModule = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    if (!object) {
        return E_POINTER;
    }
    *object = nullptr;
    GUID ours = CodecDecoderClsid();
    if (!IsEqualCLSID(clsid, ours)) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return FactoryQueryInterface(&Factory.iface, iid, object);
}

STDAPI DllCanUnloadNow() {
    return LiveObjects == 0 ? S_OK : S_FALSE;
}
