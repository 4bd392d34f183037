#include "updater/body_buffer.h"

namespace talvora::updater {

// Windows gives a process large pages only with a privilege that an ordinary
// user does not hold: nothing to advise.
void advise_large_buffer(void*, std::size_t) {}

}  // namespace talvora::updater
