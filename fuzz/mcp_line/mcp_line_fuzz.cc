// One MCP line through the decoder and the handler, against nlohmann's
// reading of the same text. A line is a request exactly when it is one JSON
// value of the request's shape: an object whose "jsonrpc" and "method" are
// texts and which names none of "jsonrpc", "id", "method" and "params" twice,
// or an array of four whose first and third items are texts; nested at most
// 127 deep. Members other than those four are skipped: only their grammar
// counts, not the range of their numbers nor the pairing of their escaped
// surrogates. A request must decode to the values nlohmann reads, its id
// echoed with every object's members in order, and the handler must answer it
// as it answers the request built from nlohmann's values; every other line
// gets a parse error with a known reason and a column within the line. Any
// line that is one JSON value is also echoed whole as an id would be, every
// object written again from the line, and must give the generic value's text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/cluster_engine.h"
#include "fuzz_check.h"
#include "json_text/json_text.h"
#include "mcp/id_echo.h"
#include "mcp/json_rpc_request.h"
#include "mcp/json_rpc_response.h"
#include "mcp/json_scanner.h"
#include "mcp/request_handler.h"
#include "mcp/tool_result_cache.h"
#include "text/utf8.h"

namespace {

using nlohmann::json;
using talvora::fuzz::check;
using talvora::fuzz::printable;
namespace mcp = talvora::mcp;

constexpr std::string_view kFields[] = {"jsonrpc", "id", "method", "params"};
constexpr std::size_t kDeepest = 127;

bool is_field(const std::string& key) {
  for (std::string_view field : kFields) {
    if (key == field) return true;
  }
  return false;
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Four hex digits from D800 to DFFF.
bool is_hex_surrogate(std::string_view hex) {
  if (hex.size() != 4 ||
      hex.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) {
    return false;
  }
  return (hex[0] == 'd' || hex[0] == 'D') &&
         std::string_view("89abcdefABCDEF").find(hex[1]) != std::string_view::npos;
}

// The text with what skipped members may hold and nlohmann refuses made
// harmless: every escaped surrogate becomes \u0041, every number keeps its
// grammar but not its size (an integer part of several digits becomes 1, an
// exponent 0). What is JSON stays JSON and what is not stays not.
std::string relaxed(std::string_view text) {
  std::string out;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\' && i + 1 < text.size()) {
        if (text[i + 1] == 'u' && i + 6 <= text.size() && is_hex_surrogate(text.substr(i + 2, 4))) {
          out += "\\u0041";
          i += 6;
        } else {
          out += text.substr(i, 2);
          i += 2;
        }
        continue;
      }
      if (c == '"') in_string = false;
      out += c;
      ++i;
      continue;
    }
    if (c == '"') in_string = true;
    if (c != '-' && (c < '0' || c > '9')) {
      out += c;
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() &&
           std::string_view("+-.0123456789eE").find(text[end]) != std::string_view::npos) {
      ++end;
    }
    std::string_view number = text.substr(i, end - i);
    i = end;
    if (number.front() == '-') {
      out += '-';
      number.remove_prefix(1);
    }
    std::size_t digits = 0;
    while (digits < number.size() && number[digits] >= '0' && number[digits] <= '9') ++digits;
    if (digits > 1 && number.front() != '0') {
      out += '1';
      number.remove_prefix(digits);
    }
    const std::size_t e = number.find_first_of("eE");
    if (e == std::string_view::npos) {
      out += number;
      continue;
    }
    out += number.substr(0, e + 1);
    number.remove_prefix(e + 1);
    if (!number.empty() && (number.front() == '+' || number.front() == '-')) {
      out += number.front();
      number.remove_prefix(1);
    }
    std::size_t exponent = 0;
    while (exponent < number.size() && number[exponent] >= '0' && number[exponent] <= '9') {
      ++exponent;
    }
    if (exponent > 0) out += '0';
    out += number.substr(exponent);
  }
  return out;
}

// Where a JSON value that is known to be well formed ends.
std::size_t value_end(std::string_view text, std::size_t at) {
  int depth = 0;
  bool in_string = false;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (in_string) {
      if (c == '\\') {
        ++at;
      } else if (c == '"') {
        in_string = false;
        if (depth == 0) return at + 1;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      if (depth == 0) return at;
      if (--depth == 0) return at + 1;
    } else if (depth == 0 && (c == ',' || is_json_space(c))) {
      return at;
    }
  }
  return at;
}

struct Member {
  std::string_view key;    // with its quotes
  std::string_view value;  // as written
};

