#include <sys/mman.h>

#include <cstdint>

#include "updater/body_buffer.h"

namespace talvora::updater {

// Large buffers fill faster with fewer page faults on huge pages.
void advise_large_buffer(void* data, std::size_t size) {
  constexpr std::uintptr_t kHuge = 2 * 1024 * 1024;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace talvora::updater
