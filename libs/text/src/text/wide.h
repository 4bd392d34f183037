#pragma once

#include <string>
#include <string_view>

namespace talvora::text {

// UTF-8 to and from the UTF-16 of Windows' wide interfaces. Bytes that are
// not UTF-8, and lone surrogates, become U+FFFD.
std::wstring wide_of(std::string_view utf8);
std::string utf8_of(std::wstring_view wide);

}  // namespace talvora::text