// The members of a well-formed top-level object, as written.
std::vector<Member> members_of(std::string_view text) {
  std::vector<Member> members;
  std::size_t at = text.find('{') + 1;
  const auto skip_space = [&] {
    while (at < text.size() && is_json_space(text[at])) ++at;
  };
  while (true) {
    skip_space();
    if (at >= text.size() || text[at] != '"') break;
    const std::size_t key_end = value_end(text, at);
    const std::string_view key = text.substr(at, key_end - at);
    at = key_end;
    skip_space();
    ++at;  // the colon
    skip_space();
    const std::size_t end = value_end(text, at);
    members.push_back({key, text.substr(at, end - at)});
    at = end;
    skip_space();
    if (at >= text.size() || text[at] != ',') break;
    ++at;
  }
  return members;
}

std::size_t depth_of(const json& value) {
  std::size_t deepest = 0;
  std::vector<std::pair<const json*, std::size_t>> stack{{&value, 1}};
  while (!stack.empty()) {
    const auto [item, depth] = stack.back();
    stack.pop_back();
    if (!item->is_structured()) continue;
    deepest = std::max(deepest, depth);
    for (const json& inner : *item) stack.emplace_back(&inner, depth + 1);
  }
  return deepest;
}

bool members_in_order(const nlohmann::ordered_json& value) {
  if (value.is_object()) {
    const std::string* previous = nullptr;
    for (const auto& [key, item] : value.items()) {
      if (previous != nullptr && !(*previous < key)) return false;
      previous = &key;
    }
  }
  if (value.is_structured()) {
    for (const auto& item : value) {
      if (!members_in_order(item)) return false;
    }
  }
  return true;
}

const char* const kReasons[] = {
    "trailing characters",
    "duplicate field `",
    "missing field `",
    "invalid length ",
    "invalid type: ",
    "EOF while parsing a list",
    "EOF while parsing an object",
    "EOF while parsing a string",
    "EOF while parsing a value",
    "expected `:`",
    "expected `,` or `]`",
    "expected `,` or `}`",
    "expected ident",
    "expected value",
    "expected `\"`",
    "invalid escape",
    "invalid number",
    "number out of range",
    "invalid unicode code point",
    "control character (\\u0000-\\u001F) found while parsing a string",
    "key must be a string",
    "lone leading surrogate in hex escape",
    "trailing comma",
    "unexpected end of hex escape",
    "recursion limit exceeded",
};

void check_refusal(std::string_view line, const std::string& description) {
  const auto show = [&] {
    return "line: " + printable(line) + "\nerror: " + printable(description);
  };
  bool known = false;
  for (std::string_view reason : kReasons) known = known || description.starts_with(reason);
  check(known, "a refusal names a known reason", show);
  const std::size_t at = description.rfind(" at line 1 column ");
  check(at != std::string::npos, "a refusal gives line 1 and a column", show);
  const std::string column = description.substr(at + 18);
  check(!column.empty() && column.size() < 20 &&
            column.find_first_not_of("0123456789") == std::string::npos &&
            std::stoull(column) <= line.size(),
        "the column lies within the line", show);

  const std::string reply = mcp::encode_parse_error(description);
  const json expected = {{"error", {{"code", -32700}, {"message", "Parse error: " + description}}},
                         {"id", nullptr},
                         {"jsonrpc", "2.0"}};
  check(reply == expected.dump(), "the parse-error reply, byte for byte",
        [&] { return printable(reply); });
}

// The fields as nlohmann reads them, or nullopt when the line is no request.
struct Fields {
  json jsonrpc, method, params;
  std::optional<json> id;
};

