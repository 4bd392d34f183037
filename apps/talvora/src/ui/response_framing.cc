/*
 * Builds whole HTTP responses as single strings, the body following the blank line. JSON and HTML
 * share one helper, whose header lets pages of other origins read them; the font response writes
 * its own head, with a year of caching instead.
 */
#include "ui/response_framing.h"

namespace talvora::ui {
namespace {

std::string framed(std::string_view status, std::string_view content_type, std::string_view body) {
  const std::string length = std::to_string(body.size());
  std::string out;
  // The longest head, a 500 with JSON, takes 135 bytes plus the digits of the length, so 160
  // spares a second allocation.
  out.reserve(160 + body.size());
  out.append("HTTP/1.1 ").append(status);
  out.append("\r\nContent-Type: ").append(content_type);
  out.append("\r\nAccess-Control-Allow-Origin: *\r\nContent-Length: ").append(length);
  out.append("\r\n\r\n").append(body);
  return out;
}

}  // namespace

std::string font_response(std::string_view woff2) {
  std::string out =
      "HTTP/1.1 200 OK\r\nContent-Type: font/woff2\r\n"
      "Cache-Control: public, max-age=31536000, immutable\r\nContent-Length: ";
  out.append(std::to_string(woff2.size())).append("\r\n\r\n").append(woff2);
  return out;
}

std::string_view status_text(std::uint16_t status) {
  switch (status) {
    case 200:
      return "200 OK";
    case 404:
      return "404 Not Found";
    default:
      return "500 Internal Server Error";
  }
}

std::string json_response(std::uint16_t status, std::string_view body) {
  return framed(status_text(status), "application/json; charset=utf-8", body);
}

std::string html_response(std::string_view page) {
  return framed(status_text(200), "text/html; charset=utf-8", page);
}

}  // namespace talvora::ui
