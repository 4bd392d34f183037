// The 150 MB cap on the announced length and on the body as it arrives. Some
// of these move 150 MB over loopback and hold it in memory.

#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "support/loopback_server.h"
#include "support/update_fixture.h"
#include "updater/download_and_verify.h"

namespace talvora::updater {
namespace {

using testing::Exchange;
using testing::LoopbackServer;

constexpr std::size_t kBlock = 1024 * 1024;
static_assert(kUpdateSizeCap == 150 * kBlock);

// One mebibyte of varied bytes; bodies of any size repeat it.
const std::string& block() {
  static const std::string bytes = [] {
    std::string b(kBlock, '\0');
    unsigned state = 12345;
    for (char& c : b) {
      state = state * 1103515245u + 12345u;
      c = static_cast<char>(state >> 16);
    }
    return b;
  }();
  return bytes;
}

// The marker of version 1.0.1: a body whose size is a whole number of blocks
// ends with it in place of its last bytes, so that it passes as a build.
const std::string& marker() {
  static const std::string bytes = testing::version_marker("1.0.1");
  return bytes;
}

// The block that ends a body of `size` bytes.
std::string last_block(std::size_t size) {
  std::string last = block().substr(0, size % kBlock == 0 ? kBlock : size % kBlock);
  if (size % kBlock == 0) last.replace(last.size() - marker().size(), marker().size(), marker());
  return last;
}

std::string digest_of_repeated(std::size_t size) {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
  const std::string last = last_block(size);
  for (std::size_t done = 0; done < size; done += kBlock) {
    const std::string& part = done + kBlock >= size ? last : block();
    EVP_DigestUpdate(context, part.data(), part.size());
  }
  unsigned char digest[32];
  EVP_DigestFinal_ex(context, digest, nullptr);
  EVP_MD_CTX_free(context);
  return testing::hex_of(digest, sizeof digest);
}

std::string hex_size(std::size_t n) {
  char text[32];
  std::snprintf(text, sizeof text, "%zx", n);
  return text;
}

// Sends a 200 response whose body repeats block() up to `size` bytes, framed
// with Content-Length or chunked, and stops when the client goes away.
void send_repeated(const Exchange& e, std::size_t size, bool chunked) {
  if (!e.send(chunked
                  ? "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                  : "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n")) {
    return;
  }
  const std::string last = last_block(size);
  for (std::size_t sent = 0; sent < size; sent += kBlock) {
    const std::string_view part =
        sent + kBlock >= size ? std::string_view(last) : std::string_view(block());
    if (chunked && !e.send(hex_size(part.size()) + "\r\n")) return;
    if (!e.send(part)) return;
    if (chunked && !e.send("\r\n")) return;
  }
  if (chunked) e.send("0\r\n\r\n");
}

class UpdateSizeCap : public testing::UpdateFixture {
 protected:
  Result<VerifiedBuild> download(const UpdateMetadata& announcement) {
    asio::io_context io;
    std::optional<Result<VerifiedBuild>> outcome;
    auto task = [](std::shared_ptr<const UpdaterContext> shared, UpdateMetadata update,
                   std::optional<Result<VerifiedBuild>>& result) -> asio::awaitable<void> {
      result.emplace(co_await download_and_verify(std::move(shared), std::move(update)));
    };
    asio::co_spawn(io, task(make_context(), announcement, outcome), [](std::exception_ptr error) {
      if (error) std::rethrow_exception(error);
    });
    io.run();
    if (!outcome) return Error{"the download task did not end"};
    return std::move(*outcome);
  }

  UpdateMetadata announcement_of(const LoopbackServer& server, std::size_t size) const {
    UpdateMetadata a;
    a.version_available = "1.0.1";
    a.download_url = server.url("/big");
    a.sha256 = digest_of_repeated(size);
    a.signature_hex = testing::trusted_key().sign_hex(a.sha256);
    return a;
  }
};

// The body follows in part: a client that read it would fail on the short body.
TEST_F(UpdateSizeCap, AnnouncedLengthOverTheCapIsRefusedBeforeTheBody) {
  LoopbackServer server([](const Exchange& e) {
    e.send("HTTP/1.1 200 OK\r\nContent-Length: 157286401\r\n\r\n" + block());
  });
  const auto result = download(announcement_of(server, kUpdateSizeCap + 1));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Update payload exceeds maximum allowed limit (150 MB)");
}

TEST_F(UpdateSizeCap, ChunkedBodyOverTheCapIsRefusedAtTheChunkThatCrossesIt) {
  LoopbackServer server([](const Exchange& e) { send_repeated(e, kUpdateSizeCap + 1, true); });
  const auto result = download(announcement_of(server, kUpdateSizeCap + 1));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message,
            "Update binary download exceeded 150 MB safety threshold. Download aborted.");
}

TEST_F(UpdateSizeCap, BodyOfExactlyTheCapPasses) {
  for (const bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "with Content-Length");
    out_.str("");
    LoopbackServer server([&](const Exchange& e) { send_repeated(e, kUpdateSizeCap, chunked); });
    const UpdateMetadata announcement = announcement_of(server, kUpdateSizeCap);
    const auto result = download(announcement);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result.value().bytes.size(), kUpdateSizeCap);
    EXPECT_EQ(out_.str(), "[OTA UPDATER] Securely downloading update binary v1.0.1 from " +
                              announcement.download_url +
                              "\n[OTA UPDATER] SHA-256 integrity verified successfully for v1.0.1 "
                              "(157286400 bytes)\n");
  }
}

}  // namespace
}  // namespace talvora::updater
