/*
 * Turns each version into a list of numbers and compares the lists position by position, the first
 * difference deciding. Unreadable pieces are dropped instead of reported, so the comparison has no
 * failure result.
 */
#include "updater/version_order.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

#include "text/white_space.h"

namespace talvora::updater {
namespace {

std::optional<std::uint64_t> number_of(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  for (char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  // A number too large for 64 bits ends here and is left out, as a word would be.
  if (ec != std::errc{} || end != piece.data() + piece.size()) return std::nullopt;
  return value;
}

std::vector<std::uint64_t> numbers_of(std::string_view version) {
  version = text::trim(version);
  while (!version.empty() && version.front() == 'v') version.remove_prefix(1);
  std::vector<std::uint64_t> numbers;
  while (true) {
    const std::size_t dot = version.find('.');
    // A dropped piece moves the later ones forward: 1.x.3 gives 1, 3. At the last piece `dot` is
    // npos, and substr takes all that remains.
    if (auto n = number_of(version.substr(0, dot))) numbers.push_back(*n);
    if (dot == std::string_view::npos) break;
    version.remove_prefix(dot + 1);
  }
  return numbers;
}

}  // namespace

bool is_newer_version(std::string_view running, std::string_view available) {
  const auto current = numbers_of(running);
  const auto offered = numbers_of(available);
  for (std::size_t i = 0; i < std::max(current.size(), offered.size()); ++i) {
    // 1.2 against an offered 1.2.1 compares 0 with 1 in the third position, so the offer is newer.
    const std::uint64_t a = i < current.size() ? current[i] : 0;
    const std::uint64_t b = i < offered.size() ? offered[i] : 0;
    if (a != b) return b > a;
  }
  return false;
}

}  // namespace talvora::updater
