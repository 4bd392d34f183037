#pragma once

#include <vector>

namespace talvora::updater {

// A downloaded build, held whole in memory.
using Bytes = std::vector<unsigned char>;

}  // namespace talvora::updater
