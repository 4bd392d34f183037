/*
 * Keeps the record of tried versions behind a mutex and writes finished lines to a stream.
 * Standard output and error bypass their stream buffers; other streams do not.
 */
#include "updater/updater_context.h"

#include <unistd.h>

#include <iostream>

#include "text/write_all.h"

namespace talvora::updater {

void AttemptedVersions::insert(const std::string& version) {
  std::lock_guard lock(mutex_);
  versions_.insert(version);
}

bool AttemptedVersions::contains(const std::string& version) const {
  std::lock_guard lock(mutex_);
  return versions_.contains(version);
}

UpdateSite::UpdateSite() : out(&std::cout), err(&std::cerr) {}

void write_line(std::ostream& stream, std::string line) {
  line.push_back('\n');
  // Streams are told apart by address, so a test's string stream gets -1 and the buffered path.
  const int fd = &stream == &std::cout ? STDOUT_FILENO : &stream == &std::cerr ? STDERR_FILENO : -1;
  if (fd < 0) {
    stream << line;
    stream.flush();
    return;
  }
  stream.flush();  // whatever the stream holds goes first
  text::write_all(fd, line);
}

}  // namespace talvora::updater
