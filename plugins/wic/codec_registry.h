#pragma once
// The registry entries of the QMG codec, as data: what DllRegisterServer
// writes and what DllUnregisterServer takes away again. Platform-free; the
// Win32 side (register_win32.cpp) only applies the lists.
//
// Every codec (64-bit and 32-bit, each in its own registry view) writes its
// class and its instance of the WIC decoder category. The shell's keys for
// .qmg and the KindMap entry serve Explorer, which runs at the system's own
// width, so only the codec of that width writes them.

#include <cstdint>
#include <string>
#include <vector>

enum RegistryRoot {
    RegistryClasses,         // HKEY_LOCAL_MACHINE\Software\Classes (HKEY_CLASSES_ROOT)
    RegistryMachineSoftware, // HKEY_LOCAL_MACHINE\Software
};

enum RegistryValueKind {
    RegistryKeyOnly, // the key alone, no value
    RegistryString,
    RegistryDword,
    RegistryBinary,
};

struct RegistryValue {
    RegistryRoot root;
    std::string key;  // below the root, '\' between names
    std::string name; // empty: the key's default value
    RegistryValueKind kind;
    std::string text;           // RegistryString, UTF-8
    uint32_t number;            // RegistryDword
    std::vector<uint8_t> bytes; // RegistryBinary
};

enum RegistryRemovalKind {
    RemoveKeyTree,  // the key and everything below it
    RemoveValue,    // one value, only while it still holds `text` (another
                    // program may have claimed it since)
    RemoveEmptyKey, // the key, only when it holds no value and no key
};

struct RegistryRemoval {
    RegistryRemovalKind kind;
    RegistryRoot root;
    std::string key;
    std::string name; // RemoveValue
    std::string text; // RemoveValue: what the codec wrote
};

// The values to write, in order (a key's parents come first). modulePath is
// the codec's own file, UTF-8; shellKeys adds the keys for Explorer.
std::vector<RegistryValue> CodecRegistryValues(const std::string& modulePath,
                                               const std::string& version, bool shellKeys);

// What to remove, in order; the removal of what was never written succeeds.
std::vector<RegistryRemoval> CodecRegistryRemovals(bool shellKeys);
