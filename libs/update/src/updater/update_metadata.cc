#include "updater/update_metadata.h"

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "text/control_characters.h"

namespace talvora::updater {
namespace {

using nlohmann::json;

// nlohmann prefixes its messages with "[json.exception.parse_error.101] ".
// It quotes the token it read last ("last read: '...'") with C0 controls
// spelled out but every other byte as it came: a token that is not plain
// text is shown escaped instead, so that no byte of the announcement that a
// terminal would act on reaches it.
std::string reason_of(const json::exception& error) {
  std::string_view text = error.what();
  if (text.starts_with("[json.exception.")) {
    const std::size_t end = text.find("] ");
    if (end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  if (text::is_plain_for_terminal(text)) return std::string(text);
  constexpr std::string_view kLastRead = "last read: '";
  const std::size_t start = text.find(kLastRead);
  if (start != std::string_view::npos) {
    const std::size_t from = start + kLastRead.size();
    std::size_t end = text.rfind("'; expected ");
    if (end == std::string_view::npos || end < from) end = text.size() - 1;
    if (end >= from && text[end] == '\'') {
      std::string shown = std::string(text.substr(0, start)) + "last read: " +
                          text::escaped_for_terminal(text.substr(from, end - from)) +
                          std::string(text.substr(end + 1));
      if (text::is_plain_for_terminal(shown)) return shown;
    }
  }
  return text::escaped_for_terminal(text);
}

Result<std::string> required_text(const json& object, const char* name) {
  const auto member = object.find(name);
  if (member == object.end()) return Error{std::string("missing field `") + name + "`"};
  if (!member->is_string()) {
    return Error{std::string("invalid type: ") + member->type_name() + ", expected a string for `" +
                 name + "`"};
  }
  return member->get<std::string>();
}

// Thrown from the parser's callback to end the parse at a repeated member.
struct DuplicateMember {
  std::string name;
};

}  // namespace

Result<UpdateMetadata> decode_update_metadata(std::string_view json_text) {
  // One object and nothing after it (a NUL included), and no member twice:
  // two readers must never see two different announcements in one text.
  // The JSON reader takes a NUL byte for the end of the text.
  if (const std::size_t nul = json_text.find('\0'); nul != std::string_view::npos) {
    return Error{"unexpected NUL byte at offset " + std::to_string(nul) +
                 "; an announcement is one JSON object and nothing else"};
  }
  std::vector<std::set<std::string>> open_objects;
  const json::parser_callback_t no_repeats = [&](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) {
      open_objects.emplace_back();
    } else if (event == json::parse_event_t::object_end) {
      if (!open_objects.empty()) open_objects.pop_back();
    } else if (event == json::parse_event_t::key && !open_objects.empty()) {
      std::string name = parsed.get<std::string>();
      if (!open_objects.back().insert(name).second) throw DuplicateMember{std::move(name)};
    }
    return true;
  };
  json document;
  try {
    document = json::parse(json_text.begin(), json_text.end(), no_repeats);
  } catch (const json::exception& error) {
    return Error{reason_of(error)};
  } catch (const DuplicateMember& duplicate) {
    return Error{"duplicate field `" + text::shown_for_terminal(duplicate.name) + "`"};
  }
  if (!document.is_object()) {
    return Error{std::string("invalid type: ") + document.type_name() +
                 ", expected an update announcement object"};
  }

  UpdateMetadata metadata;
  for (auto [name, field] :
       {std::pair{"version_available", &metadata.version_available},
        std::pair{"download_url", &metadata.download_url}, std::pair{"sha256", &metadata.sha256}}) {
    auto text = required_text(document, name);
    if (!text) return text.error();
    *field = std::move(text.value());
  }

  if (const auto member = document.find("mandatory"); member != document.end()) {
    if (!member->is_boolean()) {
      return Error{std::string("invalid type: ") + member->type_name() +
                   ", expected a boolean for `mandatory`"};
    }
    metadata.mandatory = member->get<bool>();
  }
  if (const auto member = document.find("signature_hex");
      member != document.end() && !member->is_null()) {
    if (!member->is_string()) {
      return Error{std::string("invalid type: ") + member->type_name() +
                   ", expected a string for `signature_hex`"};
    }
    metadata.signature_hex = member->get<std::string>();
  }
  return metadata;
}

}  // namespace talvora::updater
