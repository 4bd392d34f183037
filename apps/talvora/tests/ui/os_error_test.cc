/*
 * Pins the wording that describe_listen_error produces for a failed listen. System-category
 * errors, whether from std or asio, end with a kind name and the errno number, and the in-use and
 * permission cases add a hint. An error of another category shows its category name and message,
 * with no number.
 */
#include "ui/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <asio/error.hpp>

namespace talvora::ui {
namespace {

TEST(OsError, ListenFailuresSayWhatToDo) {
  struct Case {
    std::error_code error;
    std::string text;
  };
  // The expected texts hold Linux errno values and messages: EADDRINUSE must be 98 there.
  const Case cases[] = {
      {{EADDRINUSE, std::system_category()},
       "cannot listen on 127.0.0.1:7878: Address already in use (AddrInUse, os error 98); is "
       "another talvora ui running? Choose another port with -p."},
      {{EACCES, asio::error::get_system_category()},
       "cannot listen on 127.0.0.1:7878: Permission denied (PermissionDenied, os error 13); ports "
       "below 1024 need privileges. Choose another port with -p."},
      {{EADDRNOTAVAIL, std::system_category()},
       "cannot listen on 127.0.0.1:7878: Cannot assign requested address (AddrNotAvailable, os "
       "error 99)"},
      {asio::error::make_error_code(asio::error::misc_errors::eof),
       "cannot listen on 127.0.0.1:7878: asio.misc: End of file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error.message());
    EXPECT_EQ(describe_listen_error("127.0.0.1:7878", c.error), c.text);
  }
}

}  // namespace
}  // namespace talvora::ui