std::optional<Fields> expected_fields(std::string_view line) {
  if (line.find('\0') != std::string_view::npos || line.starts_with("\xef\xbb\xbf")) {
    return std::nullopt;  // nlohmann would stop at the NUL or skip the mark
  }
  bool repeated = false;
  std::vector<std::string> seen;
  const json::parser_callback_t count = [&](int depth, json::parse_event_t event, json& parsed) {
    if (depth == 1 && event == json::parse_event_t::key) {
      const std::string& key = parsed.get_ref<const std::string&>();
      if (is_field(key)) {
        for (const std::string& earlier : seen) repeated = repeated || earlier == key;
        seen.push_back(key);
      }
    }
    return true;
  };
  const json shape = json::parse(relaxed(line), count, false);
  if (shape.is_discarded() || repeated || depth_of(shape) > kDeepest) return std::nullopt;

  Fields fields;
  if (shape.is_array()) {
    if (shape.size() != 4 || !shape[0].is_string() || !shape[2].is_string()) return std::nullopt;
    const json value = json::parse(line, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    fields.jsonrpc = value[0];
    fields.id = value[1];
    fields.method = value[2];
    fields.params = value[3];
    return fields;
  }
  if (!shape.is_object() || !shape.contains("jsonrpc") || !shape["jsonrpc"].is_string() ||
      !shape.contains("method") || !shape["method"].is_string()) {
    return std::nullopt;
  }
  // The four fields are read whole, so strictly; of the other members only
  // the names are.
  for (const Member& member : members_of(line)) {
    const json key = json::parse(member.key, nullptr, false);
    if (!key.is_string()) return std::nullopt;
    const std::string& name = key.get_ref<const std::string&>();
    if (!is_field(name)) continue;
    json value = json::parse(member.value, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    if (name == "jsonrpc") fields.jsonrpc = std::move(value);
    if (name == "method") fields.method = std::move(value);
    if (name == "params") fields.params = std::move(value);
    if (name == "id") fields.id = std::move(value);
  }
  return fields;
}

// The whole line as an id, with limits so small that every object in it is
// written again from the line: the echo must be the generic value's text.
void check_echo_from_line(std::string_view line) {
  mcp::JsonScanner scanner(line);
  mcp::IdEcho echo(scanner, 0, {.write_as_read_below = 8, .index_block = 2});
  if (!scanner.value(mcp::JsonScanner::Check::Content, &echo)) return;
  scanner.skip_white_space();
  if (!scanner.at_end()) return;
  const json value = json::parse(line, nullptr, false);
  check(!value.is_discarded(), "what the scanner reads, nlohmann reads",
        [&] { return printable(line); });
  const std::string expected = talvora::json_text::compact_json_text(value);
  const std::string written = echo.take();
  check(written == expected, "the echo written from the line is the generic value's text", [&] {
    return "line:     " + printable(line) + "\nwritten:  " + printable(written) +
           "\nexpected: " + printable(expected);
  });
}

const talvora::engine::ClusterEngine& engine() {
  static const auto* const instance =
      new talvora::engine::ClusterEngine(talvora::engine::ClusterEngine::create());
  return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  // The server hands the decoder only UTF-8.
  if (!talvora::text::is_valid_utf8(line)) return 0;
  check_echo_from_line(line);
  auto decoded = mcp::decode_json_rpc_request(line);
  const std::optional<Fields> expected = expected_fields(line);
  const auto show = [&] {
    return "line: " + printable(line) +
           (decoded ? std::string("\ndecoded") : "\nrefused: " + decoded.error().message);
  };
  check(static_cast<bool>(decoded) == expected.has_value(),
        expected ? "a request is decoded" : "what is no request is refused", show);
  if (!decoded) {
    check_refusal(line, decoded.error().message);
    return 0;
  }

  mcp::JsonRpcRequest& request = decoded.value();
  check(request.jsonrpc == expected->jsonrpc && request.method == expected->method,
        "jsonrpc and method as read", show);
  check(request.id.has_value() == expected->id.has_value(), "an id exactly when there is one",
        show);
  if (request.id) {
    const auto echoed = nlohmann::ordered_json::parse(*request.id, nullptr, false);
    check(!echoed.is_discarded() && json(echoed) == *expected->id,
          "the id echoed as the value read",
          [&] { return show() + "\nid: " + printable(*request.id); });
    check(members_in_order(echoed), "the echoed id's members in order",
          [&] { return printable(*request.id); });
  }

  // The handler answers the decoded request as it answers nlohmann's values.
  static mcp::ToolResultCache cache;
  const mcp::JsonRpcRequest built{request.jsonrpc, request.id, request.method, expected->params};
  const std::string reply = mcp::encode_json_rpc_response(
      mcp::handle_mcp_request(engine(), "node", std::move(request), &cache));
  const std::string reference =
      mcp::encode_json_rpc_response(mcp::handle_mcp_request(engine(), "node", built));
  const json parsed = json::parse(reply, nullptr, false);
  check(parsed.is_object() && parsed["id"] == (expected->id ? *expected->id : json(nullptr)) &&
            parsed.contains("result") != parsed.contains("error"),
        "the reply is JSON, echoes the id, and holds a result or an error",
        [&] { return printable(reply); });
  // Log lines are stamped with the time and the health carries its latency:
  // for those two, only whether the call succeeded can be compared.
  const json* tool =
      built.method == "tools/call" && built.params.is_object() && built.params.contains("name")
          ? &built.params["name"]
          : nullptr;
  const bool timed = tool != nullptr && (*tool == "get_pod_logs" || *tool == "cluster_health");
  if (timed && parsed.contains("result")) {
    check(json::parse(reference, nullptr, false).contains("result"),
          "the same tool call succeeds either way", show);
  } else {
    check(reply == reference, "the handler answers as for nlohmann's values", [&] {
      return "reply:     " + printable(reply) + "\nreference: " + printable(reference);
    });
  }
  return 0;
}
