#pragma once
// Memory for one decoded picture: zero-filled, as a new surface is.

#include <cstddef>
#include <cstdint>

struct PictureMemory {
    uint8_t* bytes; // `size` zero bytes, or null
    size_t size;
    void* block;      // what was allocated, to release it
    size_t blockSize; // its size, when mapped
};

// Allocates `size` zero bytes. False when there is no memory.
bool AllocatePicture(PictureMemory* memory, size_t size);

// Releases the memory (nothing for a null one) and nulls the record.
void FreePicture(PictureMemory* memory);
