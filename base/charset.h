#pragma once
// How the program's byte strings divide into characters. Texts are ANSI byte
// strings in the code page in force; shortening a text and splitting a path
// must never cut a character in two nor take the second byte of a
// double-byte character for '\', '/' or '.'.

#include <cstddef>

enum CharSetKind {
    SingleByteChars, // every byte a character
    DoubleByteChars, // a lead byte starts a two-byte character (code page 932 and kin)
    Utf8Chars,       // code page 65001
};

struct CharSet {
    CharSetKind kind;
    bool leadByte[256]; // DoubleByteChars only
};

CharSet SingleByteCharSet();
CharSet Utf8CharSet();

// The character set of the ANSI code page in force: on Windows the one that
// GetACP names (built once, on first use); elsewhere plain bytes.
const CharSet& ProgramCharSet();

// Length in bytes of the character that starts at text[0], given that
// `available` bytes (at least 1) follow. Never more than `available`; a
// broken or truncated sequence counts as one byte.
size_t CharLengthAt(const CharSet& charSet, const char* text, size_t available);
