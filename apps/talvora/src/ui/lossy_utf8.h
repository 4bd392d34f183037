#pragma once

#include <string>
#include <string_view>

namespace talvora::ui {

// `bytes` as UTF-8 text, each ill-formed sequence (its maximal valid prefix,
// or one byte) replaced by U+FFFD, as browsers and most runtimes decode.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace talvora::ui
