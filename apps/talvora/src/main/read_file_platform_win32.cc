#include "main/read_file_platform.h"

#include <cerrno>

#include "os/extended_path.h"
#include "text/wide.h"

namespace talvora::console {

// The extended form: a name of any length opens, as Windows' documented rules
// allow, whether or not the system's long-path switch is on.
std::FILE* open_for_reading(const std::string& utf8_name) {
  const std::wstring name = text::wide_of(utf8_name);
  if (name.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  return ::_wfopen(os::extended_path(name).c_str(), L"rb");
}

}  // namespace talvora::console
