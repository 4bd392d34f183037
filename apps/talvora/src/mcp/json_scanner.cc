/*
 * Walks one JSON value at a time over the text, moving a single position forward and reporting
 * what it meets to an optional listener. The main loop reads a scalar or opens a container, then
 * closes finished containers until one wants another element. Strings and numbers go to the token
 * methods, while literals and separators are matched here. The position, nesting depth and
 * recorded fault are shared by these steps, so a false result has to be passed straight up.
 */
#include "mcp/json_scanner.h"

#include <algorithm>
#include <array>

namespace talvora::mcp {
namespace {

using nlohmann::json;

}  // namespace

void JsonScanner::skip_white_space() {
  while (!at_end()) {
    const unsigned char c = peek();
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
    ++pos_;
  }
}

bool JsonScanner::fail_at(std::size_t column, std::string reason) {
  failure_reason_ = std::move(reason);
  failure_column_ = column;
  return false;
}

bool JsonScanner::fail_here(std::string reason) {
  // Columns count from 1, hence the added one: at position 4 of a 10-byte text the fault is column
  // 5. At the end of the text the cap gives 10, the last byte; an empty text gives 0.
  return fail_at(std::min(pos_ + 1, text_.size()), std::move(reason));
}

bool JsonScanner::colon() {
  skip_white_space();
  if (at_end()) return fail_here("EOF while parsing an object");
  if (peek() != ':') return fail_here("expected `:`");
  ++pos_;
  return true;
}

bool JsonScanner::value(Check check, Listener* listener) {
  // A listener is handed decoded strings and built numbers, which exist only once content has been
  // checked.
  if (listener != nullptr) check = Check::Content;
  // Whether each container opened here is an array: the nesting limit bounds
  // how many there can be.
  std::array<bool, kNestingLimit> is_array{};
  std::size_t open = 0;
  for (;;) {
    skip_white_space();
    if (at_end()) return fail_here("EOF while parsing a value");
    const unsigned char c = peek();
    if (c == '[' || c == '{') {
      // With 127 levels open, the next bracket is refused. This test also keeps `open` inside
      // `is_array`, since each entry there goes with one step of `depth_`, and levels entered by
      // the caller only tighten it.
      if (depth_ + 1 >= kNestingLimit) return fail_here("recursion limit exceeded");
      enter_container();
      const bool array = c == '[';
      is_array[open++] = array;
      if (listener != nullptr) listener->open(array);
      skip_white_space();
      if (at_end()) {
        return fail_here(array ? "EOF while parsing a list" : "EOF while parsing an object");
      }
      if (peek() == (array ? ']' : '}')) {
        ++pos_;
        --depth_;
        --open;
        if (listener != nullptr) listener->close(array);
      } else if (array) {
        // The first element is read by the outer loop without looking for a comma, so `[,` fails
        // there with "expected value".
        continue;
      } else {
        if (peek() != '"') return fail_here("key must be a string");
        if (!member_name(check, listener)) return false;
        continue;
      }
    } else if (!scalar(check, listener)) {
      return false;
    }

    // The value is complete; close every container that ends here, until
    // one wants another element.
    for (;;) {
      // With nothing left open the whole value has been read. The position stays just behind it,
      // and any text that follows is left to the caller.
      if (open == 0) return true;
      const bool array = is_array[open - 1];
      const char close = array ? ']' : '}';
      skip_white_space();
      if (at_end()) {
        return fail_here(array ? "EOF while parsing a list" : "EOF while parsing an object");
      }
      if (peek() == close) {
        ++pos_;
        --depth_;
        --open;
        if (listener != nullptr) listener->close(array);
        continue;
      }
      if (peek() != ',') return fail_here(array ? "expected `,` or `]`" : "expected `,` or `}`");
      ++pos_;
      skip_white_space();
      if (at_end()) return fail_here("EOF while parsing a value");
      // Checked before the next element is read, so `[1,]` is reported as a trailing comma at the
      // bracket and not as a missing value.
      if (peek() == close) return fail_here("trailing comma");
      if (!array) {
        if (peek() != '"') return fail_here("key must be a string");
        if (!member_name(check, listener)) return false;
      }
      break;
    }
  }
}

bool JsonScanner::member_name(Check check, Listener* listener) {
  if (listener == nullptr) return string(check, nullptr) && colon();
  std::string_view name;
  if (!string_text(&name)) return false;
  // The name is passed on before the colon is checked, so a listener may already have heard a name
  // when the scan fails.
  listener->member(name);
  return colon();
}

bool JsonScanner::scalar(Check check, Listener* listener) {
  const unsigned char c = peek();
  if (c == '"') {
    if (listener == nullptr) return string(check, nullptr);
    std::string_view text;
    if (!string_text(&text)) return false;
    listener->string(text);
    return true;
  }
  if (c == '-' || is_digit(c)) {
    if (listener == nullptr) return number(check, nullptr);
    json value;
    if (!number(Check::Content, &value)) return false;
    listener->number(value);
    return true;
  }
  const std::string_view word = c == 't'   ? "true"
                                : c == 'f' ? "false"
                                : c == 'n' ? "null"
                                           : std::string_view();
  if (word.empty()) return fail_here("expected value");
  if (!literal(word)) return false;
  if (listener != nullptr) listener->literal(word);
  return true;
}

bool JsonScanner::literal(std::string_view literal) {
  // The caller chose the word by its first letter, so comparing starts at the second. A
  // mismatching byte is consumed before the fault is recorded: `trux` fails at column 4.
  ++pos_;
  for (std::size_t i = 1; i < literal.size(); ++i) {
    if (at_end()) return fail_consumed("EOF while parsing a value");
    if (static_cast<unsigned char>(text_[pos_++]) != static_cast<unsigned char>(literal[i])) {
      return fail_consumed("expected ident");
    }
  }
  return true;
}

}  // namespace talvora::mcp
