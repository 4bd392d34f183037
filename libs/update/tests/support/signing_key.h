#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "text/hex.h"
#include "updater/update_metadata.h"

namespace talvora::updater::testing {

// An Ed25519 key pair made for one test run.
class SigningKey {
 public:
  SigningKey();
  ~SigningKey();
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  std::string public_hex() const;  // 64 lower-case hex digits
  std::string sign_hex(std::string_view message) const;
  void write_private_pem(const std::filesystem::path& path) const;

 private:
  struct Key;  // the crypto library's own
  std::unique_ptr<Key> key_;
};

// The announcement of a build whose digest text is `sha256`, signed by `key`.
inline UpdateMetadata signed_announcement(const SigningKey& key, std::string version,
                                          std::string url, std::string sha256) {
  UpdateMetadata announcement;
  announcement.version_available = std::move(version);
  announcement.download_url = std::move(url);
  announcement.sha256 = std::move(sha256);
  announcement.signature_hex = key.sign_hex(announcement.sha256);
  return announcement;
}

// Two lower-case hexadecimal digits per byte.
inline std::string hex_of(const unsigned char* bytes, std::size_t size) {
  return text::hex_lower({bytes, size});
}

}  // namespace talvora::updater::testing
