#pragma once
// A local mail server for the e-mail tests: aiosmtpd run by /usr/bin/python3 on 127.0.0.1 at a
// free port, started by the test and stopped by its process id. Plain SMTP, STARTTLS required
// (--tlscert/--tlskey) or TLS from the start (--smtpscert/--smtpskey), with a certificate the
// openssl tool makes at test time (its CA is CaFile()); with an account, AUTH is required
// (smtp_auth_peer.py on aiosmtpd's controller, the command line has no authenticator). The
// messages land in a Maildir folder that aiosmtpd creates; Messages() decodes them with Python's
// email package.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"

namespace kx::test {

enum class SmtpPeerTls { None, StartTls, Implicit };

struct SmtpPeerOptions {
  SmtpPeerTls tls = SmtpPeerTls::None;
  std::string account;   // not empty: AUTH with this account and password is required
  std::string password;  // reaches the peer through its environment
  std::size_t max_size = 0;  // not 0: larger messages are refused (SIZE)
  bool keep_messages = true;  // false: aiosmtpd's Sink handler (benchmarks)
};

struct PeerMessage {
  std::string mail_from;
  std::vector<std::string> rcpt_to;
  std::vector<std::pair<std::string, std::string>> headers;  // raw, in order
  std::string subject;  // decoded
  std::string body;     // decoded, line breaks CR LF

  // The raw value of the first header of that name (letter case ignored); "" when absent.
  std::string Header(const std::string& name) const;
};

class SmtpPeer {
public:
  // Picks the port; Start runs the server.
  explicit SmtpPeer(SmtpPeerOptions options = {});
  ~SmtpPeer();
  SmtpPeer(const SmtpPeer&) = delete;
  SmtpPeer& operator=(const SmtpPeer&) = delete;

  // Starts the server and waits until it accepts connections. Raises std::runtime_error when it
  // does not come up (its output is in the message).
  void Start();
  // Stops it by its process id (SIGTERM, then SIGKILL).
  void Stop();

  std::uint16_t Port() const { return port_; }
  // The CA that signed the server's certificate (TLS modes only).
  const std::filesystem::path& CaFile() const { return ca_file_; }
  std::size_t MessageCount() const;
  // Waits until at least count messages arrived (or wait ran out): whether they did.
  bool WaitForMessages(std::size_t count, std::chrono::milliseconds wait = std::chrono::seconds(20)) const;
  std::vector<PeerMessage> Messages() const;

private:
  SmtpPeerOptions options_;
  TempDir dir_;
  std::filesystem::path mailbox_;
  std::filesystem::path ca_file_;
  std::filesystem::path certificate_, key_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace kx::test
