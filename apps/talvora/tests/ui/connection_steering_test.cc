/*
 * Checks the steering in three steps: the policy on bare counts, the kernel program on real
 * loopback sockets, and the class that joins the two. The socket tests use a pair of listeners
 * sharing one port and ask which of them takes a connection opened on a given processor. Position
 * matters throughout: an entry of the processor list goes with the socket and the loop of the same
 * index. Threads are bound only inside short-lived helpers, so the test runner's own affinity
 * stays as it was.
 */
#include "ui/connection_steering.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace talvora::ui {
namespace {

using Change = SteeringPolicy::Change;

// Feeds one window of wake-ups that took `accepted[i % size]` connections;
// returns the change reported when it filled, and checks that none came before.
Change feed_window(SteeringPolicy& policy, const std::vector<std::size_t>& accepted,
                   bool steering) {
  for (std::size_t i = 0; i + 1 < SteeringPolicy::kWindow; ++i) {
    EXPECT_EQ(policy.record(accepted[i % accepted.size()], steering), Change::None) << i;
  }
  // Continues the same cycle, so the window's mean equals the pattern's mean whenever kWindow is a
  // multiple of the pattern length.
  return policy.record(accepted[(SteeringPolicy::kWindow - 1) % accepted.size()], steering);
}

// The rows fence in both edges: while steering, a mean of 1.5 stays and 2.0 spreads; while
// spreading, 1.125 steers and 1.5 stays. Without that gap a load near a single edge would flip the
// mode window after window.
TEST(SteeringPolicy, DecidesOncePerWindowWithAGapBetweenTheEdges) {
  const struct {
    bool steering;
    std::vector<std::size_t> accepted;
    Change expected;
  } cases[] = {
      {true, {1}, Change::None},                         // keeping up: stay
      {true, {1, 2}, Change::None},                      // 1.5: inside the gap
      {true, {2}, Change::Spread},                       // queuing
      {true, {1, 1, 1, 5}, Change::Spread},              // 2.0 on average
      {false, {1}, Change::Steer},                       // quiet again
      {false, {1, 1, 1, 1, 1, 1, 1, 2}, Change::Steer},  // 1.125
      {false, {1, 2}, Change::None},                     // inside the gap
      {false, {4}, Change::None},                        // still busy
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "steering " << c.steering << ", first "
                                      << c.accepted.front() << ", " << c.accepted.size());
    SteeringPolicy policy;
    // The second window reuses the same policy object. If sums carried over from a first window of
    // {1}, the mean would come out as 1.25 instead of 1.5.
    EXPECT_EQ(feed_window(policy, c.accepted, c.steering), c.expected);
    // Each window is judged on its own.
    EXPECT_EQ(feed_window(policy, {1, 2}, c.steering), Change::None);
  }
}

// Lists the processors in ascending order, so results can be compared as plain vectors. A failed
// query gives an empty list.
std::vector<int> affinity_of_this_thread() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (::pthread_getaffinity_np(::pthread_self(), sizeof set, &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(static_cast<std::size_t>(cpu), &set)) cpus.push_back(cpu);
  }
  return cpus;
}

// A listening socket on 127.0.0.1:port (0: any), sharing the port if asked.
int listening_socket(std::uint16_t port, bool share) {
  // Non-blocking, because taker_of_connection_from calls accept on both sockets although at most
  // one of them has a connection waiting.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  const int on = 1;
  // Must come before bind, and on every socket of the group; otherwise the second bind to the port
  // fails as already in use.
  if (share) ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 128) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Needed after binding to port 0, when only the kernel knows which port it chose.
std::uint16_t port_of(int fd) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

// Two listening sockets sharing one port, in this order in their group.
struct Group {
  Group() {
    first = listening_socket(0, true);
    // A failure of the first socket leaves the second at -1 too, so the tests need to check only
    // `second`.
    second = first < 0 ? -1 : listening_socket(port_of(first), true);
  }
  ~Group() {
    for (const int fd : {first, second}) {
      if (fd >= 0) ::close(fd);
    }
  }
  // Which socket takes a connection made from `cpu`: 0, 1, or -1 if neither.
  int taker_of_connection_from(int cpu) const {
    int client = -1;
    // The client gets a thread of its own because binding changes the calling thread, and one
    // caller goes on to check its own affinity. On loopback the handshake is handled on the
    // processor that sent it, which is what ties the connection to `cpu`.
    std::thread([&] {
      if (!bind_current_thread({cpu})) return;
      client = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(port_of(first));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }).join();
    // The handshake may still be finishing when connect returns.
    pollfd both[] = {{first, POLLIN, 0}, {second, POLLIN, 0}};
    ::poll(both, 2, 2000);
    int taker = -1;
    for (int i = 0; i < 2 && taker < 0; ++i) {
      // The accepted connection is closed at once, so the queues are empty again for the next
      // round.
      const int accepted = ::accept(both[i].fd, nullptr, nullptr);
      if (accepted >= 0) {
        taker = i;
        ::close(accepted);
      }
    }
    if (client >= 0) ::close(client);
    return taker;
  }
  int first = -1;
  int second = -1;
};

