/*
 * Creates certificate authorities and signed server certificates for console requests by running
 * the openssl tool. A handler checks its caller, takes the tools lock, then parses and checks the
 * packet's JSON before it touches the disk. It then writes the configuration into a private work
 * folder and runs the tool there: twice for a server certificate (key with request, then signing),
 * once for an authority. AnswerPair moves the results into their folder and turns the request's
 * packet into the answer. Refused values and failed runs leave as exceptions, so no later step
 * happens after one.
 */
#include "server/handlers/certificate_handlers.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/base/atomic_file.h"
#include "core/base/date_time.h"
#include "core/base/exceptions.h"
#include "core/base/number_text.h"
#include "core/base/private_folder.h"
#include "core/base/secure_string.h"
#include "core/base/text_case.h"
#include "core/base/wipe.h"
#include "core/model/user.h"
#include "core/storage/protocol/packet.h"
#include "platform/os_error_text.h"
#include "server/core/base/server_options.h"
#include "server/core/handler_services.h"
#include "server/core/net/kx_context.h"
#include "server/core/upkeep/openssl_tool.h"
#include "server/handlers/handler_frame.h"
#include "server/handlers/route_table.h"

namespace kx {

namespace fs = std::filesystem;

namespace {

using json = nlohmann::json;

constexpr std::uint16_t kEventCertificate = 643;
constexpr std::uint32_t kMaxCertificateText = 255;
// The packet's JSON may take up to 65535 bytes; RequireAdministrator passes this limit on before
// the text is parsed.
constexpr std::uint32_t kMaxData = 0xFFFF;
constexpr std::string_view kCrLf = "\r\n";

// The certificate tools use one folder layout and one tool: one request at a time.
std::mutex& CertificateToolsLock() {
  // A function-local static is initialised once, on the first call, even when two threads arrive
  // together.
  static std::mutex lock;
  return lock;
}

// Being noreturn, it lets callers go on as if the check had passed, as MemberYears does when it
// reads its optional right after.
[[noreturn]] void RefuseParameter(HandlerServices& server) {
  throw EOSError(ERROR_INVALID_PARAMETER, server.Language());
}

// A value for the tool's configuration or arguments: no control character, no double quote.
std::string CheckedValue(HandlerServices& server, const std::string& value) {
  for (const char c : value) {
    // Without the cast, bytes of UTF-8 text from 0x80 up would be negative where char is signed,
    // fall below 0x20 and be refused. A line break is refused here because it would begin a new
    // configuration line.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '"') RefuseParameter(server);
  }
  return value;
}

// OpenSSL's configuration reader expands "$name" and takes '\' as an escape.
std::string ConfigValue(std::string_view value) {
  std::string out;
  for (const char c : value) {
    if (c == '\\' || c == '$') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  // Each line gets its own line end, the last one too, so an empty string in the list becomes a
  // blank line.
  for (const auto& line : lines) text.append(line).append(kCrLf);
  return text;
}

// An absent member and a null both come back as empty text, which callers take as "not given". Any
// other type than a string is refused rather than converted.
std::string MemberText(HandlerServices& server, const json& object, const char* member) {
  const auto found = object.find(member);
  if (found == object.end() || found->is_null()) return {};
  if (!found->is_string()) RefuseParameter(server);
  return CheckedValue(server, found->get<std::string>());
}

// Accepts a JSON integer or a number written as text. A fraction such as 2.5 or a boolean leaves
// the optional empty and is refused, while an absent or null member gives the fallback.
int MemberYears(HandlerServices& server, const json& object, const char* member, int fallback) {
  const auto found = object.find(member);
  if (found == object.end() || found->is_null()) return fallback;
  std::optional<std::int64_t> years;
  if (found->is_number_integer()) years = found->get<std::int64_t>();
  if (found->is_string()) years = TextToInt(found->get<std::string>());
  // The upper bound also keeps the later years * 365 small: 100 years make 36500 days, well inside
  // an int.
  if (!years || *years < 1 || *years > 100) RefuseParameter(server);
  return static_cast<int>(*years);
}

// The lines follow the order of this table, whatever the order in the request, and members it does
// not list are ignored. An empty subject gives no lines at all.
std::vector<std::string> SubjectLines(HandlerServices& server, const json& subject) {
  static constexpr std::pair<const char*, const char*> kFields[] = {
      {"C", "countryName = "},      {"S", "stateOrProvinceName = "},    {"L", "localityName = "},
      {"O", "organizationName = "}, {"OU", "organizationalUnitName = "}, {"CN", "commonName = "},
      {"MAIL", "emailAddress = "},
  };
  std::vector<std::string> lines;
  for (const auto& [member, prefix] : kFields) {
    const std::string value = MemberText(server, subject, member);
    if (!value.empty()) lines.push_back(prefix + ConfigValue(value));
  }
  return lines;
}

// An absent or null list counts as empty. Blank entries are kept, because
// ServerCertificateExtensions numbers the names by their position here.
std::vector<std::string> TextArray(HandlerServices& server, const json& document, const char* member) {
  std::vector<std::string> values;
  const auto found = document.find(member);
  if (found == document.end() || found->is_null()) return values;
  if (!found->is_array()) RefuseParameter(server);
  for (const auto& element : *found) {
    if (!element.is_string()) RefuseParameter(server);
    values.push_back(CheckedValue(server, element.get<std::string>()));
  }
  return values;
}

// The result refers into the document, so the caller must keep the document alive as a named
// variable while it uses the object.
const json& RequiredObject(const json& document, const char* member) {
  const auto found = document.find(member);
  if (found == document.end() || !found->is_object()) {
    throw Exception(std::string("The member \"") + member + "\" is missing or not an object.");
  }
  return *found;
}

json ParseRequest(const TCSDataPacket& packet) {
  // With exceptions turned off, text that does not parse yields a discarded value, which is no
  // object either; the one check below covers both cases.
  json document = json::parse(packet.GetData(), nullptr, false);
  if (!document.is_object()) throw Exception("The request is no JSON object.");
  return document;
}

// Today as "YYYYMMDD".
std::string Today() {
  const DateParts today = DecodeDateTime(Now());
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", today.year, today.month, today.day);
  return text;
}

// Makes one level only, so the parent must exist. A folder that is already there is accepted and
// has its mode set to 0700 again.
void EnsurePrivateFolder(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    throw Exception("Cannot create the folder \"" + folder.string() + "\": " +
                    std::error_code(errno, std::generic_category()).message());
  }
  struct stat st {};
  // lstat looks at the entry itself, so a symbolic link is refused even when it points to a
  // folder.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    throw Exception("\"" + folder.string() + "\" is no folder.");
  }
  ::chmod(folder.c_str(), 0700);
}

// Takes the run by value and fills in what is the same for every run. The options are read anew
// each time, so a changed tool path or timeout holds from the next run on.
void Run(HandlerServices& server, OpenSSLRun run, const fs::path& work) {
  const auto options = server.CurrentOptions();
  run.tool = options->OpenSSLTool;
  run.timeout = std::chrono::seconds(options->OpenSSLTimeout);
  run.working_dir = work;
  const int result = RunOpenSSL(run);
  // Any result but 0 ends the request here; the number is reported as a system error code, so an
  // exit code of 3 gives the text of error 3.
  if (result != 0) throw EOSError(static_cast<std::uint32_t>(result), server.Language());
}

// Moves the tool's output into its folder, replacing a file of that name, durably.
fs::path MoveInto(const fs::path& from, const fs::path& folder, bool key) {
  const fs::path target = folder / from.filename();
  // The mode is set before the move, so the key never stands in its final folder with wider
  // rights.
  if (key) ::chmod(from.c_str(), 0600);
  DurableRename(from, target);
  return target;
}

// A CA file the request names: a regular file directly in the CA folder, by its full path or by
// its bare name.
fs::path CAFile(HandlerServices& server, const std::string& path) {
  // A member missing from the request arrives as empty text, so leaving out a CA path is refused
  // here.
  if (path.empty()) RefuseParameter(server);
  std::error_code ec;
  // Both sides of the comparison below are resolved, links and ".." included. Otherwise a home
  // reached through a link would never match.
  const fs::path folder = fs::weakly_canonical(server.Home() / "CA", ec);
  if (ec) RefuseParameter(server);
  // A bare file name is one of the CA folder's files, not one of the working folder's.
  const fs::path given(path);
  // "CA/../kxserver.ini" resolves to a file in the home, whose parent is not the CA folder, and is
  // refused; so is a link in the CA folder that leads elsewhere. The resolved path is returned
  // because the tool runs in the work folder, where a bare name would mean another file.
  const fs::path file = fs::weakly_canonical(given.has_parent_path() ? given : folder / given, ec);
  if (ec || file.parent_path() != folder || !fs::is_regular_file(file, ec)) RefuseParameter(server);
  return file;
}

void Answer(TCSDataPacket& packet, const fs::path& key, const fs::path& certificate) {
  json answer;
  answer["private"] = key.string();
  answer["public"] = certificate.string();
  // The console keeps the pass phrase the administrator typed; it never travels back.
  answer["pass"] = "";
  // The packet still holds the request. Its text and second data part are cleared and SetData puts
  // the answer in place of the JSON that carried the pass phrases.
  packet.ClearText();
  packet.ClearData2();
  packet.SetData(answer.dump());
}

// The new pair, base.key and base.crt, moved from the work folder into its folder; the answer
// names them.
void AnswerPair(TCSDataPacket& packet, const fs::path& work, const std::string& base, const fs::path& folder) {
  const fs::path key = MoveInto(work / (base + ".key"), folder, true);
  const fs::path certificate = MoveInto(work / (base + ".crt"), folder, false);
  Answer(packet, key, certificate);
}

// The pass phrase reaches the tool through the option (-passout or -passin), never its command line.
void AddPassPhrase(OpenSSLRun& run, const char* option, const SecureString& pass) {
  run.arguments.insert(run.arguments.end(), {option, PassPhraseArgument(0)});
  run.pass_phrases = {pass.view()};
}

// Neither call's result is looked at, so a refusal stops the handler only by an exception. It
// comes before the lock, so a refused caller does not wait for a running tool.
void RequireAdministrator(HandlerServices& server, TKXContext& context, const TCSDataPacket& packet) {
  ConsoleCaller(server, context, kRoleServerAdmin);
  CheckPartSizes(server, packet, kMaxCertificateText, kMaxData, 0);
}

}  // namespace

