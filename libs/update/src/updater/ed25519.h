#pragma once

#include <span>
#include <string_view>

#include "updater/result.h"

namespace talvora::updater {

// Ed25519 verification (RFC 8032) of `signature_hex` over `message` with the
// 32-byte public key `public_key_hex`. A signature whose scalar is not
// reduced modulo the group order is rejected. The error says which step failed.
VoidResult verify_ed25519(std::string_view public_key_hex, std::span<const unsigned char> message,
                          std::string_view signature_hex);

}  // namespace talvora::updater
