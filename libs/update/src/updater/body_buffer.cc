#include "updater/body_buffer.h"

#include <new>
#include <utility>

namespace talvora::updater {

BodyBuffer::~BodyBuffer() {
  if (observe_) observe_->abandon();
}

std::optional<FetchFault> BodyBuffer::expect(std::int64_t announced) {
  if (announced > 0 && static_cast<std::uint64_t>(announced) > cap_) {
    return FetchFault::AnnouncedTooLarge;
  }
  if (announced <= 0) return std::nullopt;
  announced_ = static_cast<std::size_t>(announced);
  if (observe_ && !observe_->announced(announced_)) return FetchFault::Refused;
  // Sized once when the length is known, so the body is never copied.
  try {
    if (observe_ && !body_.empty()) observe_->settle();
    body_.reserve(static_cast<std::size_t>(announced));
    advise_large_buffer(body_.data(), body_.capacity());
    sized_ = true;
  } catch (const std::bad_alloc&) {
    return FetchFault::BodyRead;
  }
  return std::nullopt;
}

std::optional<FetchFault> BodyBuffer::append(std::span<const unsigned char> part) {
  if (body_.size() + part.size() > cap_) return FetchFault::TooLarge;
  // No exception may cross a client library's C frames.
  try {
    // A body longer than announced makes the storage move: the observer must
    // stop reading it first.
    if (body_.size() + part.size() > body_.capacity()) {
      sized_ = false;
      if (observe_) observe_->settle();
    }
    body_.insert(body_.end(), part.begin(), part.end());
    if (observe_) observe_->grown(body_, sized_);
    if (progress_) progress_(body_.size(), announced_);
  } catch (const std::bad_alloc&) {
    return FetchFault::BodyRead;
  }
  return std::nullopt;
}

Bytes BodyBuffer::take() {
  if (observe_) std::exchange(observe_, nullptr)->settle();
  return std::move(body_);
}

}  // namespace talvora::updater
