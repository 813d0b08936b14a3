/*
 * Checks the status text and the sending, with a datagram socket in a temporary folder playing the
 * service manager's part.
 */
#include "platform/service_notify.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "tests/support/temp_dir.h"

namespace kx {
namespace {

TEST(ServiceNotify, StatusIsOneLine) {
  EXPECT_EQ(ServiceStatus("Failed attempt to start server.\nport in use"),
            "STATUS=Failed attempt to start server. port in use");
}

TEST(ServiceNotify, SendsToTheSocketTheManagerNamesAndNothingWithoutOne) {
  test::TempDir dir;
  const std::string path = (dir.Path() / "notify").string();
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address was zeroed and the copy stops one byte short, so the path stays terminated.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  ::unsetenv("NOTIFY_SOCKET");
  EXPECT_FALSE(NotifyServiceManager("READY=1"));
  ::setenv("NOTIFY_SOCKET", path.c_str(), 1);
  EXPECT_TRUE(NotifyServiceManager("READY=1\nSTATUS=Ready"));
  ::unsetenv("NOTIFY_SOCKET");

  pollfd p{fd, POLLIN, 0};
  // Waiting at most five seconds turns a lost message into a failure instead of a hang in recv.
  ASSERT_EQ(::poll(&p, 1, 5000), 1);
  char buffer[256];
  const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
  ASSERT_GT(n, 0);
  // Datagrams arrive in order, so finding the second message first also proves that the call
  // without NOTIFY_SOCKET sent nothing.
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), "READY=1\nSTATUS=Ready");
  ::close(fd);
}

}  // namespace
}  // namespace kx
