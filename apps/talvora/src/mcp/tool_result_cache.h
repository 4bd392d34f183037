#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace talvora::mcp {

// The replies of tool calls that always give the same answer for the same
// arguments (see is_repeatable_tool): the built-in cluster never changes
// while the server runs, so a repeated call can be answered with the bytes
// of the first one instead of walking and writing the records again.
// Bounded, so that callers varying their arguments cannot grow it: once full,
// further calls are computed each time.
class ToolResultCache {
 public:
  static constexpr std::size_t kMaxEntries = 64;
  // Longer pod names and filters are rare enough to compute every time.
  static constexpr std::size_t kMaxKeySize = 256;

  // The tool name and the whole of the arguments as decoded, every value
  // with its type, so that two calls share a key only when the tool is given
  // exactly the same input, whichever of it the tool reads. Nullopt when the
  // key would be longer than kMaxKeySize: that is found before anything is
  // copied.
  static std::optional<std::string> key(std::string_view tool_name,
                                        const nlohmann::json& arguments);

  // The remembered result, or null.
  const std::string* find(const std::string& key) const;

  // Keeps `result` under `key` unless the cache is full.
  void remember(std::string key, std::string result);

  std::size_t size() const { return results_.size(); }

 private:
  std::unordered_map<std::string, std::string> results_;
};

}  // namespace talvora::mcp
