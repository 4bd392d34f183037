#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "updater/result.h"

namespace talvora::updater {

// One update announcement. The field names are its JSON member names.
struct UpdateMetadata {
  std::string version_available;             // e.g. 1.2.0 or v1.2.0
  std::string download_url;                  // where the new executable lies
  std::string sha256;                        // hex digest of the build; the signed message
  bool mandatory = false;                    // carried along, never consulted
  std::optional<std::string> signature_hex;  // Ed25519 over the bytes of `sha256`
};

// Decodes one announcement from JSON text: one object and nothing after it,
// no member given twice ("duplicate field `sha256`"). The first three members
// are required ("missing field `sha256`"); `mandatory` and `signature_hex` may
// be missing, and a null `signature_hex` means unsigned.
Result<UpdateMetadata> decode_update_metadata(std::string_view json_text);

}  // namespace talvora::updater
