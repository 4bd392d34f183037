#pragma once

#include <string_view>
#include <vector>

namespace talvora::text {

// Unicode White_Space: tab, LF, VT, FF, CR, space, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_white_space(char32_t c);

// The length in bytes of the white-space character that starts at `pos` in
// UTF-8 text, or 0 when none starts there.
std::size_t white_space_at(std::string_view text, std::size_t pos);

// `text` without leading and trailing white space.
std::string_view trim(std::string_view text);

// The runs of non-white-space characters of `text`, in order.
std::vector<std::string_view> split_words(std::string_view text);

}  // namespace talvora::text
