#pragma once

#include <cstddef>
#include <ostream>
#include <string_view>

namespace talvora::console {

// An SGR parameter list such as "1;91"; empty means plain text.
struct Style {
  std::string_view sgr;
};

inline constexpr Style kPlain{""};
inline constexpr Style kBrightBlack{"90"};
inline constexpr Style kWhite{"37"};
inline constexpr Style kWhiteBold{"1;37"};
inline constexpr Style kRedBold{"1;31"};
inline constexpr Style kBrightRed{"91"};
inline constexpr Style kBrightRedBold{"1;91"};
inline constexpr Style kBrightGreen{"92"};
inline constexpr Style kBrightGreenBold{"1;92"};
inline constexpr Style kBrightYellow{"93"};
inline constexpr Style kBrightYellowBold{"1;93"};
inline constexpr Style kBrightCyan{"96"};
inline constexpr Style kBrightCyanBold{"1;96"};
inline constexpr Style kBrightWhite{"97"};
inline constexpr Style kBrightWhiteBold{"1;97"};

// Where the console views write, and whether they write colour.
class Console {
 public:
  Console(std::ostream& out, bool colour) : out_(out), colour_(colour) {}

  // Writes text in a style, filled with spaces on the right to `width` code
  // points (a longer text is never cut). With colour on, the fill lies inside
  // the coloured span and every reset inside the text re-opens the style.
  Console& styled(std::string_view text, Style style, std::size_t width = 0);
  Console& plain(std::string_view text) { return styled(text, kPlain); }

  std::ostream& stream() { return out_; }

 private:
  std::ostream& out_;
  bool colour_;
};

// Number of Unicode code points in UTF-8 text.
std::size_t code_points(std::string_view text);

}  // namespace talvora::console
