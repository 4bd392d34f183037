#pragma once

#include <string>
#include <string_view>

namespace talvora::text {

// Well-formed UTF-8 as Unicode defines it: no overlong forms, no surrogates,
// nothing above U+10FFFF, no truncated sequence.
bool is_valid_utf8(std::string_view bytes);

// `bytes` as UTF-8 text, each ill-formed sequence (its maximal valid prefix,
// or one byte) replaced by U+FFFD, as browsers and most runtimes decode.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace talvora::text
