#pragma once

// What a console view writes, captured as text.

#include <sstream>
#include <string>

#include "main/styled_text.h"

namespace talvora::console {

template <typename View>
std::string render(bool colour, View view) {
  std::ostringstream out;
  Console console(out, colour);
  view(console);
  return out.str();
}

// With colour on: the SGR-wrapped text.
inline std::string sgr(const std::string& params, const std::string& text) {
  return "\x1b[" + params + "m" + text + "\x1b[0m";
}

}  // namespace talvora::console