// ---- the configuration texts ------------------------------------------------------------------

std::string ServerCertificateConfig(const std::vector<std::string>& subject_lines) {
  // With prompt=no the [dn] section holds the values themselves instead of questions to ask, so
  // the subject lines must follow directly under it.
  std::vector<std::string> lines{"HOME = .", "", "[req]", "prompt=no", "default_bits=2048", "distinguished_name=dn", "",
                                 "[dn]"};
  lines.insert(lines.end(), subject_lines.begin(), subject_lines.end());
  lines.emplace_back();
  return Lines(lines);
}

std::string ServerCertificateExtensions(const std::vector<std::string>& domains,
                                        const std::vector<std::string>& addresses) {
  // The extension lines stand before any section header, where "x509 -extfile" looks when no
  // section is named. [alt_names] must stay last, or the lines after it would belong to that
  // section.
  std::vector<std::string> lines{"authorityKeyIdentifier=keyid,issuer",
                                 "basicConstraints=CA:FALSE",
                                 "keyUsage=digitalSignature,keyEncipherment,dataEncipherment",
                                 "extendedKeyUsage=clientAuth,serverAuth",
                                 "subjectAltName=@alt_names",
                                 "",
                                 "[alt_names]"};
  const auto add = [&lines](const std::vector<std::string>& values, const char* kind) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      // The trimmed copy only decides whether the entry is blank; the value is written as it came.
      // "a", " ", "b" become DNS.1 and DNS.3.
      const std::string value = TrimBlanks(values[i]);
      if (value.empty()) continue;  // the numbers keep their gaps
      lines.push_back(std::string(kind) + "." + std::to_string(i + 1) + " = " + ConfigValue(values[i]));
    }
  };
  add(domains, "DNS");
  add(addresses, "IP");
  return Lines(lines);
}

