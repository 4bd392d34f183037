#pragma once

#include <string>
#include <string_view>

namespace talvora::ui {

// The kind of a system error number, e.g. "AddrInUse", "Uncategorized" for
// the rest, and the system's message for it.
std::string_view os_error_kind(int code);
std::string os_error_message(int code);

}  // namespace talvora::ui
