// The version order of the self-update, on three versions from one input
// (lines): it must agree with a plain reading of the rule, be a strict weak
// order, and treat versions that compare equal ("1.0", "1.0.0") as
// interchangeable.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "updater/version_order.h"

namespace {

using talvora::fuzz::check;
using talvora::fuzz::printable;
using talvora::updater::is_newer_version;

// Unicode White_Space, as UTF-8.
constexpr std::string_view kWhiteSpace[] = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xc2\x85",     "\xc2\xa0",     "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x81", "\xe2\x80\x82",
    "\xe2\x80\x83", "\xe2\x80\x84", "\xe2\x80\x85", "\xe2\x80\x86", "\xe2\x80\x87", "\xe2\x80\x88",
    "\xe2\x80\x89", "\xe2\x80\x8a", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f",
    "\xe3\x80\x80"};

bool strip_white_space_prefix(std::string_view& text) {
  for (std::string_view space : kWhiteSpace) {
    if (text.starts_with(space)) {
      text.remove_prefix(space.size());
      return true;
    }
  }
  return false;
}

bool strip_white_space_suffix(std::string_view& text) {
  for (std::string_view space : kWhiteSpace) {
    if (text.ends_with(space)) {
      text.remove_suffix(space.size());
      return true;
    }
  }
  return false;
}

// The rule as written: trim, drop leading "v"s, split at ".", keep the pieces
// that are an optional "+" and digits fitting 64 bits.
std::vector<std::uint64_t> reference_numbers(std::string_view text) {
  while (strip_white_space_prefix(text)) {
  }
  while (strip_white_space_suffix(text)) {
  }
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  std::vector<std::string_view> pieces;
  std::size_t begin = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '.') {
      pieces.push_back(text.substr(begin, i - begin));
      begin = i + 1;
    }
  }
  std::vector<std::uint64_t> numbers;
  for (std::string_view piece : pieces) {
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    std::optional<std::uint64_t> value;
    for (char c : piece) {
      const auto digit = static_cast<std::uint64_t>(c - '0');
      if (c < '0' || c > '9' || value.value_or(0) > (UINT64_MAX - digit) / 10) {
        value.reset();
        break;
      }
      value = value.value_or(0) * 10 + digit;
    }
    if (value) numbers.push_back(*value);
  }
  return numbers;
}

bool reference_newer(std::string_view running, std::string_view available) {
  const auto a = reference_numbers(running);
  const auto b = reference_numbers(available);
  for (std::size_t i = 0; i < a.size() || i < b.size(); ++i) {
    const std::uint64_t x = i < a.size() ? a[i] : 0;
    const std::uint64_t y = i < b.size() ? b[i] : 0;
    if (x != y) return y > x;
  }
  return false;
}

std::string both(std::string_view a, std::string_view b) {
  return "a: \"" + printable(a) + "\"\nb: \"" + printable(b) + "\"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> v;
  std::size_t start = 0;
  while (v.size() < 2) {
    const std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) break;
    v.push_back(input.substr(start, end - start));
    start = end + 1;
  }
  v.push_back(input.substr(start));
  while (v.size() < 3) v.push_back(v.back());

  // less[i][j]: version j is newer than version i.
  bool less[3][3];
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) {
      less[i][j] = is_newer_version(v[i], v[j]);
      check(less[i][j] == reference_newer(v[i], v[j]), "agrees with the rule as written",
            [&] { return both(v[i], v[j]); });
    }
  }
  for (std::size_t a = 0; a < 3; ++a) {
    check(!less[a][a], "irreflexive", [&] { return both(v[a], v[a]); });
    for (std::size_t b = 0; b < 3; ++b) {
      check(!(less[a][b] && less[b][a]), "asymmetric", [&] { return both(v[a], v[b]); });
      const bool equal = !less[a][b] && !less[b][a];
      for (std::size_t c = 0; c < 3; ++c) {
        if (less[a][b] && less[b][c])
          check(less[a][c], "transitive", [&] { return both(v[a], v[c]); });
        // Versions that compare equal are interchangeable wherever they stand.
        if (equal) {
          check(less[a][c] == less[b][c] && less[c][a] == less[c][b], "equal ones interchangeable",
                [&] { return both(v[a], v[b]) + "\nc: \"" + printable(v[c]) + "\""; });
        }
      }
    }
  }
  // A further ".0" never changes a version, unless white space ends it (the
  // last piece then is not a number).
  std::string_view trimmed = v[0];
  if (!strip_white_space_suffix(trimmed)) {
    const std::string longer = std::string(v[0]) + ".0";
    check(!is_newer_version(v[0], longer) && !is_newer_version(longer, v[0]),
          "a final .0 changes nothing", [&] { return both(v[0], longer); });
  }
  return 0;
}