// The CA run has no -keyout, so default_keyfile alone decides where the key is written; key_file
// must be the name AnswerPair later moves. The extensions take effect through x509_extensions in
// [req], and pathlen:1 allows one further level of authority below this one.
std::string CACertificateConfig(const std::vector<std::string>& subject_lines, std::string_view key_file) {
  std::vector<std::string> lines{"HOME = .",
                                 "",
                                 "[ca]",
                                 "default_ca = CA_default",
                                 "",
                                 "[CA_default]",
                                 "default_md = sha256",
                                 "preserve = no",
                                 "x509_extensions = ca_extensions",
                                 "email_in_dn = no",
                                 "copy_extensions = copy",
                                 "",
                                 "[req]",
                                 "prompt = no",
                                 "default_bits = 4096",
                                 "default_keyfile = " + std::string(key_file),
                                 "distinguished_name = ca_distinguished_name",
                                 "x509_extensions = ca_extensions",
                                 "string_mask = utf8only",
                                 "",
                                 "[ca_distinguished_name]"};
  lines.insert(lines.end(), subject_lines.begin(), subject_lines.end());
  lines.insert(lines.end(), {"", "[ca_extensions]", "subjectKeyIdentifier = hash",
                             "authorityKeyIdentifier = keyid:always, issuer",
                             "basicConstraints = critical, CA:true, pathlen:1", "keyUsage = keyCertSign, cRLSign"});
  return Lines(lines);
}

// ---- the handlers -----------------------------------------------------------------------------

