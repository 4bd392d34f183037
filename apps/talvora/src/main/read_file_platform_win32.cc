#include "main/read_file_platform.h"

#include <cerrno>

#include "text/wide.h"

namespace talvora::console {

std::FILE* open_for_reading(const std::string& utf8_name) {
  const std::wstring name = text::wide_of(utf8_name);
  if (name.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  return ::_wfopen(name.c_str(), L"rb");
}

}  // namespace talvora::console
