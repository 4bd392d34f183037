#include "mcp/tool_result_cache.h"

#include <utility>

namespace talvora::mcp {

const std::string* ToolResultCache::find(const std::string& key) const {
  const auto found = results_.find(key);
  return found == results_.end() ? nullptr : &found->second;
}

void ToolResultCache::remember(std::string key, std::string result) {
  if (results_.size() >= kMaxEntries) return;
  results_.emplace(std::move(key), std::move(result));
}

}  // namespace talvora::mcp
