// The update announcement parser. An announcement is one JSON object and
// nothing else: "version_available", "download_url" and "sha256" texts,
// "mandatory" a boolean if present, "signature_hex" a text or null if
// present, other members skipped. The parser must accept exactly those
// inputs, with the values they hold, and refuse all others with a reason.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz_check.h"
#include "updater/update_metadata.h"

namespace {

using nlohmann::json;
using talvora::fuzz::check;
using talvora::fuzz::printable;

// Whether the parser refuses a NUL byte and what follows it, and a member
// given twice. Today's stops at a NUL (nlohmann takes it for the end of the
// text) and lets the last of two members win; the stricter parser refuses
// both. Until it lands such inputs are only held to not crashing; once it
// has, set this to true and they become findings.
constexpr bool kRefusesTrailingBytesAndDuplicates = false;

constexpr std::string_view kMembers[] = {"version_available", "download_url", "sha256", "mandatory",
                                         "signature_hex"};

bool is_member(const std::string& key) {
  for (std::string_view member : kMembers) {
    if (key == member) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto decoded = talvora::updater::decode_update_metadata(text);
  const auto show = [&] { return printable(text); };
  if (!decoded) check(!decoded.error().message.empty(), "a refusal gives its reason", show);

  // The library's reading, counting the top-level members as they come.
  std::map<std::string, int> seen;
  const json::parser_callback_t count = [&](int depth, json::parse_event_t event, json& parsed) {
    if (depth == 1 && event == json::parse_event_t::key) ++seen[parsed.get<std::string>()];
    return true;
  };
  const json document = json::parse(text, count, false);

  bool repeated = false;
  for (const auto& [key, times] : seen) repeated = repeated || (times > 1 && is_member(key));
  // nlohmann stops at a NUL byte, and skips a byte order mark.
  const bool holds_nul = text.find('\0') != std::string_view::npos;
  const bool starts_with_bom = text.starts_with("\xef\xbb\xbf");
  if (holds_nul || repeated) {
    if (kRefusesTrailingBytesAndDuplicates) {
      check(!decoded, "a NUL byte or a repeated member is refused", show);
    }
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
