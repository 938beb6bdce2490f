#pragma once
// The output stream that the Windows Imaging Component's PNG encoder writes
// into: an IStream that hands every write on to a C stream at once, so that
// nothing of the file's size is held. A memory stream would hold the whole
// file, and Wine's grows to each new size exactly, copying all that came
// before on every write: its time grew with the square of the picture.

#include <windows.h>

#include <objidl.h>

#include <cstdint>
#include <cstdio>

// Lives on its creator's stack: Release never frees it, and every object
// given it must be released before it goes. It can only be written in
// order; a seek that stays where the stream is (a question of the position)
// is answered, any other is refused.
struct FileOutputStream final : IStream {
    FILE* file;
    uint64_t written;
    bool failed; // a write fell short: the file is incomplete
    ULONG references;

    explicit FileOutputStream(FILE* out) : file(out), written(0), failed(false), references(1) {}
    FileOutputStream(const FileOutputStream&) = delete;
    FileOutputStream& operator=(const FileOutputStream&) = delete;
    virtual ~FileOutputStream() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE Read(void*, ULONG, ULONG*) override;
    HRESULT STDMETHODCALLTYPE Write(const void* bytes, ULONG count, ULONG* done) override;
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin,
                                   ULARGE_INTEGER* position) override;
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override;
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*,
                                     ULARGE_INTEGER*) override;
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override;
    HRESULT STDMETHODCALLTYPE Revert() override;
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override;
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override;
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* facts, DWORD) override;
    HRESULT STDMETHODCALLTYPE Clone(IStream**) override;
};
