#pragma once

// What every fuzz target uses to report a broken property: a line naming the
// property and the values involved, then abort(), so that libFuzzer stops,
// keeps the input and shows the stack.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace talvora::fuzz {

// `text` with every byte outside printable ASCII as \xNN and a backslash
// doubled, cut at 300 bytes.
inline std::string printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < text.size() && i < 300; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  if (text.size() > 300) out += "...";
  return out;
}

[[noreturn]] inline void fail(std::string_view property, std::string_view detail = {}) {
  std::fprintf(stderr, "\nproperty broken: %.*s\n", static_cast<int>(property.size()),
               property.data());
  if (!detail.empty()) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(detail.size()), detail.data());
  }
  std::abort();
}

inline void check(bool holds, std::string_view property) {
  if (!holds) fail(property);
}

// `detail` is called only when the property is broken: it builds the text
// that shows the values involved.
template <typename Detail>
void check(bool holds, std::string_view property, const Detail& detail) {
  if (!holds) fail(property, detail());
}

}  // namespace talvora::fuzz
