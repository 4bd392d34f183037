// The update announcement parser. An announcement is one JSON object and
// nothing else: "version_available", "download_url" and "sha256" texts,
// "mandatory" a boolean if present, "signature_hex" a text or null if
// present, other members skipped. The parser must accept exactly those
// inputs, with the values they hold, and refuse all others with a reason
// that can go to a terminal as it is.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_check.h"
#include "text/control_characters.h"
#include "updater/update_metadata.h"

namespace {

using nlohmann::json;
using talvora::fuzz::check;
using talvora::fuzz::printable;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto decoded = talvora::updater::decode_update_metadata(text);
  const auto show = [&] { return printable(text); };
  if (!decoded) {
    check(!decoded.error().message.empty(), "a refusal gives its reason", show);
    check(talvora::text::is_plain_for_terminal(decoded.error().message),
          "a refusal writes no byte a terminal would act on", show);
  }

  // The library's reading, noting a member given twice in any object.
  std::vector<std::set<std::string>> open_objects;
  bool repeated = false;
  const json::parser_callback_t note = [&](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) {
      open_objects.emplace_back();
    } else if (event == json::parse_event_t::object_end) {
      if (!open_objects.empty()) open_objects.pop_back();
    } else if (event == json::parse_event_t::key && !open_objects.empty()) {
      repeated = !open_objects.back().insert(parsed.get<std::string>()).second || repeated;
    }
    return true;
  };
  const json document = json::parse(text, note, false);

  // nlohmann stops at a NUL byte, and skips a byte order mark.
  const bool holds_nul = text.find('\0') != std::string_view::npos;
  const bool starts_with_bom = text.starts_with("\xef\xbb\xbf");
  if (holds_nul || repeated) {
    check(!decoded, "a NUL byte or a repeated member is refused", show);
    return 0;
  }

  const auto text_member = [&](const char* name) {
    const auto found = document.find(name);
    return found != document.end() && found->is_string();
  };
  bool valid = !document.is_discarded() && document.is_object() &&
               text_member("version_available") && text_member("download_url") &&
               text_member("sha256");
  if (valid) {
    const auto mandatory = document.find("mandatory");
    valid = mandatory == document.end() || mandatory->is_boolean();
    const auto signature = document.find("signature_hex");
    valid =
        valid && (signature == document.end() || signature->is_null() || signature->is_string());
  }

  if (!valid) {
    // Whether a byte order mark may start the text is left open.
    if (!starts_with_bom) check(!decoded, "what is not an announcement is refused", show);
    return 0;
  }
  if (!starts_with_bom) check(static_cast<bool>(decoded), "an announcement is accepted", show);
  if (!decoded) return 0;
  const auto& metadata = decoded.value();
  check(metadata.version_available == document["version_available"].get<std::string>() &&
            metadata.download_url == document["download_url"].get<std::string>() &&
            metadata.sha256 == document["sha256"].get<std::string>() &&
            metadata.mandatory == document.value("mandatory", false),
        "the announced values, unchanged", show);
  const auto signature = document.find("signature_hex");
  if (signature == document.end() || signature->is_null()) {
    check(!metadata.signature_hex, "no signature when absent or null", show);
  } else {
    check(metadata.signature_hex == signature->get<std::string>(), "the signature, unchanged",
          show);
  }
  return 0;
}
