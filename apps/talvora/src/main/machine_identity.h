#pragma once

#include <string>

namespace talvora::console {

// The system's own stable identity of this machine, or else its host name;
// empty if neither can be read.
std::string read_machine_identity();

}  // namespace talvora::console
