#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

namespace talvora::mcp {

// The replies of tool calls that always give the same answer for the same
// arguments (see repeatable_call_key): the built-in cluster never changes
// while the server runs, so a repeated call can be answered with the bytes
// of the first one instead of walking and writing the records again.
// Bounded, so that callers varying their arguments cannot grow it: once full,
// further calls are computed each time.
class ToolResultCache {
 public:
  static constexpr std::size_t kMaxEntries = 64;

  // The remembered result, or null.
  const std::string* find(const std::string& key) const;

  // Keeps `result` under `key` unless the cache is full.
  void remember(std::string key, std::string result);

  std::size_t size() const { return results_.size(); }

 private:
  std::unordered_map<std::string, std::string> results_;
};

}  // namespace talvora::mcp
