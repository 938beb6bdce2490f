#include "tools/formats/large_block.h"

#include <cstdlib>

// Windows gives large pages only to processes with a privilege that a user
// rarely holds; the C runtime's zeroed allocation is the same memory.
bool AllocateLargeBlock(LargeBlock* memory, size_t size) {
    memory->block = std::calloc(size == 0 ? 1 : size, 1);
    memory->blockSize = 0;
    memory->bytes = static_cast<uint8_t*>(memory->block);
    memory->size = memory->block != nullptr ? size : 0;
    return memory->block != nullptr;
}

void FreeLargeBlock(LargeBlock* memory) {
    std::free(memory->block);
    memory->bytes = nullptr;
    memory->size = 0;
    memory->block = nullptr;
    memory->blockSize = 0;
}
