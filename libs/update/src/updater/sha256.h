#pragma once

#include <span>
#include <string>
#include <string_view>

namespace talvora::updater {

// The SHA-256 digest of `data` as 64 lower-case hexadecimal characters.
std::string sha256_hex(std::span<const unsigned char> data);

// Equal length and equal bytes, ignoring ASCII letter case.
bool same_hex_text(std::string_view a, std::string_view b);

}  // namespace talvora::updater
