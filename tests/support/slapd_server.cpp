/*
 * Sets up a temporary directory server and controls it as a child process. The constructor writes
 * certificates, schema, configuration and data into a temporary folder, loads the data offline,
 * and then starts slapd on two probed ports until it answers on both. Later changes go through the
 * ldapmodify tool over the plain port, with the root account from the configuration. The process
 * id is kept only for a server that came up, and the destructor relies on that to decide whether
 * there is something to stop.
 */
#include "tests/support/slapd_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/base/base64.h"
#include "tests/support/child_process.h"
#include "tests/support/server_process.h"

namespace kx::test {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSlapd = "/usr/sbin/slapd";
constexpr const char* kSlapadd = "/usr/sbin/slapadd";
constexpr const char* kLdapModify = "/usr/bin/ldapmodify";
// This account has no entry in the loaded data; it exists through the rootdn and rootpw lines of
// the configuration.
constexpr const char* kRootDN = "cn=root,dc=corp,dc=test";
constexpr const char* kRootPassword = "root pass 7";

// The directory's names for what the server reads, under an arc kept for tests.
constexpr const char* kSchema = R"(
attributetype ( 1.3.6.1.4.1.55555.1.1 NAME 'objectGUID' EQUALITY octetStringMatch
  SYNTAX 1.3.6.1.4.1.1466.115.121.1.40 SINGLE-VALUE )
attributetype ( 1.3.6.1.4.1.55555.1.2 NAME 'sAMAccountName' EQUALITY caseIgnoreMatch
  SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 SINGLE-VALUE )
attributetype ( 1.3.6.1.4.1.55555.1.3 NAME 'userPrincipalName' EQUALITY caseIgnoreMatch
  SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 SINGLE-VALUE )
attributetype ( 1.3.6.1.4.1.55555.1.4 NAME 'userAccountControl' EQUALITY integerMatch
  SYNTAX 1.3.6.1.4.1.1466.115.121.1.27 SINGLE-VALUE )
attributetype ( 1.3.6.1.4.1.55555.1.5 NAME 'memberOf' EQUALITY distinguishedNameMatch
  SYNTAX 1.3.6.1.4.1.1466.115.121.1.12 )
attributetype ( 1.3.6.1.4.1.55555.1.6 NAME 'department' EQUALITY caseIgnoreMatch
  SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 SINGLE-VALUE )
attributetype ( 1.3.6.1.4.1.55555.1.7 NAME 'defaultNamingContext' EQUALITY distinguishedNameMatch
  SYNTAX 1.3.6.1.4.1.1466.115.121.1.12 SINGLE-VALUE )
objectclass ( 1.3.6.1.4.1.55555.2.1 NAME 'user' SUP top STRUCTURAL MUST cn
  MAY ( objectGUID $ sAMAccountName $ userPrincipalName $ userAccountControl $ memberOf $ department $
        description $ mail $ mobile $ userPassword ) )
objectclass ( 1.3.6.1.4.1.55555.2.2 NAME 'computer' SUP user STRUCTURAL )
objectclass ( 1.3.6.1.4.1.55555.2.3 NAME 'group' SUP top STRUCTURAL MUST cn
  MAY ( objectGUID $ sAMAccountName $ member $ memberOf $ department $ description ) )
objectclass ( 1.3.6.1.4.1.55555.2.4 NAME 'container' SUP top STRUCTURAL MUST cn MAY ( description $ objectGUID ) )
)";

// The suffix entry comes first because entries below it need their parent. The blank line at the
// end closes the last record, so the caller's LDIF can be appended directly.
std::string BaseLdif() {
  return std::string("dn: dc=corp,dc=test\nobjectClass: dcObject\nobjectClass: organization\ndc: corp\no: corp\n\n") +
         "dn: " + kSlapdBindDN + "\nobjectClass: user\ncn: svc\nuserPassword: " + kSlapdBindPassword + "\n\n" +
         "dn: " + kSlapdDeletedObjects + "\nobjectClass: container\ncn: Deleted Objects\n\n";
}

