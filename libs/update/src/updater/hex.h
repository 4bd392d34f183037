#pragma once

#include <string_view>

#include "updater/bytes.h"
#include "updater/result.h"

namespace talvora::updater {

// Decodes hexadecimal text (either letter case). The error names the first
// fault: an odd number of digits or the first character that is not a digit.
Result<Bytes> decode_hex(std::string_view text);

}  // namespace talvora::updater
