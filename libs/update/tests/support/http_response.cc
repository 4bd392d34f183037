/*
 * Builds an HTTP response as one string; `extra_headers` goes in verbatim before the blank line,
 * so each header must bring its own CRLF.
 */
#include "support/http_response.h"

namespace talvora::updater::testing {

std::string response(std::string_view status_line, std::string_view body,
                     std::string_view extra_headers) {
  std::string text(status_line);
  text += "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n";
  text += extra_headers;
  text += "\r\n";
  text += body;
  return text;
}

}  // namespace talvora::updater::testing
