#include "mcp/large_blocks.h"

#include <cstdlib>  // defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace talvora::mcp {

void give_large_blocks_back() {
#if defined(__GLIBC__)
  // The allocator's own starting value, fixed: setting it stops the raising.
  constexpr int kLargeBlock = 128 * 1024;
  ::mallopt(M_MMAP_THRESHOLD, kLargeBlock);
#endif
}

}  // namespace talvora::mcp
