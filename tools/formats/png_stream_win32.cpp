/*
 * Adapts a C stream to the COM stream interface for a writer that only appends. Write advances one
 * running byte count, and Seek and Stat answer from that count without asking the C stream. Calls
 * that would read, resize, copy, lock or clone are refused with an error code.
 */
#include "tools/formats/png_stream_win32.h"

HRESULT FileOutputStream::QueryInterface(REFIID id, void** object) {
    if (object == nullptr)
        return E_POINTER;
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_ISequentialStream) ||
        IsEqualIID(id, IID_IStream)) {
        *object = static_cast<IStream*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG FileOutputStream::AddRef() {
    return InterlockedIncrement(&references);
}

// Reaching zero destroys nothing; the count is only returned to the caller.
ULONG FileOutputStream::Release() {
    return InterlockedDecrement(&references);
}

HRESULT FileOutputStream::Read(void*, ULONG, ULONG*) {
    return STG_E_ACCESSDENIED;
}

HRESULT FileOutputStream::Write(const void* bytes, ULONG count, ULONG* done) {
    // A short write still adds the bytes that went out to the count, and failed stays set even if
    // a later write succeeds.
    const size_t wrote = std::fwrite(bytes, 1, count, file);
    written += wrote;
    if (done != nullptr)
        *done = ULONG(wrote);
    if (wrote == count)
        return S_OK;
    failed = true;
    return STG_E_MEDIUMFULL;
}

HRESULT FileOutputStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) {
    // Everything written so far ends where the stream is.
    const int64_t from = origin == STREAM_SEEK_SET ? 0 : int64_t(written);
    // With 100 bytes written, a move of 0 from the current place or the end passes, as does 100
    // from the start; a move of -4 from the end gives 96 and is refused.
    if (origin > STREAM_SEEK_END || from + move.QuadPart != int64_t(written))
        return STG_E_INVALIDFUNCTION;
    if (position != nullptr)
        position->QuadPart = written;
    return S_OK;
}

HRESULT FileOutputStream::SetSize(ULARGE_INTEGER) {
    return STG_E_INVALIDFUNCTION;
}

HRESULT FileOutputStream::CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) {
    return STG_E_INVALIDFUNCTION;
}

// Nothing is flushed here, so bytes may still wait in the C stream's buffer after this succeeds.
HRESULT FileOutputStream::Commit(DWORD) {
    return S_OK;
}

HRESULT FileOutputStream::Revert() {
    return STG_E_INVALIDFUNCTION;
}

HRESULT FileOutputStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
    return STG_E_INVALIDFUNCTION;
}

HRESULT FileOutputStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
    return STG_E_INVALIDFUNCTION;
}

HRESULT FileOutputStream::Stat(STATSTG* facts, DWORD) {
    if (facts == nullptr)
        return STG_E_INVALIDPOINTER;
    *facts = STATSTG{};
    facts->type = STGTY_STREAM;
    facts->cbSize.QuadPart = written;
    facts->grfMode = STGM_WRITE;
    return S_OK;
}

HRESULT FileOutputStream::Clone(IStream**) {
    return STG_E_INVALIDFUNCTION;
}
