#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace talvora::updater {

// SHA-256 over bytes that arrive in parts.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void update(std::span<const unsigned char> part);
  // The digest of everything so far as 64 lower-case hexadecimal characters;
  // empty if the library failed. Ends the stream.
  std::string hex_digest();

 private:
  struct State;
  std::unique_ptr<State> state_;
  bool failed_ = false;
};

// The SHA-256 digest of `data` as 64 lower-case hexadecimal characters.
std::string sha256_hex(std::span<const unsigned char> data);

// Equal length and equal bytes, ignoring ASCII letter case.
bool same_hex_text(std::string_view a, std::string_view b);

}  // namespace talvora::updater
