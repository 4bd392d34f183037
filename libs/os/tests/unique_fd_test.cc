#include "os/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include <gtest/gtest.h>

namespace talvora::os {
namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// Both ends of a pipe: two descriptors that the test can watch close.
struct Pipe {
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    read_end = fds[0];
    write_end = fds[1];
  }
  int read_end = -1;
  int write_end = -1;
};

TEST(UniqueFd, ClosesOnceWhenDestroyedOrReset) {
  const Pipe pipe;
  {
    const UniqueFd owner(pipe.read_end);
    EXPECT_EQ(owner.get(), pipe.read_end);
    EXPECT_TRUE(owner);
  }
  EXPECT_FALSE(is_open(pipe.read_end));

  UniqueFd owner(pipe.write_end);
  owner.reset();
  EXPECT_FALSE(is_open(pipe.write_end));
  EXPECT_FALSE(owner);
  // The number may be handed out again: a second close would take another's.
  const Pipe reused;
  owner.reset();
  EXPECT_TRUE(is_open(reused.read_end));
  EXPECT_TRUE(is_open(reused.write_end));
  ::close(reused.read_end);
  ::close(reused.write_end);
}

TEST(UniqueFd, MoveHandsOverOwnership) {
  const Pipe pipe;
  UniqueFd first(pipe.read_end);
  UniqueFd second(std::move(first));
  EXPECT_FALSE(first);  // a moved-from owner holds nothing
  EXPECT_EQ(second.get(), pipe.read_end);

  UniqueFd third(pipe.write_end);
  third = std::move(second);  // closes what it held
  EXPECT_FALSE(is_open(pipe.write_end));
  EXPECT_TRUE(is_open(pipe.read_end));
  EXPECT_EQ(third.get(), pipe.read_end);

  UniqueFd& same = third;
  third = std::move(same);  // moving into itself keeps it
  EXPECT_TRUE(is_open(pipe.read_end));
}

TEST(UniqueFd, ReleaseGivesUpWithoutClosing) {
  const Pipe pipe;
  int released = -1;
  {
    UniqueFd owner(pipe.read_end);
    released = owner.release();
    EXPECT_FALSE(owner);
  }
  EXPECT_EQ(released, pipe.read_end);
  EXPECT_TRUE(is_open(released));
  ::close(pipe.read_end);
  ::close(pipe.write_end);
}

}  // namespace
}  // namespace talvora::os
