#pragma once

#include <span>

#include "updater/result.h"

namespace talvora::updater {

// The platform's Ed25519 verification of a decoded key and signature whose
// scalar half is already known to be reduced. Fails with "Invalid Ed25519
// verifying key point: " or "Ed25519 cryptographic signature mismatch: " and
// the library's reason.
VoidResult check_ed25519_signature(std::span<const unsigned char, 32> public_key,
                                   std::span<const unsigned char> message,
                                   std::span<const unsigned char, 64> signature);

}  // namespace talvora::updater
