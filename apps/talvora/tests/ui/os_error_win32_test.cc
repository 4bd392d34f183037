/*
 * Checks how Windows error codes are treated by the two functions that interpret them:
 * describe_listen_error, which words a failed listen, and accept_retry_for, which decides whether
 * accepting goes on. Both tests wrap plain integer codes in asio's system category.
 */
#include <winsock2.h>

#include <gtest/gtest.h>

#include <asio/error.hpp>

#include "ui/hud_server.h"
#include "ui/os_error.h"

// Windows' codes: WSA codes from sockets, Win32 codes from AcceptEx.

namespace talvora::ui {
namespace {

TEST(OsErrorWindows, ListenFailuresSayWhatToDo) {
  struct Case {
    int code;
    std::string text;
  };
  const Case cases[] = {
      {WSAEADDRINUSE,
       "cannot listen on 127.0.0.1:7878: Only one usage of each socket address "
       "(protocol/network address/port) is normally permitted. (AddrInUse, os error 10048); is "
       "another talvora ui running? Choose another port with -p."},
      // The system's own text, whatever it is, then the kind and the hint.
      {WSAEACCES,
       " (PermissionDenied, os error 10013); ports below 1024 need privileges. Choose another "
       "port with -p."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const std::error_code error(c.code, asio::error::get_system_category());
    const std::string text = describe_listen_error("127.0.0.1:7878", error);
    // A leading space marks an expectation that is only the end of the message. The WSAEACCES row
    // then needs the right address prefix and the right kind and hint, while the system's text
    // between them may vary.
    if (c.text.starts_with(" ")) {
      EXPECT_TRUE(text.starts_with("cannot listen on 127.0.0.1:7878: ")) << text;
      EXPECT_TRUE(text.ends_with(c.text)) << text;
    } else {
      EXPECT_EQ(text, c.text);
    }
  }
}

// Failures tied to one connection retry at once, shortages of sockets or buffers retry after a
// pause, and errors about the listening socket itself stop the retries.
TEST(OsErrorWindows, AcceptFailuresOfOneConnectionDoNotEndTheServer) {
  struct Case {
    int code;
    AcceptRetry retry;
  };
  const Case cases[] = {
      {WSAECONNRESET, AcceptRetry::Now},       {ERROR_NETNAME_DELETED, AcceptRetry::Now},
      {ERROR_UNEXP_NET_ERR, AcceptRetry::Now}, {WSAEMFILE, AcceptRetry::AfterPause},
      {WSAENOBUFS, AcceptRetry::AfterPause},   {WSAENOTSOCK, AcceptRetry::Never},
      {WSAEINVAL, AcceptRetry::Never},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(accept_retry_for(std::error_code(c.code, asio::error::get_system_category())),
              c.retry);
  }
}

}  // namespace
}  // namespace talvora::ui
