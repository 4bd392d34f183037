#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "json_text/json_text.h"

namespace talvora::json_text {

// Writes indented JSON text piece by piece: two spaces per level, ": " after
// keys, "[]" and "{}" when empty, no final line feed. Writing records through
// it directly is several times faster than building nlohmann values first;
// the caller gives object members in the order they are to appear (sorted,
// for generic values).
//
// Escaped twice, the text comes out as it appears inside a JSON string (line
// feeds as \n, quotes as \"), ready to go between the quotes of a reply.
class IndentedJsonWriter {
 public:
  // The text is written after `start`.
  explicit IndentedJsonWriter(Escaping escaping = Escaping::Once, std::string start = {})
      : escaping_(escaping), out_(std::move(start)) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);
  // A key that needs no escaping (ASCII letters, digits and underscores), as
  // the tools' member names: written without looking at it.
  void plain_key(std::string_view name);

  void value(std::string_view text);
  void value(const char* text) { value(std::string_view(text)); }
  void value(std::uint64_t number);
  void value(std::int64_t number);
  void null();
  // A generic value, members in their sorted order.
  void json_value(const nlohmann::json& json);

  // The text written so far.
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void line_break();
  void close(char bracket);

  Escaping escaping_;
  std::string out_;
  std::vector<char> open_empty_;  // per open container: nothing in it yet
  bool after_key_ = false;
};

// The whole of `value` as indented text.
std::string indented_json_text(const nlohmann::json& value);

}  // namespace talvora::json_text
