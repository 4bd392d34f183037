#include "ui/font_files.h"

namespace talvora::ui {
namespace {

// The subset the files hold: Latin-1 and the common punctuation. Other
// characters (the page's symbols) come from the system's fonts without
// fetching these.
constexpr std::string_view kLatinRange =
    "U+0000-00FF, U+0131, U+0152-0153, U+02BB-02BC, U+02C6, U+02DA, U+02DC, U+0304, U+0308, "
    "U+0329, U+2000-206F, U+20AC, U+2122, U+2191, U+2193, U+2212, U+2215, U+FEFF, U+FFFD";

}  // namespace

const FontFile* find_font_file(std::string_view path) {
  for (const FontFile& file : font_files()) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

std::string font_face_rules() {
  std::string rules;
  for (const FontFile& file : font_files()) {
    rules.append("@font-face { font-family: '").append(file.family);
    rules.append("'; font-style: normal; font-weight: ").append(std::to_string(file.weight));
    rules.append("; font-display: swap; src: url('").append(file.path);
    rules.append("') format('woff2'); unicode-range: ").append(kLatinRange).append("; }\n");
  }
  return rules;
}

}  // namespace talvora::ui
