#include "updater/body_digest.h"

#include <algorithm>
#include <system_error>

namespace talvora::updater {
namespace {

// The hasher takes the bytes in pieces of this size, so that an abandoned
// transfer stops it soon.
constexpr std::size_t kPiece = 1024 * 1024;

}  // namespace

BodyDigest::~BodyDigest() { abandon(); }

void BodyDigest::grown(std::span<const unsigned char> body, bool sized) {
  if (hasher_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      data_ = body.data();
      received_ = body.size();
    }
    more_.notify_one();
    return;
  }
  if (sized && !inline_only_) {
    data_ = body.data();
    received_ = body.size();
    try {
      hasher_ = std::thread([this] { keep_up(); });
      return;
    } catch (const std::system_error&) {
      inline_only_ = true;  // no thread to be had: hash here
    }
  }
  stream_.update(body.subspan(hashed_));
  hashed_ = body.size();
}

void BodyDigest::keep_up() {
  std::unique_lock lock(mutex_);
  for (;;) {
    more_.wait(lock, [this] { return order_ != Order::kKeepUp || received_ > hashed_; });
    if (order_ == Order::kStop || (order_ == Order::kFinish && received_ == hashed_)) return;
    const std::size_t end = std::min(received_, hashed_ + kPiece);
    const unsigned char* data = data_;
    lock.unlock();
    stream_.update({data + hashed_, end - hashed_});
    hashed_ = end;
    lock.lock();
  }
}

void BodyDigest::join(Order order) {
  if (!hasher_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    order_ = order;
  }
  more_.notify_one();
  hasher_.join();
  // Whatever follows is hashed here: the storage may move from now on.
  inline_only_ = true;
}

void BodyDigest::settle() { join(Order::kFinish); }

void BodyDigest::abandon() { join(Order::kStop); }

std::string BodyDigest::hex_digest() {
  settle();
  return stream_.hex_digest();
}

}  // namespace talvora::updater
