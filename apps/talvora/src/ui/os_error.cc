#include "ui/os_error.h"

#include <asio/error.hpp>

#include "ui/os_error_kind.h"

namespace talvora::ui {

std::optional<int> os_error_number(const std::error_code& error) {
  if (error.category() == std::system_category() ||
      error.category() == asio::error::get_system_category()) {
    return error.value();
  }
  return std::nullopt;
}

std::string describe_os_error(const std::error_code& error) {
  const std::optional<int> number = os_error_number(error);
  if (!number) return std::string(error.category().name()) + ": " + error.message();
  std::string out = "Os { code: ";
  out.append(std::to_string(*number));
  out.append(", kind: ").append(os_error_kind(*number));
  out.append(", message: \"").append(os_error_message(*number)).append("\" }");
  return out;
}

}  // namespace talvora::ui
