/*
 * Gives Win32 tests their paths, files and temporary folders. Paths are kept as ANSI strings,
 * widened by Wide just before a file call, and names found in a folder come back through Narrow.
 * Failures are reported as false, an empty value or nullopt, so callers must check the result.
 * TempDir builds on CreateFolder and RemoveFolderTree to tie a folder to an object's lifetime.
 */
#include "test_support_win32.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#ifndef QMG_TEST_DATA_DIR
#error "QMG_TEST_DATA_DIR names the project's tests/data folder"
#endif

namespace {

// Wine's own path mapping, present in its kernel32 only.
using UnixFileNameFunction = char*(CDECL*)(const WCHAR*);

std::string MappedUnixPath(const std::string& winePath) {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    // Looked up at run time because Windows has no such export, and linking to it directly would
    // keep the program from starting there.
    auto toUnix = reinterpret_cast<UnixFileNameFunction>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")));
    if (!toUnix)
        return std::string();
    char* unixPath = toUnix(Wide(winePath).c_str());
    if (!unixPath)
        return std::string();
    std::string result = unixPath;
    // Wine allocates the returned path on the process heap and leaves freeing it to the caller, so
    // it is copied into result first.
    HeapFree(GetProcessHeap(), 0, unixPath);
    return result;
}

} // namespace

std::wstring Wide(const std::string& text) {
    // A length of -1 makes the call count the terminating zero too: "ab" needs 3 units, and the
    // resize below drops the last. Text after an embedded zero is not converted.
    int units = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (units <= 0)
        return std::wstring();
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), units);
    wide.resize(static_cast<size_t>(units) - 1);
    return wide;
}

std::string Narrow(const std::wstring& text) {
    // Works as Wide does, with the terminating zero counted and then dropped. A character that the
    // code page lacks is replaced, so it does not survive the way back.
    int bytes = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return std::string();
    std::string narrow(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, narrow.data(), bytes, nullptr, nullptr);
    narrow.resize(static_cast<size_t>(bytes) - 1);
    return narrow;
}

namespace {

bool IsZDrive(const std::string& path) {
    return path.size() >= 2 && (path[0] == 'Z' || path[0] == 'z') && path[1] == ':';
}

} // namespace

std::string WinePathFromLinux(const std::string& linuxPath) {
    // linuxPath must start with '/': without it the result, such as "Z:tmp", would be relative to
    // the drive's current folder.
    std::string result = "Z:";
    for (char c : linuxPath)
        result += c == '/' ? '\\' : c;
    return result;
}

std::string LinuxPathFromWine(const std::string& winePath) {
    // Z: stands for the Linux root, so dropping the two characters is enough: "Z:\tmp\a" becomes
    // "/tmp/a", and a bare "Z:" becomes "/".
    if (IsZDrive(winePath)) {
        std::string result;
        for (size_t i = 2; i < winePath.size(); ++i)
            result += winePath[i] == '\\' ? '/' : winePath[i];
        return result.empty() ? "/" : result;
    }
    return MappedUnixPath(winePath);
}

std::string TestDataPath(const std::string& relative) {
    std::string path = WinePathFromLinux(QMG_TEST_DATA_DIR);
    if (!relative.empty())
        path += "\\" + relative;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string EnvironmentText(const char* name) {
    // With no buffer the call returns the size including the terminating zero; on success the
    // second call returns the length without it, so got < size. If the value grew in between, got
    // is not smaller and the result is empty.
    DWORD size = GetEnvironmentVariableA(name, nullptr, 0);
    if (size == 0)
        return std::string();
    std::string value(size, '\0');
    DWORD got = GetEnvironmentVariableA(name, value.data(), size);
    value.resize(got < size ? got : 0);
    return value;
}

TempDir::TempDir(const char* tag) {
    // The process id keeps test programs running at once apart, and the serial keeps the objects
    // within one program apart.
    static std::atomic<unsigned> serial{0};
    for (;;) {
        char name[MAX_PATH];
        snprintf(name, sizeof name, "Z:\\tmp\\qmg-%s-%lu-%u", tag,
                 static_cast<unsigned long>(GetCurrentProcessId()), serial++);
        // Creating the folder is itself the test for a free name. A folder left by an earlier
        // process with the same id makes the loop try the next serial.
        if (CreateFolder(name)) {
            winePath_ = name;
            return;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return; // winePath_ stays empty: the test's own checks fail
    }
}

TempDir::~TempDir() {
    // The check matters: for an empty path RemoveFolderTree would search "\*", the root of the
    // current drive, and delete what it finds.
    if (!winePath_.empty())
        RemoveFolderTree(winePath_);
}

bool CreateFolder(const std::string& path) {
    return CreateDirectoryW(Wide(path).c_str(), nullptr) != 0;
}

// Empties the folder depth first, because RemoveDirectoryW takes only empty folders. Failures on
// children are not tracked: whatever remains makes the final removal fail.
bool RemoveFolderTree(const std::string& path) {
    const std::wstring folder = Wide(path);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring child = folder + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveFolderTree(Narrow(child));
            } else {
                // DeleteFileW refuses read-only files, so the attribute is cleared first.
                SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(search, &found));
        // The search handle must be closed before the removal, as it keeps the folder in use.
        FindClose(search);
    }
    // A folder that was never there also counts as gone.
    return RemoveDirectoryW(folder.c_str()) ||
           GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES;
}

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path) {
    FILE* file = _wfopen(Wide(path).c_str(), L"rb");
    if (!file)
        return std::nullopt;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    // fread returns 0 both at the end and on an error, and only ferror tells them apart. It must
    // be asked before fclose; after an error the bytes already read are dropped.
    bool failed = ferror(file) != 0;
    fclose(file);
    if (failed)
        return std::nullopt;
    return bytes;
}

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = _wfopen(Wide(path).c_str(), L"wb");
    if (!file)
        return false;
    bool whole = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Buffered bytes may reach the disk only in fclose, so its result counts too. It is called
    // first so that the file is closed even after a short write.
    return (fclose(file) == 0) && whole;
}

bool FileExists(const std::string& path) {
    DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool NoHandleOpenOn(const std::string& path) {
    // A share mode of 0 fails while another handle is open. A missing or read-only file also gives
    // false.
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

std::vector<std::string> ListFolder(const std::string& path) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((Wide(path) + L"\\*").c_str(), &found);
    // A folder that cannot be searched gives an empty list, just as an empty one does.
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(Narrow(name));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}
