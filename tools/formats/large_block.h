#pragma once
// Memory for a whole input file or a decoded picture: zero-filled, as a new
// surface is. Blocks of some megabytes are mapped on their own (in huge
// pages where the system offers them): fresh memory is faulted in and
// zeroed page by page, and with small pages that costs more than decoding.

#include <cstddef>
#include <cstdint>

struct LargeBlock {
    uint8_t* bytes; // `size` zero bytes, or null
    size_t size;
    void* block;      // what was allocated, to release it
    size_t blockSize; // its size when mapped, 0 when from the heap
};

// Allocates `size` zero bytes. False when there is no memory.
bool AllocateLargeBlock(LargeBlock* memory, size_t size);

// Releases the memory (nothing for a null one) and nulls the record.
void FreeLargeBlock(LargeBlock* memory);
