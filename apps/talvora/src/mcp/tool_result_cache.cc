#include "mcp/tool_result_cache.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "json_text/json_text.h"

namespace talvora::mcp {
namespace {

using nlohmann::json;

// Room for a tag and a length or a number.
constexpr std::size_t kScalarRoom = 24;

// At least the size of the key `value` adds, or nullopt once that passes
// `budget`; reads sizes only.
std::optional<std::size_t> key_size(const json& value, std::size_t budget) {
  std::size_t size = kScalarRoom;
  if (value.is_string()) {
    size += value.get_ref<const std::string&>().size();
  } else if (value.is_object() || value.is_array()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (value.is_object()) size += kScalarRoom + it.key().size();
      if (size > budget) return std::nullopt;
      const auto member = key_size(*it, budget - size);
      if (!member) return std::nullopt;
      size += *member;
    }
  }
  if (size > budget) return std::nullopt;
  return size;
}

void append_text(std::string& key, std::string_view text) {
  key += 's';
  json_text::append_integer(key, std::uint64_t{text.size()});
  key += ':';
  key += text;
}

// Each value tagged with its type and each text with its length, so that no
// two different inputs run together into the same key.
void append_value(std::string& key, const json& value) {
  switch (value.type()) {
    case json::value_t::string:
      append_text(key, value.get_ref<const std::string&>());
      return;
    case json::value_t::boolean:
      key += value.get<bool>() ? 't' : 'f';
      return;
    case json::value_t::number_integer:
      key += 'i';
      json_text::append_integer(key, value.get<std::int64_t>());
      key += ';';
      return;
    case json::value_t::number_unsigned:
      key += 'u';
      json_text::append_integer(key, value.get<std::uint64_t>());
      key += ';';
      return;
    case json::value_t::number_float: {
      // The bits themselves: 0.0 and -0.0 stay apart.
      const double number = value.get<double>();
      char bits[sizeof number];
      std::memcpy(bits, &number, sizeof number);
      key += 'd';
      key.append(bits, sizeof bits);
      return;
    }
    case json::value_t::object:
      key += '{';
      for (auto it = value.begin(); it != value.end(); ++it) {
        append_text(key, it.key());
        append_value(key, *it);
      }
      key += '}';
      return;
    case json::value_t::array:
      key += '[';
      for (const json& element : value) append_value(key, element);
      key += ']';
      return;
    default:
      key += 'n';
      return;
  }
}

}  // namespace

std::optional<std::string> ToolResultCache::key(std::string_view tool_name, const json& arguments) {
  if (tool_name.size() + kScalarRoom > kMaxKeySize) return std::nullopt;
  if (!key_size(arguments, kMaxKeySize - tool_name.size() - kScalarRoom)) return std::nullopt;
  std::string key;  // short keys stay in the string itself
  append_text(key, tool_name);
  append_value(key, arguments);
  return key;
}

const std::string* ToolResultCache::find(const std::string& key) const {
  const auto found = results_.find(key);
  return found == results_.end() ? nullptr : &found->second;
}

void ToolResultCache::remember(std::string key, std::string result) {
  if (results_.size() >= kMaxEntries) return;
  results_.emplace(std::move(key), std::move(result));
}

}  // namespace talvora::mcp
