#pragma once
// PNG's row filters, undone: None, Sub, Up, Average and Paeth.

#include <cstddef>
#include <cstdint>

// Undoes the filter of `row` (its filter byte first, then `bytes` bytes) in
// place against `above`, the unfiltered row above it in the same layout
// (zeros for the first row of a picture or pass); `pixelBytes` bytes make a
// pixel (1 for pixels of fewer than 8 bits). False for an unknown filter
// type.
bool UnfilterPngRow(uint8_t* row, const uint8_t* above, size_t bytes, size_t pixelBytes);
