/*
 * Copies a JSON value from its line to the output in normal form by descending through it, with
 * each step taking a byte offset and returning the offset where its part ends. Scalars are read
 * again by a short-lived scanner at their offset, and arrays are written in text order. Objects
 * are first surveyed for the order of their names, then written directly, from a small sorted
 * array, or through an index. Scanner results and line bounds are not tested, so the line must
 * have passed a content check before.
 */
#include "mcp/line_echo.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>

#include <nlohmann/json.hpp>

#include "json_text/json_text.h"
#include "mcp/json_scanner.h"
#include "mcp/member_index.h"

namespace talvora::mcp {
namespace {

using Check = JsonScanner::Check;
// Marks that no member has been seen yet; no offset in a line can reach it.
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
constexpr std::size_t kFewMembers = 32;

}  // namespace

// The line, the spans and the output are held by reference, not copied, so they must outlive this
// object.
LineEcho::LineEcho(std::string_view line, const std::vector<Span>& containers, std::string& out,
                   std::size_t index_block)
    : line_(line), containers_(containers), out_(out), index_block_(index_block) {}

std::size_t LineEcho::skip_white_space(std::size_t at) const {
  while (at < line_.size() &&
         (line_[at] == ' ' || line_[at] == '\t' || line_[at] == '\n' || line_[at] == '\r')) {
    ++at;
  }
  return at;
}

std::size_t LineEcho::skip_value(std::size_t at) const {
  if (line_[at] == '{' || line_[at] == '[') {
    // Spans compare by beginning, then end. Zero is below any real end, so the search lands on the
    // span starting at `at` if there is one.
    const auto known = std::lower_bound(containers_.begin(), containers_.end(), Span{at, 0});
    if (known != containers_.end() && known->first == at) return known->second;
  }
  JsonScanner scanner(line_.substr(at));
  scanner.value(Check::Grammar);
  return at + scanner.position();
}

std::size_t LineEcho::value_after_name(std::size_t quote) const {
  JsonScanner scanner(line_.substr(quote));
  scanner.string(Check::Grammar, nullptr);
  scanner.colon();
  return skip_white_space(quote + scanner.position());
}

std::size_t LineEcho::value(std::size_t at) {
  at = skip_white_space(at);
  switch (line_[at]) {
    case '{':
      return object(at);
    case '[':
      return array(at);
    default:
      return scalar(at);
  }
}

std::size_t LineEcho::member(std::size_t quote) {
  JsonScanner scanner(line_.substr(quote));
  std::string_view name;
  // The name may be a view into the scanner's own buffer, so it is written out while that scanner
  // is still alive.
  scanner.string_text(&name);
  json_text::append_json_string(out_, name);
  out_ += ':';
  scanner.colon();
  return value(quote + scanner.position());
}

std::size_t LineEcho::object(std::size_t at) {
  out_ += '{';
  const std::size_t first = skip_white_space(at + 1);
  if (line_[first] == '}') {
    out_ += '}';
    return first + 1;
  }
  // Each member's name, in turn: the value after it is stepped over.
  const auto each_name = [&](auto&& visit) {
    for (std::size_t quote = first;;) {
      visit(quote);
      const std::size_t after = skip_white_space(skip_value(value_after_name(quote)));
      if (line_[after] == '}') return after + 1;
      quote = skip_white_space(after + 1);
    }
  };
  // Stays true only while names strictly rise. Equal neighbours clear it too, so an object still
  // in order has no repeated names and can be written as it stands.
  bool in_order = true;
  std::size_t previous = kNone;
  std::size_t count = 0;
  // As many as most objects have (and one block holds) are sorted here,
  // with nothing allocated.
  std::array<std::size_t, kFewMembers> quotes;
  // The end is kept from this pass, because members written in another order do not finish at the
  // object's last byte.
  const std::size_t end = each_name([&](std::size_t quote) {
    if (in_order && previous != kNone && compare_member_names(line_, previous, quote) >= 0) {
      in_order = false;
    }
    previous = quote;
    // Offsets beyond the array are counted but not stored; the count then rules out sorting here.
    if (count < kFewMembers) quotes[count] = quote;
    ++count;
  });
  if (!in_order && count <= std::min(kFewMembers, index_block_)) {
    std::sort(quotes.begin(), quotes.begin() + static_cast<std::ptrdiff_t>(count),
              [&](std::size_t a, std::size_t b) {
                const int order = compare_member_names(line_, a, b);
                // Equal names are ordered by offset, which puts the one that comes last in the
                // line at the end of its group.
                return order < 0 || (order == 0 && a < b);
              });
    bool written = false;
    for (std::size_t i = 0; i < count; ++i) {
      // Skips a name whose successor is equal, leaving the last of each group.
      // `{"b":1,"a":2,"a":3}` sorts to offsets 7, 13, 1; 7 is skipped and the output is
      // `{"a":3,"b":1}`.
      if (i + 1 < count && compare_member_names(line_, quotes[i], quotes[i + 1]) == 0) continue;
      if (written) out_ += ',';
      written = true;
      member(quotes[i]);
    }
  } else if (in_order) {
    // Writing a member also finds where its value ends, so this pass needs no stepping over.
    for (std::size_t quote = first;;) {
      const std::size_t after = skip_white_space(member(quote));
      if (line_[after] == '}') break;
      out_ += ',';
      quote = skip_white_space(after + 1);
    }
  } else {
    const std::unique_ptr<MemberIndex> index = MemberIndex::for_line(line_, index_block_);
    // The names are walked a second time because the first pass kept no more than the first 32
    // offsets.
    each_name([&](std::size_t quote) { index->add(quote); });
    bool written = false;
    index->take_in_order([&](std::size_t quote) {
      if (written) out_ += ',';
      written = true;
      member(quote);
    });
  }
  out_ += '}';
  return end;
}

std::size_t LineEcho::array(std::size_t at) {
  out_ += '[';
  std::size_t next = skip_white_space(at + 1);
  if (line_[next] != ']') {
    for (;;) {
      // `value` skips white space before an element itself, so after a comma it is enough to move
      // one byte on.
      next = skip_white_space(value(next));
      if (line_[next] == ']') break;
      out_ += ',';
      ++next;
    }
  }
  out_ += ']';
  return next + 1;
}

std::size_t LineEcho::scalar(std::size_t at) {
  JsonScanner scanner(line_.substr(at));
  const char first = line_[at];
  if (first == '"') {
    std::string_view text;
    scanner.string_text(&text);
    json_text::append_json_string(out_, text);
  } else if (first == 't' || first == 'f' || first == 'n') {
    // The line is already checked, so the first letter settles the word, and its length gives the
    // end without using the scanner.
    const std::string_view word = first == 't' ? "true" : first == 'f' ? "false" : "null";
    out_ += word;
    return at + word.size();
  } else {
    nlohmann::json number;
    // Content is asked for because the number itself is needed: it is written from its value, not
    // copied from the line.
    scanner.number(Check::Content, &number);
    json_text::append_compact_json(out_, number);
  }
  return at + scanner.position();
}

}  // namespace talvora::mcp
