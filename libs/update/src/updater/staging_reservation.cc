/*
 * Reserves disk space as soon as a download's length is known; on failure it returns false and
 * keeps the reason in `refusal_`, told apart by whether the disk is full.
 */
#include "updater/staging_reservation.h"

#include <cstdint>
#include <system_error>

#include "updater/update_files.h"

namespace talvora::updater {

bool StagingReservation::announced(std::size_t length) {
  const std::error_code error = staging_.reserve(length);
  if (!error) return true;
  // In whole megabytes (MiB, as the size cap), rounded up: never "0 MB".
  constexpr std::uint64_t kMegabyte = 1024 * 1024;
  // 1048577 bytes come out as 2; the 64-bit sum cannot wrap where size_t has 32 bits.
  const std::string megabytes = std::to_string((std::uint64_t{length} + kMegabyte - 1) / kMegabyte);
  const std::string folder = path_text(staging_.temporary().path().parent_path());
  refusal_ = std::string(kStagingFailed) +
             (is_out_of_space(error)
                  ? ": not enough free space for the " + megabytes + " MB build in " + folder
                  : ": cannot reserve space for the " + megabytes + " MB build in " + folder) +
             ": " + error.message();
  return false;
}

}  // namespace talvora::updater
