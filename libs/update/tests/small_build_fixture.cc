// A small build that starts as talvora does: it carries the version marker and
// answers with a "talvora " line. Loops of many updates install it, so that
// each update does not download and write a whole talvora (tens of megabytes
// in the sanitizer build).

#include <cstdio>

int main() {
  std::puts("talvora (a small stand-in build)");
  return 0;
}
