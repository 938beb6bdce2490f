#pragma once
// Picture files built byte by byte for tests and benchmarks, independently
// of the program's decoder and writers: QMG files to load, the BMP file that
// a picture must become, and the hash that the corpus manifests use.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A QMG file: depth byte, three ignored bytes, width / 4 and height / 4
// (little-endian 32-bit), the 1024-byte palette when given, then `runs`.
std::vector<uint8_t> QmgFileBytes(uint8_t depth, uint32_t widthField, uint32_t heightField,
                                  const std::vector<uint8_t>& palette,
                                  const std::vector<uint8_t>& runs);

// Run records for a stream of pixels (1 byte each at depth 8, blue, green,
// red at depth 24), each run as long as possible up to 255.
std::vector<uint8_t> QmgRunsFor(int depth, const std::vector<uint8_t>& pixels);

// 256 palette entries whose colours differ from entry to entry and whose
// fourth bytes are not zero, varied by `seed`.
std::vector<uint8_t> TestPalette(uint8_t seed);

// Pixels of a picture whose rows all differ: width x height x depth / 8
// bytes, top row first.
std::vector<uint8_t> TestPixels(int32_t width, int32_t height, int depth, uint8_t seed);

// Bytes in one BMP row: width x depth bits in whole 32-bit words.
int32_t BmpRowSize(int32_t width, int depth);

// The BMP file of a picture: `rows` holds height rows of BmpRowSize bytes,
// top row first; `colourTable` 4 x `colours` bytes (empty at depth 24).
std::vector<uint8_t> ExpectedBmp(int32_t width, int32_t height, int depth,
                                 const std::vector<uint8_t>& colourTable,
                                 const std::vector<uint8_t>& rows);

// 64-bit FNV-1a of a byte range, and as the manifests write it: 16
// lower-case hexadecimal digits.
uint64_t Fnv1a64(const uint8_t* bytes, size_t size);
std::string HashText(uint64_t hash);
