#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "updater/http_client.h"
#include "updater/sha256.h"

namespace talvora::updater {

// SHA-256 of a download's body while it arrives. When the body's storage is
// sized for the whole announced length, the bytes are hashed on a thread of
// their own up to the length received so far, so that receiving and hashing
// use two cores; otherwise each part is hashed as it is appended.
class BodyDigest final : public BodyObserver {
 public:
  BodyDigest() = default;
  BodyDigest(const BodyDigest&) = delete;
  BodyDigest& operator=(const BodyDigest&) = delete;
  ~BodyDigest() override;

  void grown(std::span<const unsigned char> body, bool sized) override;
  void settle() override;
  void abandon() override;

  // The digest of every byte reported, as 64 lower-case hexadecimal
  // characters; empty if the library failed. Call once, after `settle`.
  std::string hex_digest();

 private:
  enum class Order { KeepUp, Finish, Stop };

  void keep_up();  // the hasher thread's loop
  void join(Order order);

  Sha256Stream stream_;  // the hasher thread's while it runs
  bool inline_only_ = false;

  // Guarded by mutex_ while the hasher thread runs.
  std::mutex mutex_;
  std::condition_variable more_;
  const unsigned char* data_ = nullptr;
  std::size_t received_ = 0;
  std::size_t hashed_ = 0;
  bool waiting_ = false;  // the hasher sleeps until more arrives
  Order order_ = Order::KeepUp;
  std::thread hasher_;
};

}  // namespace talvora::updater
