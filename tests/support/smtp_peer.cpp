/*
 * Runs a Python mail server as a child process and reads back what it received. The constructor
 * fixes the port and, for the TLS modes, makes the certificates; Start builds the command line
 * from the options and polls until the port answers. Arrived mail is counted by looking into the
 * Maildir folder, while a helper script turns it into JSON for the full contents. The process id
 * tells whether a child is running and is reset once the child has been stopped or found ended.
 */
#include "tests/support/smtp_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cctype>
#include <stdexcept>
#include <thread>

#include "tests/support/build_paths.h"
#include "tests/support/child_process.h"
#include "tests/support/server_process.h"
#include "tests/support/test_certificates.h"

namespace kx::test {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPython = "/usr/bin/python3";

std::string SupportScript(const char* name) { return (fs::path(TestSupportDir()) / name).string(); }


bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char above 127 may have.
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

std::string PeerMessage::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (SameTextIgnoringCase(key, name)) return value;
  }
  return {};
}

// mailbox_ is built from dir_, so dir_ must stay declared before it. The port is chosen once here,
// so Port() is valid before Start and stays the same after a stop and a new start.
SmtpPeer::SmtpPeer(SmtpPeerOptions options)
    : options_(std::move(options)), mailbox_(dir_ / "mailbox"), port_(FreeLoopbackPort()) {
  if (options_.tls != SmtpPeerTls::None) {
    // Only the paths are kept from pki; the files themselves lie in dir_ and last as long as it
    // does.
    const TestPki pki = MakeTestPki(dir_ / "pki");
    ca_file_ = pki.ca_certificate;
    certificate_ = pki.server_certificate;
    key_ = pki.server_key;
  }
}

SmtpPeer::~SmtpPeer() { Stop(); }

void SmtpPeer::Start() {
  // A second Start while the child is running does nothing; after Stop the server can be started
  // again.
  if (pid_ > 0) return;
  ChildOptions child;
  child.output = dir_ / "peer.log";
  child.die_with_parent = true;
  const std::string port = std::to_string(port_);
  // An account selects the support script, which takes the password from its environment, so that
  // it does not show in the process list. Without one, aiosmtpd's own command line is used.
  if (!options_.account.empty()) {
    child.argv = {kPython, SupportScript("smtp_auth_peer.py"), "--port", port, "--mailbox", mailbox_.string(),
                  "--account", options_.account};
    child.environment["KX_SMTP_PEER_PASSWORD"] = options_.password;
    if (options_.tls == SmtpPeerTls::StartTls) {
      child.argv.insert(child.argv.end(), {"--tlscert", certificate_.string(), "--tlskey", key_.string()});
    } else if (options_.tls == SmtpPeerTls::Implicit) {
      child.argv.insert(child.argv.end(), {"--smtpscert", certificate_.string(), "--smtpskey", key_.string()});
    }
  } else {
    // "-n" keeps aiosmtpd from switching to another user, which would need root rights.
    child.argv = {kPython, "-m", "aiosmtpd", "-n", "-l", "127.0.0.1:" + port};
    if (options_.max_size > 0) child.argv.insert(child.argv.end(), {"-s", std::to_string(options_.max_size)});
    if (options_.tls == SmtpPeerTls::StartTls) {
      child.argv.insert(child.argv.end(), {"--tlscert", certificate_.string(), "--tlskey", key_.string()});
    } else if (options_.tls == SmtpPeerTls::Implicit) {
      child.argv.insert(child.argv.end(), {"--smtpscert", certificate_.string(), "--smtpskey", key_.string()});
    }
    if (options_.keep_messages) {
      child.argv.insert(child.argv.end(), {"-c", "aiosmtpd.handlers.Mailbox", mailbox_.string()});
    } else {
      // The sink drops the mail, so no mailbox folder is given.
      child.argv.insert(child.argv.end(), {"-c", "aiosmtpd.handlers.Sink"});
    }
  }
  pid_ = StartChild(child);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (AcceptsOnLoopback(port_)) return;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // waitpid has reaped the child, so its pid may be reused. Clearing it keeps Stop and the
      // destructor from signalling a foreign process.
      pid_ = -1;
      throw std::runtime_error("the SMTP peer ended at start: " + ReadFileBytes(dir_ / "peer.log"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The child is still running at this point and has to be ended before the error is raised.
  Stop();
  throw std::runtime_error("the SMTP peer did not come up: " + ReadFileBytes(dir_ / "peer.log"));
}

void SmtpPeer::Stop() {
  if (pid_ <= 0) return;
  StopChild(pid_);
  pid_ = -1;
}

std::size_t SmtpPeer::MessageCount() const {
  std::error_code error;
  std::size_t count = 0;
  // A Maildir holds newly delivered messages in "new". Before that folder exists, the error_code
  // overload yields an empty range instead of throwing, and the count is 0.
  for (const auto& entry : fs::directory_iterator(mailbox_ / "new", error)) {
    if (entry.is_regular_file()) ++count;
  }
  return count;
}

bool SmtpPeer::WaitForMessages(std::size_t count, std::chrono::milliseconds wait) const {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    // Checked before the deadline, so a wait of zero still looks once, and mail that arrived
    // during the last sleep is counted.
    if (MessageCount() >= count) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::vector<PeerMessage> SmtpPeer::Messages() const {
  const fs::path output = dir_ / "messages.json";
  // The output file holds the JSON when the script succeeds and supplies the error text when it
  // fails.
  if (RunProgram({kPython, "-W", "ignore", SupportScript("smtp_peer_read.py"), mailbox_.string()}, output) != 0) {
    throw std::runtime_error("reading the mailbox failed: " + ReadFileBytes(output));
  }
  const auto json = nlohmann::json::parse(ReadFileBytes(output));
  std::vector<PeerMessage> messages;
  for (const auto& item : json) {
    PeerMessage message;
    message.mail_from = item.at("mail_from").get<std::string>();
    message.rcpt_to = item.at("rcpt_to").get<std::vector<std::string>>();
    // Each header is a pair of name and value. Keeping a list instead of a map preserves their
    // order and repeated names, which Header() needs to return the first match.
    for (const auto& header : item.at("headers")) {
      message.headers.emplace_back(header.at(0).get<std::string>(), header.at(1).get<std::string>());
    }
    message.subject = item.at("subject").get<std::string>();
    message.body = item.at("body").get<std::string>();
    messages.push_back(std::move(message));
  }
  return messages;
}

}  // namespace kx::test
