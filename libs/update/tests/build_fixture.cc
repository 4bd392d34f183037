// A build that carries the version marker but does not start as talvora: it
// writes one line on standard error and exits 1. Started under a name that
// holds "sleeps", it first waits a minute, for the tests of the deadline.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

int main(int argc, char** argv) {
  if (argc > 0 && std::strstr(argv[0], "sleeps") != nullptr) {
    std::this_thread::sleep_for(std::chrono::minutes(1));
  }
  std::fputs("build_fixture: this build does not start\n", stderr);
  return 1;
}
