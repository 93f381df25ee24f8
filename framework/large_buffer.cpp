/*
 * Applies the prefault hints through two madvise calls: huge pages first, then populating for
 * writing. Their results are ignored.
 */
#include "framework/large_buffer.h"

#include <cstdint>
#include <sys/mman.h>

namespace vellora::framework {

void prefault(char* data, std::size_t size) {
    constexpr std::size_t page = 4096;
    constexpr std::size_t huge = std::size_t(2) << 20;
    if (size < 2 * huge)
        return;
    // The range is rounded inward to whole 4096-byte pages: data at 0x1001 with size 0x400000
    // gives 0x2000 to 0x401000.
    auto const begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    auto const end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page - 1);
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#ifndef MADV_POPULATE_WRITE
#    define MADV_POPULATE_WRITE 23
#endif
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

}
