/*
 * The name's bytes go to fopen unchanged, with no conversion.
 */
#include "main/read_file_platform.h"

namespace talvora::console {

std::FILE* open_for_reading(const std::string& utf8_name) {
  return std::fopen(utf8_name.c_str(), "rb");
}

}  // namespace talvora::console
