#include "mcp/member_index.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>
#include <utility>
#include <vector>

namespace talvora::mcp {
namespace {

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// The bytes of a checked JSON string, decoded one at a time from where it
// stands in the line.
class NameBytes {
 public:
  explicit NameBytes(const char* at) : at_(at) {}

  // The next byte, or -1 at the closing quote.
  int next() {
    if (pending_ < count_) return bytes_[pending_++];
    const char c = *at_;
    if (c == '"') return -1;
    if (c != '\\') {
      ++at_;
      return static_cast<unsigned char>(c);
    }
    const char escaped = at_[1];
    at_ += 2;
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
      case 'u':
        return code_point();
      default:
        return static_cast<unsigned char>(escaped);  // quote, backslash or slash
    }
  }

 private:
  std::uint32_t hex4() {
    std::uint32_t unit = 0;
    for (int i = 0; i < 4; ++i) {
      unit = unit * 16 + static_cast<std::uint32_t>(hex_value(static_cast<unsigned char>(at_[i])));
    }
    at_ += 4;
    return unit;
  }

  // After "\u"; the check has made sure a high surrogate has its low one.
  int code_point() {
    std::uint32_t code = hex4();
    if (code >= 0xD800 && code < 0xDC00) {
      at_ += 2;
      code = 0x10000 + ((code - 0xD800) << 10) + (hex4() - 0xDC00);
    }
    if (code < 0x80) return static_cast<int>(code);
    if (code < 0x800) {
      bytes_[0] = static_cast<unsigned char>(0xC0 | (code >> 6));
      count_ = 2;
    } else if (code < 0x10000) {
      bytes_[0] = static_cast<unsigned char>(0xE0 | (code >> 12));
      bytes_[1] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
      count_ = 3;
    } else {
      bytes_[0] = static_cast<unsigned char>(0xF0 | (code >> 18));
      bytes_[1] = static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3F));
      bytes_[2] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
      count_ = 4;
    }
    bytes_[count_ - 1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
    pending_ = 1;
    return bytes_[0];
  }

  const char* at_;
  unsigned char bytes_[4] = {};
  int count_ = 0;
  int pending_ = 0;
};

// Positions of type Offset, sorted and merged in runs of blocks.
template <typename Offset>
class BlockedIndex final : public MemberIndex {
 public:
  BlockedIndex(std::string_view line, std::size_t block) : line_(line), block_(block) {}

  void add(std::size_t quote) override {
    batch_.push_back(static_cast<Offset>(quote));
    if (batch_.size() < block_) return;
    runs_.push_back(sorted_batch());
    // Runs at least halve from the oldest to the newest, so they hold at most
    // twice the names of the largest, and each position is merged about
    // log(count) times.
    while (runs_.size() >= 2 && 2 * runs_.back().size >= runs_[runs_.size() - 2].size) {
      merge_last_two();
    }
  }

  void take_in_order(const std::function<void(std::size_t)>& each) override {
    if (!batch_.empty()) runs_.push_back(sorted_batch());
    while (runs_.size() > 1) merge_last_two();
    if (runs_.empty()) return;
    Run run = std::move(runs_.front());
    runs_.clear();
    while (!run.blocks.empty()) {
      const Block block = std::move(run.blocks.front());
      run.blocks.pop_front();
      for (const Offset quote : block) each(quote);
    }
  }

 private:
  using Block = std::vector<Offset>;
  struct Run {
    std::deque<Block> blocks;
    std::size_t size = 0;

    void push(Offset quote, std::size_t block) {
      if (blocks.empty() || blocks.back().size() == block) {
        blocks.emplace_back();
        blocks.back().reserve(block);
      }
      blocks.back().push_back(quote);
      ++size;
    }
  };
  // Reads a run from the front, freeing each block once read.
  class Reader {
   public:
    explicit Reader(Run& run) : run_(run) {}
    bool done() const { return run_.blocks.empty(); }
    Offset peek() const { return run_.blocks.front()[next_]; }
    Offset take() {
      const Offset quote = run_.blocks.front()[next_++];
      if (next_ == run_.blocks.front().size()) {
        run_.blocks.pop_front();
        next_ = 0;
      }
      return quote;
    }

   private:
    Run& run_;
    std::size_t next_ = 0;
  };

  int compare(Offset a, Offset b) const { return compare_member_names(line_, a, b); }

  // The batch sorted by name, then position, with only the last of equal
  // names: a run of one block.
  Run sorted_batch() {
    std::sort(batch_.begin(), batch_.end(), [this](Offset a, Offset b) {
      const int order = compare(a, b);
      return order < 0 || (order == 0 && a < b);
    });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < batch_.size(); ++i) {
      if (i + 1 < batch_.size() && compare(batch_[i], batch_[i + 1]) == 0) continue;
      batch_[kept++] = batch_[i];
    }
    batch_.resize(kept);
    if (2 * kept < batch_.capacity()) batch_.shrink_to_fit();
    Run run;
    run.size = kept;
    run.blocks.push_back(std::move(batch_));
    batch_ = Block();
    return run;
  }

  // Each run holds a name once; of a name in both, the newer run's member
  // came later and is the one kept.
  void merge_last_two() {
    Run newer = std::move(runs_.back());
    runs_.pop_back();
    Run older = std::move(runs_.back());
    runs_.pop_back();
    Run out;
    Reader a(older);
    Reader b(newer);
    while (!a.done() && !b.done()) {
      const int order = compare(a.peek(), b.peek());
      if (order < 0) {
        out.push(a.take(), block_);
      } else {
        if (order == 0) a.take();
        out.push(b.take(), block_);
      }
    }
    while (!a.done()) out.push(a.take(), block_);
    while (!b.done()) out.push(b.take(), block_);
    runs_.push_back(std::move(out));
  }

  std::string_view line_;
  std::size_t block_;
  Block batch_;
  std::vector<Run> runs_;  // oldest first
};

}  // namespace

int compare_member_names(std::string_view text, std::size_t a, std::size_t b) {
  const char* x = text.data() + a + 1;
  const char* y = text.data() + b + 1;
  // Names without escapes, as nearly all are, compare byte for byte.
  while (*x == *y && *x != '"' && *x != '\\') {
    ++x;
    ++y;
  }
  if (*x != '\\' && *y != '\\') {
    if (*x == '"') return *y == '"' ? 0 : -1;
    if (*y == '"') return 1;
    return static_cast<unsigned char>(*x) < static_cast<unsigned char>(*y) ? -1 : 1;
  }
  NameBytes left(x);
  NameBytes right(y);
  for (;;) {
    const int l = left.next();
    const int r = right.next();
    if (l != r) return l < r ? -1 : 1;
    if (l < 0) return 0;
  }
}

std::unique_ptr<MemberIndex> MemberIndex::for_line(std::string_view line, std::size_t block) {
  if (line.size() <= std::numeric_limits<std::uint32_t>::max()) {
    return std::make_unique<BlockedIndex<std::uint32_t>>(line, block);
  }
  return std::make_unique<BlockedIndex<std::uint64_t>>(line, block);
}

}  // namespace talvora::mcp
