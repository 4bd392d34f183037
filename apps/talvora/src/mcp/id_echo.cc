#include "mcp/id_echo.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "json_text/json_text.h"

namespace talvora::mcp {
namespace {

// An out-of-order object up to this size (in the text written) is rearranged
// as it closes; the scratch buffer never holds more.
constexpr std::size_t kRearrangeNow = 64 * 1024;

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// A member name as append_json_string wrote it, one byte at a time; -1 at its
// closing quote.
int next_written_name_byte(const char*& p) {
  if (*p == '"') return -1;
  if (*p != '\\') return static_cast<unsigned char>(*p++);
  const char escaped = p[1];
  p += 2;
  switch (escaped) {
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    case 'u': {
      const int code = hex_value(static_cast<unsigned char>(p[2])) * 16 +
                       hex_value(static_cast<unsigned char>(p[3]));  // always \u00xx
      p += 4;
      return code;
    }
    default:
      return static_cast<unsigned char>(escaped);  // quote or backslash
  }
}

// Byte order of the names of two members written at `a` and `b`.
bool written_name_less(const char* a, const char* b) {
  ++a;
  ++b;
  for (;;) {
    const int x = next_written_name_byte(a);
    const int y = next_written_name_byte(b);
    if (x != y) return x < y;
    if (x < 0) return false;
  }
}

}  // namespace

IdEcho::IdEcho(std::size_t room) { text_.reserve(room); }

std::string IdEcho::take() {
  if (deferred_.empty()) {
    // A short id in a long room: give the room back.
    if (text_.size() < 4096 && text_.capacity() > 2 * text_.size() + 64) text_.shrink_to_fit();
    return std::move(text_);
  }
  std::sort(deferred_.begin(), deferred_.end(),
            [](const Deferred& a, const Deferred& b) { return a.start < b.start; });
  std::string out;
  out.reserve(text_.size());
  assemble(0, text_.size(), out);
  return out;
}

void IdEcho::before_value() {
  if (frames_.empty() || !frames_.back().is_array) return;
  if (!frames_.back().empty) text_ += ',';
  frames_.back().empty = false;
}

void IdEcho::open(bool is_array) {
  before_value();
  frames_.push_back(Frame{is_array, true, true, text_.size(), members_.size()});
  text_ += is_array ? '[' : '{';
}

void IdEcho::member(std::string_view name) {
  Frame& frame = frames_.back();
  const bool first = members_.size() == frame.first_member;
  if (!first) text_ += ',';
  const std::size_t at = text_.size();
  json_text::append_json_string(text_, name);
  text_ += ':';
  if (!first && !written_name_less(text_.data() + members_.back(), text_.data() + at)) {
    frame.in_order = false;
  }
  members_.push_back(at);
}

void IdEcho::string(std::string_view text) {
  before_value();
  json_text::append_json_string(text_, text);
}

void IdEcho::number(const nlohmann::json& number) {
  before_value();
  json_text::append_compact_json(text_, number);
}

void IdEcho::literal(std::string_view literal) {
  before_value();
  text_ += literal;
}

void IdEcho::close(bool is_array) {
  const Frame& frame = frames_.back();
  if (!is_array && !frame.in_order) {
    if (text_.size() - frame.start < kRearrangeNow) {
      rearrange_now(frame);
    } else {
      const std::size_t first = deferred_members_.size();
      order_members(frame, deferred_members_);
      deferred_.push_back(
          Deferred{frame.start, text_.size() + 1, first, deferred_members_.size() - first});
      if (indices_.capacity() > kRearrangeNow) std::vector<std::size_t>().swap(indices_);
    }
  }
  members_.resize(frame.first_member);
  text_ += is_array ? ']' : '}';
  frames_.pop_back();
}

void IdEcho::order_members(const Frame& frame, std::vector<Span>& out) {
  const std::size_t first = frame.first_member;
  const std::size_t count = members_.size() - first;
  const auto name_at = [&](std::size_t i) { return text_.data() + members_[first + i]; };
  const auto end_of = [&](std::size_t i) {
    return i + 1 < count ? members_[first + i + 1] - 1 : text_.size();  // before the comma
  };
  // Equal names stay in arrival order, so the last of them is the one kept;
  // sorted in place, with no buffer beside it.
  std::vector<std::size_t>& order = indices_;
  order.resize(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (written_name_less(name_at(a), name_at(b))) return true;
    return !written_name_less(name_at(b), name_at(a)) && a < b;
  });
  for (std::size_t k = 0; k < count; ++k) {
    if (k + 1 < count && !written_name_less(name_at(order[k]), name_at(order[k + 1]))) continue;
    out.emplace_back(members_[first + order[k]], end_of(order[k]));
  }
}

void IdEcho::rearrange_now(const Frame& frame) {
  order_.clear();
  order_members(frame, order_);
  const std::size_t body = frame.start + 1;
  scratch_.assign(text_, body, text_.size() - body);
  char* to = text_.data() + body;
  for (std::size_t i = 0; i < order_.size(); ++i) {
    if (i > 0) *to++ = ',';
    const auto [begin, end] = order_[i];
    std::memcpy(to, scratch_.data() + (begin - body), end - begin);
    to += end - begin;
  }
  text_.resize(static_cast<std::size_t>(to - text_.data()));
}

// Writes text_[from, to) with the deferred objects in it rearranged, each byte
// once. Recurses once per deferred object around a member, so at most as
// deep as the nesting limit.
void IdEcho::assemble(std::size_t from, std::size_t to, std::string& out) const {
  const auto after = [&](std::size_t at) {
    return std::lower_bound(
        deferred_.begin(), deferred_.end(), at,
        [](const Deferred& object, std::size_t position) { return object.start < position; });
  };
  for (auto object = after(from); object != deferred_.end() && object->start < to;
       object = after(from)) {
    out.append(text_, from, object->start - from);
    out += '{';
    for (std::size_t i = 0; i < object->count; ++i) {
      if (i > 0) out += ',';
      const auto [begin, end] = deferred_members_[object->first + i];
      assemble(begin, end, out);
    }
    out += '}';
    from = object->end;
  }
  out.append(text_, from, to - from);
}

}  // namespace talvora::mcp