void Write(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // The stream buffers its output, so a failed write may show only at the flush.
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

// A file that cannot be opened gives an empty string, which suits its use in error messages.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

std::string LdifGuid(const std::string& bytes) {
  // Encodes the raw bytes, not a printed GUID: the bytes 01 02 03 become "AQID".
  return Base64Encode(std::span(reinterpret_cast<const Byte*>(bytes.data()), bytes.size()));
}

SlapdServer::SlapdServer(const std::string& ldif, const SlapdKerberos& kerberos) {
  pki_ = MakeTestPki(dir_ / "pki");
  const fs::path db = dir_ / "db";
  fs::create_directories(db);
  Write(dir_ / "ad.schema", kSchema);
  Write(dir_ / "rootdse.ldif", std::string("dn:\ndefaultNamingContext: ") + kSlapdSuffix + "\n");
  const fs::path conf = dir_ / "slapd.conf";
  // Order matters here. The test schema uses attributes such as mobile from the schemas included
  // before it, and the lines after "database mdb" belong to that database. slapd applies the first
  // access rule that matches, so the userPassword rule must precede the general one, or signed-in
  // users could read passwords. The root DSE stays readable without a sign-in.
  const std::vector<std::string> lines = {
      "include /etc/ldap/schema/core.schema",
      "include /etc/ldap/schema/cosine.schema",
      "include /etc/ldap/schema/inetorgperson.schema",
      "include " + (dir_ / "ad.schema").string(),
      "modulepath /usr/lib/ldap",
      "moduleload back_mdb",
      "pidfile " + (dir_ / "slapd.pid").string(),
      "TLSCACertificateFile " + pki_.ca_certificate.string(),
      "TLSCertificateFile " + pki_.server_certificate.string(),
      "TLSCertificateKeyFile " + pki_.server_key.string(),
      "rootDSE " + (dir_ / "rootdse.ldif").string(),
      "sizelimit unlimited",
      "database mdb",
      "maxsize 16777216",
      std::string("suffix \"") + kSlapdSuffix + "\"",
      std::string("rootdn \"") + kRootDN + "\"",
      std::string("rootpw \"") + kRootPassword + "\"",
      "directory " + db.string(),
      "access to dn.base=\"\" by * read",
      "access to attrs=userPassword by anonymous auth by * none",
      "access to * by users read by * none",
  };
  std::string text;
  std::map<std::string, std::string> environment;
  if (!kerberos.keytab.empty()) {
    // Global settings: before the database section.
    text += "sasl-host 127.0.0.1\nsasl-realm " + kerberos.realm + "\n";
    // Maps a Kerberos identity to a directory entry by search. For example,
    // "uid=jdoe,cn=corp.test,cn=gssapi,cn=auth" captures "jdoe" and looks below the suffix for
    // sAMAccountName=jdoe. The realm part is optional in the pattern, and only the first group is
    // used.
    text += "authz-regexp \"^uid=([^,]+)(,cn=[^,]+)?,cn=gssapi,cn=auth$\" \"ldap:///" + std::string(kSlapdSuffix) +
            "??sub?(sAMAccountName=$1)\"\n";
    // The Kerberos library reads the service keys from the keytab that this variable names; it is
    // set for the slapd child alone.
    environment["KRB5_KTNAME"] = "FILE:" + kerberos.keytab.string();
  }
  for (const auto& line : lines) text += line + "\n";
  Write(conf, text);
  Write(dir_ / "data.ldif", BaseLdif() + ldif);
  const fs::path log = dir_ / "slapadd.log";
  // slapadd writes the database files directly, so it has to finish before slapd opens them.
  if (RunChild({{kSlapadd, "-q", "-f", conf.string(), "-l", (dir_ / "data.ldif").string()}, {}, {}, log}) != 0) {
    throw std::runtime_error("slapadd failed: " + Read(log));
  }
  // A port taken between the probe and slapd's bind makes slapd end: it is tried again.
  std::string failure;
  for (int attempt = 0; attempt < 3 && pid_ < 0; ++attempt) {
    // The probe does not reserve the ports, so each attempt picks a fresh pair.
    ldaps_port_ = FreeLoopbackPort();
    ldap_port_ = FreeLoopbackPort();
    const std::string urls = "ldaps://127.0.0.1:" + std::to_string(ldaps_port_) +
                             "/ ldap://127.0.0.1:" + std::to_string(ldap_port_) + "/";
    // With "-d" slapd stays in the foreground instead of detaching, so this pid is the server
    // itself and can be waited for and stopped.
    const pid_t pid = StartChild(
        {{kSlapd, "-d", "0", "-h", urls, "-f", conf.string()}, environment, {}, dir_ / "slapd.out", true});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool exited = false;
    bool ready = false;
    while (!exited && !ready && std::chrono::steady_clock::now() < deadline) {
      exited = ::waitpid(pid, nullptr, WNOHANG) == pid;  // reaped: never signalled again
      // Both listeners must answer, as tests may use either port as soon as the constructor
      // returns.
      ready = !exited && AcceptsOnLoopback(ldaps_port_) && AcceptsOnLoopback(ldap_port_);
      if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (ready) {
      // Another process may have taken the ports and answered the probes while this slapd was
      // ending. Only a child that still runs counts as started.
      exited = ::waitpid(pid, nullptr, WNOHANG) == pid;
      if (!exited) {
        pid_ = pid;
        break;
      }
    }
    // An exited child was already reaped and its pid may belong to another process by now. A child
    // that is merely too slow is stopped here, because the destructor does not run when the
    // constructor throws.
    if (!exited) StopChild(pid);
    // Overwritten on each attempt, so the exception carries the text read after the last one.
    failure = Read(dir_ / "slapd.out");
  }
  if (pid_ < 0) throw std::runtime_error("slapd did not start: " + failure);
}

SlapdServer::~SlapdServer() {
  if (pid_ > 0) StopChild(pid_);
}

// The tool binds with a simple bind as root, which the access rules do not restrict. Every call
// rewrites the same change file and log in the temporary folder, so calls on one server must not
// overlap.
void SlapdServer::Modify(const std::string& ldif) {
  const fs::path file = dir_ / "change.ldif";
  Write(file, ldif);
  const fs::path log = dir_ / "ldapmodify.log";
  ChildOptions options{{kLdapModify, "-x", "-H", "ldap://127.0.0.1:" + std::to_string(ldap_port_), "-D", kRootDN, "-w",
                        kRootPassword, "-f", file.string()},
                       {},
                       {},
                       log};
  if (RunChild(options) != 0) throw std::runtime_error("ldapmodify failed: " + Read(log));
}

}  // namespace kx::test
