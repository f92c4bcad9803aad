#pragma once

#include <malloc.h>

#include <cstddef>

namespace glimmerdeck::bench {

// Heap bytes in use (small blocks and mapped large ones); unlike the resident size it does not keep
// counting memory that was freed but stays with the allocator.
inline std::size_t heapBytesInUse() {
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

} // namespace glimmerdeck::bench
