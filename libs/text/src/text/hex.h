#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "talvora/result.h"

namespace talvora::text {

// Two lower-case hexadecimal digits per byte.
std::string hex_lower(std::span<const unsigned char> bytes);

// Upper- and lower-case digits. The error names the first character that is
// not a digit (and its position), or an odd number of digits.
Result<std::vector<unsigned char>> decode_hex(std::string_view text);

}  // namespace talvora::text
