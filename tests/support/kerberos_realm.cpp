/*
 * Sets up a private realm with the MIT Kerberos command line tools and then acts as a client of it
 * through libkrb5. The constructor writes the configuration, points the process environment at it,
 * creates the database and waits until the KDC accepts connections. Principals are added
 * afterwards by kadmin.local, which works on the database directly rather than through the KDC.
 * Signing in and out use the default credential cache that the exported variables select, and the
 * log methods read back what the KDC wrote about the requests it received.
 */
#include "tests/support/kerberos_realm.h"

#include <arpa/inet.h>
#include <krb5/krb5.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/server_process.h"

namespace kx::test {

namespace {

constexpr const char* kKdb5Util = "/usr/sbin/kdb5_util";
constexpr const char* kKadminLocal = "/usr/sbin/kadmin.local";
constexpr const char* kKrb5Kdc = "/usr/sbin/krb5kdc";

}  // namespace

// The port is chosen first because both configuration files name it: kdc.conf for the KDC to
// listen on, krb5.conf for clients to connect to.
KerberosRealm::KerberosRealm(std::string realm) : realm_(std::move(realm)) {
  const std::string folder = dir_.Path().string();
  port_ = FreeLoopbackPort();
  const std::string port = std::to_string(port_);
  // TCP only, on loopback only: the KDC answers no one else.
  WriteFileBytes(dir_ / "kdc.conf", "[kdcdefaults]\n"
                                    " kdc_listen = \"\"\n"
                                    " kdc_tcp_listen = 127.0.0.1:" +
                                        port +
                                        "\n"
                                        "[realms]\n " +
                                        realm_ +
                                        " = {\n"
                                        "  database_name = " +
                                        folder +
                                        "/principal\n"
                                        "  key_stash_file = " +
                                        folder +
                                        "/stash\n"
                                        "  acl_file = " +
                                        folder +
                                        "/kadm5.acl\n"
                                        "  default_principal_flags = +preauth\n"
                                        " }\n"
                                        "[logging]\n kdc = FILE:" +
                                        folder + "/kdc.log\n admin_server = FILE:" + folder +
                                        "/kadmin.log\n"
                                        " default = FILE:" +
                                        folder + "/krb5.log\n");
  // The DNS lookups are off so that the realm and its KDC come from this file alone. The
  // preference limit of 1 makes the library try TCP first for practically every message, which
  // matters because the KDC has no UDP listener.
  WriteFileBytes(dir_ / "krb5.conf", "[libdefaults]\n"
                                     " default_realm = " +
                                         realm_ +
                                         "\n"
                                         " dns_lookup_kdc = false\n dns_lookup_realm = false\n"
                                         " dns_canonicalize_hostname = false\n rdns = false\n"
                                         " udp_preference_limit = 1\n"
                                         "[realms]\n " +
                                         realm_ + " = {\n  kdc = 127.0.0.1:" + port + "\n }\n");
  WriteFileBytes(dir_ / "kadm5.acl", "");
  environment_ = {{"KRB5_CONFIG", folder + "/krb5.conf"},
                  {"KRB5_KDC_PROFILE", folder + "/kdc.conf"},
                  {"KRB5CCNAME", "MEMORY:kxtest"},
                  {"KRB5RCACHENAME", "file2:" + folder + "/replay.rcache2"}};
  // Must run before the first tool starts, since the tools find the realm through these variables.
  // A value that was already set is copied before it is overwritten; a variable missing from
  // previous_ was not set, and the destructor relies on that difference.
  for (const auto& [name, value] : environment_) {
    if (const char* old = std::getenv(name.c_str())) previous_[name] = old;
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  // The KDC needs an existing database, so this comes before its start. The -s option stashes the
  // master key in a file, so that later programs can open the database without asking for the
  // password.
  Run({kKdb5Util, "create", "-s", "-r", realm_, "-P", "kx-test-master-key", "-W"});
  // With -n the KDC stays in the foreground instead of forking into the background, so the process
  // id kept here is the one to stop later.
  kdc_pid_ = StartChild({{kKrb5Kdc, "-n", "-r", realm_}, {}, {}, dir_ / "krb5kdc.out", true});
  // Polls every 10 ms for at most 30 seconds. The steady clock keeps the limit right even if the
  // system time is changed meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!AcceptsOnLoopback(port_)) {
    if (std::chrono::steady_clock::now() > deadline) {
      // The destructor does not run for an object whose constructor throws, so the KDC has to be
      // stopped here.
      StopChild(kdc_pid_);
      kdc_pid_ = -1;
      throw std::runtime_error("krb5kdc did not listen: " + ReadFileBytes(dir_ / "krb5kdc.out"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The KDC is stopped in the body, while dir_ still exists; members are destroyed only after the
// body ends.
KerberosRealm::~KerberosRealm() {
  if (kdc_pid_ > 0) StopChild(kdc_pid_);
  for (const auto& [name, value] : environment_) {
    const auto old = previous_.find(name);
    if (old != previous_.end()) {
      ::setenv(name.c_str(), old->second.c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

// Each run uses the same output file, which is read back only on failure. The error names the
// program but not its arguments, as a query can contain a password.
void KerberosRealm::Run(const std::vector<std::string>& argv) {
  const auto output = dir_ / "tool.out";
  const int status = RunChild({argv, {}, {}, output});
  if (status != 0) {
    throw std::runtime_error(argv[0] + " failed (" + std::to_string(status) + "): " + ReadFileBytes(output));
  }
}

void KerberosRealm::Admin(const std::string& query) { Run({kKadminLocal, "-r", realm_, "-q", query}); }

// Both values go into the query as bare words, which kadmin splits at white space, so neither may
// contain spaces or quotes.
void KerberosRealm::AddUser(const std::string& name, const std::string& password) {
  Admin("addprinc -pw " + password + " " + name);
}

void KerberosRealm::AddService(const std::string& name, const std::filesystem::path& keytab) {
  Admin("addprinc -randkey " + name);
  // The principal must exist by now. ktadd generates new random keys while exporting them, so a
  // keytab exported earlier for the same principal would no longer match.
  Admin("ktadd -k " + keytab.string() + " " + name);
  ::chmod(keytab.c_str(), 0600);
}

namespace {

// Owns the libkrb5 handles of one operation, so that a throwing Check releases whatever was opened
// up to then. The context goes last because the other two are freed through it.
struct Krb5Session {
  krb5_context context = nullptr;
  krb5_principal principal = nullptr;
  krb5_ccache cache = nullptr;
  Krb5Session() {
    if (krb5_init_context(&context) != 0) throw std::runtime_error("krb5_init_context failed");
  }
  ~Krb5Session() {
    if (cache != nullptr) krb5_cc_close(context, cache);
    if (principal != nullptr) krb5_free_principal(context, principal);
    krb5_free_context(context);
  }
  void Check(krb5_error_code code, const char* what) const {
    if (code == 0) return;
    // The message belongs to the library, so it is copied into text before it is freed and the
    // exception is thrown.
    const char* message = krb5_get_error_message(context, code);
    const std::string text = std::string(what) + ": " + message;
    krb5_free_error_message(context, message);
    throw std::runtime_error(text);
  }
};

}  // namespace

void KerberosRealm::SignIn(const std::string& name, const std::string& password) {
  Krb5Session session;
  session.Check(krb5_parse_name(session.context, (name + "@" + realm_).c_str(), &session.principal), "principal");
  krb5_creds creds{};
  session.Check(krb5_get_init_creds_password(session.context, &creds, session.principal, password.c_str(), nullptr,
                                             nullptr, 0, nullptr, nullptr),
                "initial tickets");
  // Declared after session and creds, so it is destroyed before them: the ticket contents are
  // freed while the context is still valid, also when one of the cache calls below fails.
  struct CredsFree {
    krb5_context context;
    krb5_creds* creds;
    ~CredsFree() { krb5_free_cred_contents(context, creds); }
  } free_creds{session.context, &creds};
  session.Check(krb5_cc_default(session.context, &session.cache), "credential cache");
  // Initializing empties the cache and sets its owner, so the tickets of a user signed in before
  // are replaced. It has to precede the store.
  session.Check(krb5_cc_initialize(session.context, session.cache, session.principal), "credential cache");
  session.Check(krb5_cc_store_cred(session.context, session.cache, &creds), "credential cache");
}

void KerberosRealm::SignOut() {
  Krb5Session session;
  session.Check(krb5_cc_default(session.context, &session.cache), "credential cache");
  krb5_cc_destroy(session.context, session.cache);  // closes it as well
  // Cleared so that the session's destructor does not close the handle a second time.
  session.cache = nullptr;
}

// Reads the file anew on each call; if it cannot be opened, the result is empty.
std::vector<std::string> KerberosRealm::KdcLog() const {
  std::vector<std::string> lines;
  std::ifstream in(dir_ / "kdc.log");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// New principals require preauthentication, so one sign-in can log two AS_REQ lines: a first one
// refused for lack of it, then the one that gets the ticket. Tests should not take the count as
// the number of sign-ins.
std::size_t KerberosRealm::InitialTicketRequests(const std::string& principal) const {
  std::size_t count = 0;
  for (const auto& line : KdcLog()) {
    if (line.find("AS_REQ") == std::string::npos) continue;
    if (principal.empty() || line.find(" " + principal + " for ") != std::string::npos) ++count;
  }
  return count;
}

}  // namespace kx::test
