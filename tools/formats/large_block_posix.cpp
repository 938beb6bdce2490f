#include "tools/formats/large_block.h"

#include <cstdlib>

#include <sys/mman.h>

// AddressSanitizer watches the heap, not mapped memory: a mapped block is
// rounded up to whole pages, so a write past its end would go unseen. Under
// the sanitizer every block comes from the heap, exactly as large as asked.
#if defined(__SANITIZE_ADDRESS__)
#define LARGE_BLOCKS_FROM_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LARGE_BLOCKS_FROM_HEAP 1
#endif
#endif

namespace {

constexpr size_t HugePage = size_t(2) << 20;
#ifdef LARGE_BLOCKS_FROM_HEAP
constexpr size_t MappedFrom = SIZE_MAX;
#else
constexpr size_t MappedFrom = 2 * HugePage;
#endif

} // namespace

bool AllocateLargeBlock(LargeBlock* memory, size_t size) {
    memory->bytes = nullptr;
    memory->size = 0;
    memory->block = nullptr;
    memory->blockSize = 0;
    if (size >= MappedFrom) {
        const size_t blockSize = size + HugePage;
        void* block =
            mmap(nullptr, blockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
            return false;
        const uintptr_t aligned =
            (reinterpret_cast<uintptr_t>(block) + HugePage - 1) & ~uintptr_t(HugePage - 1);
#ifdef MADV_HUGEPAGE
        // Advice only: without huge pages the memory is the same.
        madvise(reinterpret_cast<void*>(aligned), (size + HugePage - 1) & ~(HugePage - 1),
                MADV_HUGEPAGE);
#endif
        memory->bytes = reinterpret_cast<uint8_t*>(aligned);
        memory->size = size;
        memory->block = block;
        memory->blockSize = blockSize;
        return true;
    }
    memory->block = std::calloc(size == 0 ? 1 : size, 1);
    if (memory->block == nullptr)
        return false;
    memory->bytes = static_cast<uint8_t*>(memory->block);
    memory->size = size;
    return true;
}

void FreeLargeBlock(LargeBlock* memory) {
    if (memory->block != nullptr) {
        if (memory->blockSize != 0)
            munmap(memory->block, memory->blockSize);
        else
            std::free(memory->block);
    }
    memory->bytes = nullptr;
    memory->size = 0;
    memory->block = nullptr;
    memory->blockSize = 0;
}
