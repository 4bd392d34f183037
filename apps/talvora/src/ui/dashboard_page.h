#pragma once

#include <string>
#include <string_view>

namespace talvora::ui {

// The dashboard page, with the first 16 characters of `node_id` in its
// header. The identifier goes in as it is: it is the program's own text,
// never a client's.
std::string render_dashboard_page(std::string_view node_id);

}  // namespace talvora::ui
