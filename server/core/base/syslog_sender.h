#pragma once
// The UDP syslog sender: each server-log line goes as one datagram, one byte per character
// (characters above 255 as '?'), without the line feed.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace kx {

// The datagram of a UTF-8 line: each code point as one byte, '?' for those above 255.
std::string DatagramBytes(std::string_view utf8_line);

class SyslogSender {
public:
  SyslogSender();
  ~SyslogSender();
  SyslogSender(const SyslogSender&) = delete;
  SyslogSender& operator=(const SyslogSender&) = delete;

  // The receiver and the IP version of the sender (0 IPv4, 1 IPv6). The name is resolved at
  // the next send, so a receiver that is unknown now is looked up again later.
  void SetTarget(std::string host, int port, int ip_version);
  // Sends one line as one datagram. Raises kx::Exception when the receiver cannot be resolved
  // or the datagram cannot be sent.
  void Send(std::string_view utf8_line);

private:
  struct Impl;
  std::mutex mutex_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kx