bool HandleCreateServerCertificate(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  const HandlerLog log{kEventCertificate, kFacilityUser, false, true};
  return RunSessionHandler(server, context, packet, log, [&](HandlerCall&) {
    RequireAdministrator(server, context, packet);
    // Held until the answer is written, through both runs and the moves.
    std::lock_guard tools(CertificateToolsLock());
    const json document = ParseRequest(packet);
    // Both references point into document, which therefore stays a local of its own.
    const json& subject = RequiredObject(document, "SERVER");
    const json& ca = RequiredObject(document, "CA");
    // Everything is read and checked before anything is written.
    const fs::path ca_key = CAFile(server, MemberText(server, ca, "private"));
    const fs::path ca_certificate = CAFile(server, MemberText(server, ca, "public"));
    SecureString ca_pass(MemberText(server, ca, "pass"));
    const std::vector<std::string> subject_lines = SubjectLines(server, subject);
    SecureString pass(MemberText(server, subject, "pass"));
    const int years = MemberYears(server, subject, "years", 1);
    const std::vector<std::string> domains = TextArray(server, document, "Domains");
    const std::vector<std::string> addresses = TextArray(server, document, "Addresses");

    // Taken once, so that all file names of the request agree even if the day changes during a
    // run. A second request on the same day has the same names and replaces the earlier pair.
    const std::string base = Today() + "_SERVER";
    const fs::path cert_folder = server.Home() / "Cert";
    EnsurePrivateFolder(cert_folder);
    // Lies below the home like the target folders, so that the final moves are renames within it.
    // It goes away when the lambda is left, also by an exception.
    PrivateFolder work(server.Home(), ".kx-certificates-");
    AtomicWriteFile(work.Path() / (base + ".cnf"), ServerCertificateConfig(subject_lines));
    AtomicWriteFile(work.Path() / "v3.ext", ServerCertificateExtensions(domains, addresses));

    OpenSSLRun request;
    request.arguments = {"req",  "-new", "-sha256", "-out",    base + ".csr", "-newkey", "rsa:2048",
                         "-keyout", base + ".key", "-config", base + ".cnf"};
    // Without a pass phrase, -nodes makes the tool write the key unencrypted instead of asking for
    // one.
    if (pass.empty()) {
      request.arguments.push_back("-nodes");
    } else {
      AddPassPhrase(request, "-passout", pass);
    }
    Run(server, request, work.Path());

    OpenSSLRun sign;
    // The CA paths are absolute while the rest is relative to the work folder. Two years become
    // "-days 730"; leap days are not counted. -CAcreateserial lets the tool start a serial number
    // file if the CA has none.
    sign.arguments = {"x509", "-req", "-in", base + ".csr", "-CA", ca_certificate.string(), "-CAkey", ca_key.string(),
                      "-CAcreateserial", "-out", base + ".crt", "-days", std::to_string(years * 365), "-sha256",
                      "-extfile", "v3.ext"};
    if (!ca_pass.empty()) AddPassPhrase(sign, "-passin", ca_pass);
    Run(server, sign, work.Path());

    AnswerPair(packet, work.Path(), base, cert_folder);
  });
}

bool HandleCreateCACertificate(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  const HandlerLog log{kEventCertificate, kFacilityUser, false, true};
  return RunSessionHandler(server, context, packet, log, [&](HandlerCall&) {
    RequireAdministrator(server, context, packet);
    std::lock_guard tools(CertificateToolsLock());
    const json document = ParseRequest(packet);
    const json& subject = RequiredObject(document, "CA");
    const std::vector<std::string> subject_lines = SubjectLines(server, subject);
    // The members are upper case here, "PASS" and "YEARS", but lower case in a server request;
    // JSON names are compared exactly.
    SecureString pass(MemberText(server, subject, "PASS"));
    const int years = MemberYears(server, subject, "YEARS", 10);

    const std::string base = Today() + "_CA";
    const fs::path ca_folder = server.Home() / "CA";
    EnsurePrivateFolder(ca_folder);
    PrivateFolder work(server.Home(), ".kx-certificates-");
    // The key name is given here because the arguments below do not name it.
    AtomicWriteFile(work.Path() / (base + ".cnf"), CACertificateConfig(subject_lines, base + ".key"));

    OpenSSLRun create;
    create.arguments = {"req", "-x509", "-config", base + ".cnf", "-newkey", "rsa:4096", "-sha256", "-days",
                        std::to_string(years * 365), "-out", base + ".crt"};
    if (pass.empty()) {
      create.arguments.push_back("-nodes");
    } else {
      AddPassPhrase(create, "-passout", pass);
    }
    Run(server, create, work.Path());

    AnswerPair(packet, work.Path(), base, ca_folder);
  });
}

// A further certificate request needs its row in this table to be reachable.
void AddCertificateRoutes(RouteTable& routes, HandlerServices& server) {
  const SessionHandlerRoute table[] = {
      {kRequestCreateServerCertificate, HandleCreateServerCertificate},
      {kRequestCreateCACertificate, HandleCreateCACertificate},
  };
  AddSessionHandlers(routes, server, table);
}

}  // namespace kx
