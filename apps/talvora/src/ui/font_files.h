#pragma once

#include <span>
#include <string>
#include <string_view>

namespace talvora::ui {

// A web font the HUD serves itself, so that the dashboard asks no other host
// for its two families: the page works offline and tells nobody it is used.
struct FontFile {
  std::string_view path;  // "/fonts/NAME.DIGEST.woff2": new bytes, new path
  std::string_view family;
  int weight;
  std::string_view bytes;  // WOFF2
};

// Every font file built into the program (generated from fonts/fonts.txt).
std::span<const FontFile> font_files();

// The file served at `path`, or nullptr.
const FontFile* find_font_file(std::string_view path);

// One @font-face rule per file, for the page's style sheet.
std::string font_face_rules();

}  // namespace talvora::ui
