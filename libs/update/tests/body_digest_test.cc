// The digest of a body that another thread appends to while it is hashed.

#include "updater/body_digest.h"

#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "updater/bytes.h"
#include "updater/sha256.h"

namespace talvora::updater {
namespace {

Bytes varied_bytes(std::size_t size) {
  Bytes bytes(size);
  unsigned state = 777;
  for (auto& b : bytes) {
    state = state * 1103515245u + 12345u;
    b = static_cast<unsigned char>(state >> 16);
  }
  return bytes;
}

// Appends `source` in parts of uneven size the way the HTTP client does:
// settle before the storage would move, report after each append.
void append_in_parts(BodyObserver& observe, Bytes& body, const Bytes& source, bool sized) {
  if (sized) body.reserve(source.size());
  std::size_t at = 0;
  for (std::size_t step = 1; at < source.size(); step = step * 3 % 70'001 + 1) {
    const std::size_t length = std::min(step, source.size() - at);
    if (body.size() + length > body.capacity()) {
      sized = false;
      observe.settle();
    }
    body.insert(body.end(), source.begin() + static_cast<std::ptrdiff_t>(at),
                source.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
    observe.grown(body, sized);
  }
}

TEST(BodyDigest, MatchesTheDigestOfTheWholeBody) {
  const struct {
    const char* name;
    std::size_t size;
    bool sized;
  } cases[] = {
      {"sized for the announced length", 9'000'000, true},
      {"no announced length", 3'000'000, false},
      {"empty", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes source = varied_bytes(c.size);
    Bytes body;
    BodyDigest digest;
    // Appended on another thread, as libcurl does, while the hasher reads.
    std::thread writer([&] {
      append_in_parts(digest, body, source, c.sized);
      digest.settle();
    });
    writer.join();
    EXPECT_EQ(body, source);
    EXPECT_EQ(digest.hex_digest(), sha256_hex(source));
  }
}

TEST(BodyDigest, BodyLongerThanAnnouncedIsHashedAfterTheStorageMoves) {
  const Bytes source = varied_bytes(5'000'000);
  Bytes body;
  body.reserve(2'000'000);
  BodyDigest digest;
  std::thread writer([&] {
    bool sized = true;
    for (std::size_t at = 0; at < source.size(); at += 65'536) {
      const std::size_t length = std::min<std::size_t>(65'536, source.size() - at);
      if (body.size() + length > body.capacity()) {
        sized = false;
        digest.settle();
      }
      body.insert(body.end(), source.begin() + static_cast<std::ptrdiff_t>(at),
                  source.begin() + static_cast<std::ptrdiff_t>(at + length));
      digest.grown(body, sized);
    }
    digest.settle();
  });
  writer.join();
  EXPECT_EQ(digest.hex_digest(), sha256_hex(source));
}

TEST(BodyDigest, AbandonedBodyIsNoLongerReadOnceFreed) {
  const Bytes source = varied_bytes(40'000'000);
  for (const bool destroy_only : {false, true}) {
    SCOPED_TRACE(destroy_only ? "left to the destructor" : "abandoned");
    auto digest = std::make_unique<BodyDigest>();
    {
      Bytes body;
      body.reserve(source.size());
      // All at once, so the hasher has plenty left when the body goes away.
      body.insert(body.end(), source.begin(), source.end());
      digest->grown(body, true);
      if (destroy_only) {
        digest.reset();
      } else {
        digest->abandon();
      }
    }  // the sanitizers catch a read after this point
    digest.reset();
  }
}

}  // namespace
}  // namespace talvora::updater
