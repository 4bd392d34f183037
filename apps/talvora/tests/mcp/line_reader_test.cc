// The reader over a pipe whose writer alternates quick and slow pauses, so
// that it passes between spinning and sleeping: every line arrives, in order,
// and the end of the input still ends it.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "mcp/line_reader.h"
#include "test_pipe.h"

namespace talvora::mcp {
namespace {

using namespace std::chrono_literals;
using testing::close_fd;
using testing::open_pipe;
using testing::write_to;

TEST(LineReader, SpinningAndSleepingDeliverEveryLine) {
  int fds[2];
  ASSERT_TRUE(open_pipe(fds));
  const std::vector<std::chrono::microseconds> pauses = {0us, 50us, 20000us, 10us, 3000us, 0us};
  std::thread writer([&] {
    for (std::size_t i = 0; i < pauses.size(); ++i) {
      std::this_thread::sleep_for(pauses[i]);
      const std::string line = "line " + std::to_string(i) + "\n";
      EXPECT_EQ(write_to(fds[1], line.data(), line.size()), static_cast<long>(line.size()));
    }
    close_fd(fds[1]);
  });
  LineReader reader(fds[0], 200us);
  std::vector<std::string> lines;
  while (const auto line = reader.next_line()) lines.emplace_back(*line);
  writer.join();
  close_fd(fds[0]);
  ASSERT_EQ(lines.size(), pauses.size());
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], "line " + std::to_string(i));
}

TEST(LineReader, MissingDescriptorEndsAtOnceWhenSpinning) {
  LineReader reader(-1, 200us);
  EXPECT_FALSE(reader.next_line());
}

}  // namespace
}  // namespace talvora::mcp
