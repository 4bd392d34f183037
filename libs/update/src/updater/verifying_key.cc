/*
 * Holds the key text fixed at build time in one string, made on the first call.
 */
#include "updater/verifying_key.h"

#ifndef TALVORA_UPDATE_PUBLIC_KEY
#error "TALVORA_UPDATE_PUBLIC_KEY must be defined by the build"
#endif

namespace talvora::updater {

const std::string& builtin_update_verifying_key() {
  static const std::string key = TALVORA_UPDATE_PUBLIC_KEY;
  return key;
}

}  // namespace talvora::updater
