#include "mcp/id_echo.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "json_text/json_text.h"

namespace talvora::mcp {

IdEcho::IdEcho(const JsonScanner& scanner, std::size_t room) : IdEcho(scanner, room, Limits{}) {}

IdEcho::IdEcho(const JsonScanner& scanner, std::size_t room, Limits limits)
    : scanner_(&scanner), limits_(limits) {
  text_.reserve(room);
}

std::string IdEcho::take() {
  // A short id in a long room: give the room back.
  if (text_.size() < 4096 && text_.capacity() > 2 * text_.size() + 64) text_.shrink_to_fit();
  return std::move(text_);
}

void IdEcho::before_value() {
  if (frames_.empty() || !frames_.back().is_array) return;
  if (!frames_.back().empty) text_ += ',';
  frames_.back().empty = false;
}

void IdEcho::defer_outermost() {
  // Drop its text and wait for its end; what is open inside it is skipped.
  for (std::size_t i = outermost_ + 1; i < frames_.size(); ++i) {
    skipped_.push_back(frames_[i].in_line);
  }
  frames_.resize(outermost_ + 1);
  members_.resize(frames_.back().first_member);
  text_.resize(frames_.back().start);
  deferred_ = true;
  defer_at_ = kNone;
}

void IdEcho::open(bool is_array) {
  const std::size_t in_line = here() - 1;  // the scanner has stepped over it
  if (deferred_) {
    skipped_.push_back(in_line);
    return;
  }
  before_value();
  Frame frame;
  frame.is_array = is_array;
  frame.start = text_.size();
  frame.in_line = in_line;
  frame.first_member = members_.size();
  if (!is_array && outermost_ == kNone) {
    outermost_ = frames_.size();
    defer_at_ = frame.start + limits_.write_as_read_below;
  }
  frames_.push_back(frame);
  text_ += is_array ? '[' : '{';
  grew();
}

void IdEcho::member(std::string_view name) {
  if (deferred_) return;
  Frame& frame = frames_.back();
  if (!frame.empty) text_ += ',';
  const std::size_t at = text_.size();
  json_text::append_json_string(text_, name);
  text_ += ':';
  if (!frame.empty && frame.in_order && compare_member_names(text_, members_.back(), at) >= 0) {
    frame.in_order = false;
  }
  frame.empty = false;
  members_.push_back(at);
  grew();
}

void IdEcho::string(std::string_view text) {
  if (deferred_) return;
  before_value();
  json_text::append_json_string(text_, text);
  grew();
}

void IdEcho::number(const nlohmann::json& number) {
  if (deferred_) return;
  before_value();
  json_text::append_compact_json(text_, number);
  grew();
}

void IdEcho::literal(std::string_view literal) {
  if (deferred_) return;
  before_value();
  text_ += literal;
  grew();
}

void IdEcho::close(bool is_array) {
  if (deferred_ && !skipped_.empty()) {
    closed_in_line(skipped_.back());
    skipped_.pop_back();
    return;
  }
  const Frame& frame = frames_.back();
  closed_in_line(frame.in_line);
  if (deferred_) {
    deferred_ = false;
    std::sort(containers_.begin(), containers_.end());
    LineEcho(scanner_->text(), containers_, text_, limits_.index_block).value(frame.in_line);
    containers_.clear();
  } else {
    if (!is_array && !frame.in_order) rearrange_now(frame);
    members_.resize(frame.first_member);
    text_ += is_array ? ']' : '}';
  }
  if (outermost_ == frames_.size() - 1) {
    outermost_ = kNone;
    defer_at_ = kNone;
  }
  frames_.pop_back();
  grew();
}

// Notes a large container that closes now, which a deferred object may hold.
void IdEcho::closed_in_line(std::size_t open) {
  if (here() - open >= limits_.write_as_read_below) containers_.emplace_back(open, here());
}

// Rearranges the members of the object closing now through the scratch
// buffer. Its text is smaller than the scratch size: a larger one is, or is
// inside, an outermost object written from the line.
void IdEcho::rearrange_now(const Frame& frame) {
  const std::size_t first = frame.first_member;
  const std::size_t count = members_.size() - first;
  const auto compare = [&](std::size_t a, std::size_t b) {
    return compare_member_names(text_, members_[first + a], members_[first + b]);
  };
  const auto end_of = [&](std::size_t i) {
    return i + 1 < count ? members_[first + i + 1] - 1 : text_.size();  // before the comma
  };
  // Equal names stay in arrival order, so the last of them is the one kept.
  order_.resize(count);
  for (std::size_t i = 0; i < count; ++i) order_[i] = i;
  std::sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) {
    const int order = compare(a, b);
    return order < 0 || (order == 0 && a < b);
  });
  std::size_t kept = 0;
  for (std::size_t k = 0; k < count; ++k) {
    if (k + 1 < count && compare(order_[k], order_[k + 1]) == 0) continue;
    order_[kept++] = order_[k];
  }
  const std::size_t body = frame.start + 1;
  scratch_.assign(text_, body, text_.size() - body);
  char* to = text_.data() + body;
  for (std::size_t k = 0; k < kept; ++k) {
    if (k > 0) *to++ = ',';
    const std::size_t begin = members_[first + order_[k]];
    const std::size_t end = end_of(order_[k]);
    std::memcpy(to, scratch_.data() + (begin - body), end - begin);
    to += end - begin;
  }
  text_.resize(static_cast<std::size_t>(to - text_.data()));
}

}  // namespace talvora::mcp
