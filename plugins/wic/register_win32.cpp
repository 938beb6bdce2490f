// DllRegisterServer and DllUnregisterServer: the lists of codec_registry.h
// applied to HKEY_LOCAL_MACHINE (regsvr32 and the installer run elevated).

#include "plugins/wic/codec_win32.h"

#include <shlobj.h>

#include <string>
#include <vector>

#include "plugins/wic/codec_registry.h"

namespace {

std::wstring Wide(const std::string& text) {
    if (text.empty()) {
        return std::wstring();
    }
    int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], size);
    return wide;
}

std::string Utf8(const std::wstring& wide) {
    if (wide.empty()) {
        return std::string();
    }
    int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                   0, nullptr, nullptr);
    std::string text(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &text[0], size,
                        nullptr, nullptr);
    return text;
}

std::wstring KeyPath(RegistryRoot root, const std::string& key) {
    return (root == RegistryClasses ? L"Software\\Classes\\" : L"Software\\") + Wide(key);
}

// Explorer runs at the system's width: its keys come from the codec of
// that width, not from a 32-bit codec on 64-bit Windows.
bool SystemWidthCodec() {
#ifdef _WIN64
    return true;
#else
    BOOL wow64 = FALSE;
    return !IsWow64Process(GetCurrentProcess(), &wow64) || !wow64;
#endif
}

std::string ModulePath() {
    std::vector<wchar_t> path(32768);
    DWORD length = GetModuleFileNameW(CodecModule, path.data(), static_cast<DWORD>(path.size()));
    return Utf8(std::wstring(path.data(), length));
}

LONG WriteValue(const RegistryValue& value) {
    HKEY key = nullptr;
    LONG status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, KeyPath(value.root, value.key).c_str(), 0,
                                  nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    const std::wstring name = Wide(value.name);
    const wchar_t* valueName = value.name.empty() ? nullptr : name.c_str();
    if (value.kind == RegistryString) {
        const std::wstring text = Wide(value.text);
        status =
            RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    } else if (value.kind == RegistryDword) {
        DWORD number = value.number;
        status = RegSetValueExW(key, valueName, 0, REG_DWORD,
                                reinterpret_cast<const BYTE*>(&number), sizeof number);
    } else if (value.kind == RegistryBinary) {
        status = RegSetValueExW(key, valueName, 0, REG_BINARY, value.bytes.data(),
                                static_cast<DWORD>(value.bytes.size()));
    }
    RegCloseKey(key);
    return status;
}

bool Gone(LONG status) {
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

LONG RemoveOwnValue(const RegistryRemoval& removal) {
    HKEY key = nullptr;
    LONG status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, KeyPath(removal.root, removal.key).c_str(), 0,
                                KEY_QUERY_VALUE | KEY_SET_VALUE, &key);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    const std::wstring name = Wide(removal.name);
    const std::wstring ours = Wide(removal.text);
    std::vector<wchar_t> held(ours.size() + 2, L'\0');
    DWORD type = 0;
    DWORD size = static_cast<DWORD>((held.size() - 1) * sizeof(wchar_t));
    status = RegQueryValueExW(key, name.c_str(), nullptr, &type,
                              reinterpret_cast<BYTE*>(held.data()), &size);
    if (status == ERROR_SUCCESS && type == REG_SZ && ours == held.data()) {
        status = RegDeleteValueW(key, name.c_str());
    } else if (status == ERROR_MORE_DATA || status == ERROR_SUCCESS) {
        status = ERROR_SUCCESS; // another program's value now
    }
    RegCloseKey(key);
    return status;
}

LONG RemoveEmptyKey(const RegistryRemoval& removal) {
    const std::wstring path = KeyPath(removal.root, removal.key);
    HKEY key = nullptr;
    LONG status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &key);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    DWORD keys = 0, values = 0;
    status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &keys, nullptr, nullptr, &values,
                              nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    if (status == ERROR_SUCCESS && keys == 0 && values == 0) {
        status = RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str());
    }
    return status;
}

HRESULT Remove(bool shellKeys) {
    HRESULT result = S_OK;
    for (const RegistryRemoval& removal : CodecRegistryRemovals(shellKeys)) {
        LONG status = ERROR_SUCCESS;
        if (removal.kind == RemoveKeyTree) {
            status = RegDeleteTreeW(HKEY_LOCAL_MACHINE, KeyPath(removal.root, removal.key).c_str());
            if (status == ERROR_SUCCESS) {
                status =
                    RegDeleteKeyW(HKEY_LOCAL_MACHINE, KeyPath(removal.root, removal.key).c_str());
            }
        } else if (removal.kind == RemoveValue) {
            status = RemoveOwnValue(removal);
        } else {
            status = RemoveEmptyKey(removal);
        }
        if (!Gone(status) && SUCCEEDED(result)) {
            result = HRESULT_FROM_WIN32(static_cast<DWORD>(status));
        }
    }
    return result;
}

void TellTheShell() {
    // Thumbnails that Explorer cached as empty for .qmg are made again.
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

} // namespace

STDAPI DllRegisterServer() {
    const bool shellKeys = SystemWidthCodec();
    // What an earlier version wrote (another pattern, another path) goes
    // first, so that only this version's keys are left.
    Remove(shellKeys);
    for (const RegistryValue& value :
         CodecRegistryValues(ModulePath(), QMG_WIC_VERSION, shellKeys)) {
        LONG status = WriteValue(value);
        if (status != ERROR_SUCCESS) {
            Remove(shellKeys);
            return HRESULT_FROM_WIN32(static_cast<DWORD>(status));
        }
    }
    if (shellKeys) {
        TellTheShell();
    }
    return S_OK;
}

STDAPI DllUnregisterServer() {
    const bool shellKeys = SystemWidthCodec();
    HRESULT hr = Remove(shellKeys);
    if (shellKeys) {
        TellTheShell();
    }
    return hr;
}
