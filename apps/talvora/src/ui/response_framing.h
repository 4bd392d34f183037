#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace talvora::ui {

// Complete HTTP/1.1 responses as they go on the wire. Nothing else is ever
// sent: no Connection, Date or Server header, and no keep-alive.

// "200 OK", "404 Not Found", and "500 Internal Server Error" for any other code.
std::string_view status_text(std::uint16_t status);

std::string json_response(std::uint16_t status, std::string_view body);
std::string html_response(std::string_view page);
// A file whose path changes with its bytes: browsers may keep it for good.
std::string font_response(std::string_view woff2);

inline constexpr std::string_view kPreflightResponse =
    "HTTP/1.1 204 No Content\r\n"
    "Access-Control-Allow-Origin: *\r\n"
    "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
    "Access-Control-Allow-Headers: Content-Type\r\n"
    "Content-Length: 0\r\n"
    "\r\n";

inline constexpr std::string_view kNotFoundResponse =
    "HTTP/1.1 404 Not Found\r\n"
    "Content-Length: 0\r\n"
    "\r\n";

// A request from a page of another origin, or one whose head did not fit.
inline constexpr std::string_view kForbiddenResponse =
    "HTTP/1.1 403 Forbidden\r\n"
    "Content-Length: 0\r\n"
    "\r\n";

}  // namespace talvora::ui
