#include "updater/updater_context.h"

#include <iostream>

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
  stream << line;
  stream.flush();
}

}  // namespace talvora::updater
