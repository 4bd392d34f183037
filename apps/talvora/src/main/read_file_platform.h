#pragma once

#include <cstdio>
#include <string>

namespace talvora::console {

// Opens the file named by UTF-8 text for reading bytes, as std::fopen does
// (null and errno on failure). On Windows the name goes through the wide
// interface: the narrow one reads it in the ANSI code page.
std::FILE* open_for_reading(const std::string& utf8_name);

}  // namespace talvora::console
