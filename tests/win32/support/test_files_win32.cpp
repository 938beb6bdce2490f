#include "win32_test_support.h"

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
    auto toUnix = reinterpret_cast<UnixFileNameFunction>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")));
    if (!toUnix)
        return std::string();
    int units = MultiByteToWideChar(CP_ACP, 0, winePath.c_str(), -1, nullptr, 0);
    if (units <= 0)
        return std::string();
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_ACP, 0, winePath.c_str(), -1, wide.data(), units);
    char* unixPath = toUnix(wide.c_str());
    if (!unixPath)
        return std::string();
    std::string result = unixPath;
    HeapFree(GetProcessHeap(), 0, unixPath);
    return result;
}

bool IsZDrive(const std::string& path) {
    return path.size() >= 2 && (path[0] == 'Z' || path[0] == 'z') && path[1] == ':';
}

} // namespace

std::string WinePathFromLinux(const std::string& linuxPath) {
    std::string result = "Z:";
    for (char c : linuxPath)
        result += c == '/' ? '\\' : c;
    return result;
}

std::string LinuxPathFromWine(const std::string& winePath) {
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
    DWORD size = GetEnvironmentVariableA(name, nullptr, 0);
    if (size == 0)
        return std::string();
    std::string value(size, '\0');
    DWORD got = GetEnvironmentVariableA(name, value.data(), size);
    value.resize(got < size ? got : 0);
    return value;
}

TempDir::TempDir(const char* tag) {
    static std::atomic<unsigned> serial{0};
    for (;;) {
        char name[MAX_PATH];
        snprintf(name, sizeof name, "Z:\\tmp\\qmg-%s-%lu-%u", tag,
                 static_cast<unsigned long>(GetCurrentProcessId()), serial++);
        if (CreateDirectoryA(name, nullptr)) {
            winePath_ = name;
            return;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return; // winePath_ stays empty: the test's own checks fail
    }
}

TempDir::~TempDir() {
    if (!winePath_.empty())
        RemoveFolderTree(winePath_);
}

bool RemoveFolderTree(const std::string& path) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = found.cFileName;
            if (name == "." || name == "..")
                continue;
            std::string child = path + "\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveFolderTree(child);
            } else {
                SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(child.c_str());
            }
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    return RemoveDirectoryA(path.c_str()) ||
           GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES;
}

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path) {
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        return std::nullopt;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    bool failed = ferror(file) != 0;
    fclose(file);
    if (failed)
        return std::nullopt;
    return bytes;
}

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool whole = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return (fclose(file) == 0) && whole;
}

bool FileExists(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::string> ListFolder(const std::string& path) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        std::string name = found.cFileName;
        if (name != "." && name != "..")
            names.push_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}