std::vector<int> two_cpus() {
  std::vector<int> cpus = usable_cpus();
  if (cpus.size() > 2) cpus.resize(2);
  return cpus;
}

// The order of `cpus` is the order of the sockets: cpus[0] leads to socket 0 and cpus[1] to socket
// 1. The program is set through the first socket only, yet it decides for both.
TEST(SteeringProgram, GivesEachConnectionToTheSocketOfTheClientsProcessor) {
  const std::vector<int> cpus = two_cpus();
  if (cpus.size() < 2) GTEST_SKIP() << "needs two processors";
  const Group group;
  ASSERT_GE(group.second, 0);
  ASSERT_TRUE(set_group_program(group.first, steering_program(cpus)));
  for (int round = 0; round < 20; ++round) {
    EXPECT_EQ(group.taker_of_connection_from(cpus[0]), 0);
    EXPECT_EQ(group.taker_of_connection_from(cpus[1]), 1);
  }
  // Without the program the kernel spreads them by hash again: both take some.
  ASSERT_TRUE(set_group_program(group.first, {}));
  std::set<int> takers;
  // Each connection has a new source port and so a new hash. With an even spread, all 64 landing
  // on one socket has a chance of about 1 in 2^63.
  for (int round = 0; round < 64; ++round) takers.insert(group.taker_of_connection_from(cpus[0]));
  EXPECT_EQ(takers, (std::set<int>{0, 1}));
}

TEST(ConnectionSteering, SpreadsWhenLoopsFallBehindAndSteersWhenQuietAgain) {
  const std::vector<int> cpus = two_cpus();
  if (cpus.size() < 2) GTEST_SKIP() << "needs two processors";
  const Group group;
  ASSERT_GE(group.second, 0);
  ConnectionSteering steering(group.first, cpus);
  EXPECT_TRUE(steering.steering());
  const std::vector<int> all = usable_cpus();
  // Loop 1's own thread: bound to its processor while steering, free while spreading.
  std::thread([&] {
    // A wake-up that took no connection is enough to bind the calling thread to its loop's
    // processor.
    steering.record_wakeup(1, 0);
    EXPECT_EQ(affinity_of_this_thread(), std::vector<int>{cpus[1]});
    EXPECT_EQ(group.taker_of_connection_from(cpus[0]), 0);

    // A mean of 3 lies above the spreading edge. Only loop 1 reports here, but the change covers
    // the whole group and unbinds this thread.
    for (std::size_t i = 0; i < SteeringPolicy::kWindow; ++i) steering.record_wakeup(1, 3);
    EXPECT_FALSE(steering.steering());
    EXPECT_EQ(affinity_of_this_thread(), all);
    std::set<int> takers;
    for (int round = 0; round < 64; ++round) {
      takers.insert(group.taker_of_connection_from(cpus[0]));
    }
    EXPECT_EQ(takers, (std::set<int>{0, 1}));

    // A mean of 1 lies below the steering edge, so the group program and the thread's binding both
    // come back.
    for (std::size_t i = 0; i < SteeringPolicy::kWindow; ++i) steering.record_wakeup(1, 1);
    EXPECT_TRUE(steering.steering());
    EXPECT_EQ(affinity_of_this_thread(), std::vector<int>{cpus[1]});
    EXPECT_EQ(group.taker_of_connection_from(cpus[1]), 1);
  }).join();
}

TEST(ConnectionSteering, WithoutAPortSharingGroupNothingIsSteeredOrBound) {
  const std::vector<int> cpus = two_cpus();
  if (cpus.size() < 2) GTEST_SKIP() << "needs two processors";
  const int alone = listening_socket(0, false);
  ASSERT_GE(alone, 0);
  ConnectionSteering steering(alone, cpus);
  EXPECT_FALSE(steering.steering());
  std::thread([&] {
    const std::vector<int> before = affinity_of_this_thread();
    steering.record_wakeup(0, 0);
    // A full window with a mean of 1 would turn steering on in a shared group. Here it must change
    // neither the mode nor the thread's affinity.
    for (std::size_t i = 0; i < SteeringPolicy::kWindow; ++i) steering.record_wakeup(0, 1);
    EXPECT_FALSE(steering.steering());
    EXPECT_EQ(affinity_of_this_thread(), before);
  }).join();
  ::close(alone);
}

}  // namespace
}  // namespace talvora::ui
