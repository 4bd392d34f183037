#include "updater/body_digest.h"

#include <algorithm>
#include <system_error>

namespace talvora::updater {
namespace {

// The hasher takes the bytes in pieces of this size, so that an abandoned
// transfer stops it soon. Once it has caught up, it sleeps until as much
// again has arrived: waking it for every small part would cost more in
// switches than the hash saves.
constexpr std::size_t kPiece = 1024 * 1024;

}  // namespace

BodyDigest::~BodyDigest() { abandon(); }

void BodyDigest::grown(std::span<const unsigned char> body, bool sized) {
  if (hasher_.joinable()) {
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      data_ = body.data();
      received_ = body.size();
      wake = waiting_ && received_ - hashed_ >= kPiece;
    }
    if (wake) more_.notify_one();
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
    if (order_ == Order::Stop) return;
    const std::size_t available = received_ - hashed_;
    if (available >= kPiece || (order_ == Order::Finish && available > 0)) {
      const unsigned char* data = data_;
      const std::size_t begin = hashed_;
      const std::size_t end = begin + std::min(available, kPiece);
      lock.unlock();
      stream_.update({data + begin, end - begin});
      lock.lock();
      hashed_ = end;
    } else if (order_ == Order::Finish) {
      return;
    } else {
      waiting_ = true;
      more_.wait(lock);
      waiting_ = false;
    }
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

void BodyDigest::settle() { join(Order::Finish); }

void BodyDigest::abandon() { join(Order::Stop); }

std::string BodyDigest::hex_digest() {
  settle();
  return stream_.hex_digest();
}

}  // namespace talvora::updater
