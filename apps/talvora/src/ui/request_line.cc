#include "ui/request_line.h"

#include "text/utf8.h"
#include "text/white_space.h"

namespace talvora::ui {

std::optional<RequestLine> parse_request_line(std::string_view received) {
  // A line feed can never be part of an ill-formed sequence, so cutting the
  // line before decoding gives the same text as decoding everything first.
  std::string_view raw = received.substr(0, received.find('\n'));
  if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
  const std::string line = text::decode_utf8_lossy(raw);
  const std::vector<std::string_view> words = text::split_words(line);
  if (words.size() < 2) return std::nullopt;
  return RequestLine{std::string(words[0]), std::string(words[1])};
}

}  // namespace talvora::ui
