/*
 * Appends indented JSON to one string as the calls arrive. Two pieces of state decide what goes
 * between the parts: open_empty_ holds a flag for each open container, so its size is the nesting
 * level, and after_key_ says that a key waits for its value. Keys, values and opening brackets
 * pass through before_value, which places commas and line breaks. The caller must pair each begin
 * with its end and give a key before each value in an object.
 */
#include "json_text/indented_json_writer.h"

namespace talvora::json_text {

void IndentedJsonWriter::line_break() {
  // A line feed and the indentation of the current level, in one append.
  static constexpr std::string_view kBreaks[] = {
      "\n                                ",
      "\\n                                ",
  };
  const std::string_view feed = kBreaks[escaping_ == Escaping::Twice ? 1 : 0];
  const std::size_t feed_size = escaping_ == Escaping::Twice ? 2 : 1;
  const std::size_t indent = 2 * open_empty_.size();
  // With three containers open and Escaping::Twice, feed_size is 2 and indent is 6, so eight
  // characters are copied. Levels too deep for the constant take the second branch.
  if (feed_size + indent <= feed.size()) {
    out_.append(feed.data(), feed_size + indent);
  } else {
    out_.append(feed.data(), feed_size);
    out_.append(indent, ' ');
  }
}

void IndentedJsonWriter::before_value() {
  // A value stays on the line of its key. Clearing the flag lets the next key get its comma and
  // line break.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (open_empty_.empty()) return;
  if (!open_empty_.back()) out_ += ',';
  open_empty_.back() = false;
  line_break();
}

void IndentedJsonWriter::close(char bracket) {
  // Needs an open container. The level is popped before the line break, so that the bracket lines
  // up with the line that opened it.
  const bool was_empty = open_empty_.back();
  open_empty_.pop_back();
  if (!was_empty) line_break();
  out_ += bracket;
}

void IndentedJsonWriter::begin_object() {
  before_value();
  out_ += '{';
  open_empty_.push_back(true);
}

void IndentedJsonWriter::end_object() { close('}'); }

void IndentedJsonWriter::begin_array() {
  before_value();
  out_ += '[';
  open_empty_.push_back(true);
}

void IndentedJsonWriter::end_array() { close(']'); }

void IndentedJsonWriter::key(std::string_view name) {
  before_value();
  append_json_string(out_, name, escaping_);
  out_ += ": ";
  after_key_ = true;
}

void IndentedJsonWriter::plain_key(std::string_view name) {
  before_value();
  const std::string_view quote = escaping_ == Escaping::Twice ? "\\\"" : "\"";
  out_ += quote;
  out_ += name;
  out_ += quote;
  out_ += ": ";
  after_key_ = true;
}

void IndentedJsonWriter::value(std::string_view text) {
  before_value();
  append_json_string(out_, text, escaping_);
}

void IndentedJsonWriter::value(std::uint64_t number) {
  before_value();
  append_integer(out_, number);
}

void IndentedJsonWriter::value(std::int64_t number) {
  before_value();
  append_integer(out_, number);
}

void IndentedJsonWriter::null() {
  before_value();
  out_ += "null";
}

void IndentedJsonWriter::json_value(const nlohmann::json& json) {
  if (json.is_object() || json.is_array()) {
    const bool is_object = json.is_object();
    is_object ? begin_object() : begin_array();
    for (auto it = json.begin(); it != json.end(); ++it) {
      if (is_object) key(it.key());
      json_value(*it);
    }
    is_object ? end_object() : end_array();
  } else if (json.is_string()) {
    value(json.get_ref<const std::string&>());
  } else {
    before_value();
    append_compact_json(out_, json);  // numbers and literals: plain ASCII
  }
}

std::string indented_json_text(const nlohmann::json& value) {
  IndentedJsonWriter writer;
  writer.json_value(value);
  return writer.take();
}

}  // namespace talvora::json_text
