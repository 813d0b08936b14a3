/*
 * Exercises RunOpenSSL in two ways: against a shell script that records what it was handed, and
 * against the installed tool converting a real PKCS#12 file. The script-based runs pass the
 * temporary folder as the first argument, which is where the script drops its records, and the
 * assertions read those files back. Further cases cover exit codes, a signal, the time-out with a
 * child process, and runs that have to throw. The last test makes its key and certificate
 * in-process, so the key written by the tool can be compared with a known one.
 */
#include "server/core/upkeep/openssl_tool.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "core/base/exceptions.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

// A stand-in for the tool: records its arguments, environment, working folder and the pass
// phrases it reads from the descriptors named "fd:N", then runs the rest of its script.
fs::path FakeTool(const test::TempDir& dir, const std::string& tail = "exit 0") {
  const fs::path tool = dir / "fake-openssl";
  // $1 doubles as the output folder, so a run has to pass that folder as its first argument. The
  // loop numbers the phrases from 1 in argument order, whatever their descriptor numbers are.
  // "read -r" takes one line and keeps backslashes but trims blanks at both ends, so test phrases
  // must not start or end with one.
  test::WriteFileBytes(tool,
                       "#!/bin/sh\n"
                       "out=\"$1\"\n"
                       "printf '%s\\n' \"$@\" > \"$out/argv\"\n"
                       "env > \"$out/env\"\n"
                       "pwd > \"$out/pwd\"\n"
                       "echo $$ > \"$out/pid\"\n"
                       "i=0\n"
                       "for a in \"$@\"; do case \"$a\" in fd:*) n=\"${a#fd:}\"; i=$((i+1));"
                       " eval \"read -r p <&$n\"; printf '%s' \"$p\" > \"$out/pass$i\";; esac; done\n" +
                           tail + "\n");
  // The kernel starts a script only when its execute bit is set.
  fs::permissions(tool, fs::perms::owner_all);
  return tool;
}

std::string Read(const fs::path& file) { return test::ReadFileBytes(file); }

TEST(OpenSSLTool, PassPhrasesTravelThroughPipesNeverThroughArgumentsOrEnvironment) {
  test::TempDir dir;
  OpenSSLRun run;
  run.tool = FakeTool(dir);
  const std::string first = "first secret with blanks";
  const std::string second = "zweites Geheimnis äöü";
  run.pass_phrases = {first, second};
  // The file name holds blanks, a semicolon and a tilde: had a shell parsed the command line, it
  // would arrive split or expanded. The index given to PassPhraseArgument is the position in
  // pass_phrases.
  run.arguments = {dir.Path().string(), "pkcs12", "-in", "a file; rm -rf ~", "-passin", PassPhraseArgument(0),
                   "-passout", PassPhraseArgument(1)};
  EXPECT_EQ(RunOpenSSL(run), 0);

  // Phrases 0 and 1 are expected on descriptors 3 and 4, the first two after the standard streams.
  EXPECT_EQ(Read(dir / "argv"), dir.Path().string() + "\npkcs12\n-in\na file; rm -rf ~\n-passin\nfd:3\n-passout\nfd:4\n");
  EXPECT_EQ(Read(dir / "pass1"), first);
  EXPECT_EQ(Read(dir / "pass2"), second);
  const std::string env = Read(dir / "env");
  EXPECT_EQ(env.find("secret"), std::string::npos) << env;
  EXPECT_EQ(env.find("Geheimnis"), std::string::npos) << env;
  // A private working folder, gone afterwards, and it is HOME as well.
  std::string pwd = Read(dir / "pwd");
  // The pwd command ends its output with a line end, which is not part of the path.
  pwd.pop_back();
  EXPECT_NE(fs::path(pwd), fs::current_path());
  EXPECT_FALSE(fs::exists(pwd));
  EXPECT_NE(env.find("HOME=" + pwd), std::string::npos) << env;
}

TEST(OpenSSLTool, ExitCodesAndSignals) {
  // "kill -9 $$" makes the script kill itself, so there is no exit status to pass on and the
  // constant is expected instead.
  const std::pair<const char*, int> cases[] = {
      {"exit 0", 0}, {"exit 3", 3}, {"kill -9 $$", kOpenSSLNoExitCode}};
  for (const auto& [tail, result] : cases) {
    test::TempDir dir;
    OpenSSLRun run;
    run.tool = FakeTool(dir, tail);
    run.arguments = {dir.Path().string()};
    EXPECT_EQ(RunOpenSSL(run), result) << tail;
  }
}

// The command name in /proc/<pid>/stat stands in parentheses and may itself contain blanks or ")",
// hence the search for the last one. The state letter follows two places later: in "123 (sh) Z 1"
// the ")" is at 7 and the "Z" at 9.
bool Gone(pid_t pid) {
  // Gone or a zombie waiting for a reaper that is not ours.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

TEST(OpenSSLTool, AToolThatOutlivesTheTimeOutIsKilledWithItsChildren) {
  test::TempDir dir;
  OpenSSLRun run;
  // $! is the process id of the background sleep, and "wait" keeps the script alive beside it, so
  // both still run when the time-out strikes.
  run.tool = FakeTool(dir, "sleep 30 & echo $! > \"$out/child\"; wait");
  run.arguments = {dir.Path().string()};
  // Long enough for the script to note its processes even on a loaded machine.
  run.timeout = std::chrono::seconds(3);
  EXPECT_EQ(RunOpenSSL(run), kOpenSSLTimedOut);
  const std::string tool_pid = Read(dir / "pid");
  const std::string child_pid = Read(dir / "child");
  // std::stoi below throws on empty text, so this has to stop the test first.
  ASSERT_FALSE(tool_pid.empty() || child_pid.empty()) << "the script did not get far";
  const pid_t tool = std::stoi(tool_pid);
  const pid_t child = std::stoi(child_pid);
  EXPECT_TRUE(Gone(tool));
  // A killed process may take a moment to disappear, so the child gets up to 200 polls of 10 ms,
  // about 2 s. That is still far short of its 30 s sleep, so it cannot pass by ending normally.
  for (int i = 0; i < 200 && !Gone(child); ++i) usleep(10000);
  EXPECT_TRUE(Gone(child));
}

TEST(OpenSSLTool, RefusesWhatItCannotStart) {
  test::TempDir dir;
  OpenSSLRun relative;
  // A bare name has to be refused, even on a machine where PATH would find it.
  relative.tool = "openssl";
  EXPECT_THROW(RunOpenSSL(relative), Exception);
  OpenSSLRun missing;
  missing.tool = dir / "no-such-tool";
  EXPECT_THROW(RunOpenSSL(missing), Exception);
  OpenSSLRun not_executable;
  not_executable.tool = dir / "plain";
  test::WriteFileBytes(not_executable.tool, "#!/bin/sh\nexit 0\n");
  EXPECT_THROW(RunOpenSSL(not_executable), Exception);
  OpenSSLRun unnamed;
  unnamed.tool = FakeTool(dir);
  // The argument refers to phrase 0 while pass_phrases is still empty.
  unnamed.arguments = {dir.Path().string(), "-passin", PassPhraseArgument(0)};
  EXPECT_THROW(RunOpenSSL(unnamed), Exception);
  // A phrase is read from its descriptor as one line, so a line end inside it would cut it to
  // "two".
  unnamed.pass_phrases = {"two\nlines"};
  EXPECT_THROW(RunOpenSSL(unnamed), Exception);
}

// ---- the real tool ----------------------------------------------------------------------------

struct Deleter {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(PKCS12* p) const { PKCS12_free(p); }
  void operator()(FILE* p) const { fclose(p); }
};
// Deleter's overloads choose the freeing function from T, so this works for the types listed
// there. unique_ptr skips the deleter for null, so a failed fopen never reaches fclose.
template <class T>
using Owned = std::unique_ptr<T, Deleter>;

// OpenSSL hands its user pointer through unchanged, here a std::string. The result is the phrase's
// length without a terminator; a phrase that does not fit is refused with -1 rather than cut.
int PasswordCallback(char* buffer, int size, int, void* user) {
  const auto* phrase = static_cast<const std::string*>(user);
  const int length = static_cast<int>(phrase->size());
  if (length > size) return -1;
  std::memcpy(buffer, phrase->data(), phrase->size());
  return length;
}

TEST(OpenSSLTool, TheRealToolConvertsAProtectedPkcs12File) {
  if (!fs::exists(kDefaultOpenSSLTool)) GTEST_SKIP() << "no openssl tool";
  test::TempDir dir;
  // A key and a self-signed certificate in a PKCS#12 file protected by a pass phrase.
  Owned<EVP_PKEY> key(EVP_EC_gen("P-256"));
  ASSERT_TRUE(key);
  Owned<X509> cert(X509_new());
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("kx test"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
  // Signing comes last because the signature covers the fields set above. X509_sign returns the
  // signature's length, hence the comparison with 0.
  ASSERT_GT(X509_sign(cert.get(), key.get(), EVP_sha256()), 0);
  const std::string p12_phrase = "p12 pass phrase";
  Owned<PKCS12> p12(PKCS12_create(p12_phrase.c_str(), "server", key.get(), cert.get(), nullptr, 0, 0, 0, 0, 0));
  ASSERT_TRUE(p12);
  const fs::path p12_file = dir / "server.pfx";
  {
    // The inner scope closes the file, and so flushes it, before the tool opens it.
    Owned<FILE> out(fopen(p12_file.c_str(), "wb"));
    ASSERT_EQ(i2d_PKCS12_fp(out.get(), p12.get()), 1);
  }

  const std::string key_phrase = "new key pass phrase";
  const fs::path key_file = dir / "server.key";
  OpenSSLRun run;
  run.pass_phrases = {p12_phrase, key_phrase};
  // Phrase 0 opens the PKCS#12 file and phrase 1 encrypts the key that is written; -nocerts leaves
  // the certificate out.
  run.arguments = {"pkcs12", "-in", p12_file.string(), "-nocerts", "-out", key_file.string(),
                   "-passin", PassPhraseArgument(0), "-passout", PassPhraseArgument(1)};
  run.timeout = std::chrono::seconds(30);
  ASSERT_EQ(RunOpenSSL(run), 0);

  Owned<FILE> in(fopen(key_file.c_str(), "rb"));
  ASSERT_TRUE(in);
  std::string phrase = key_phrase;
  Owned<EVP_PKEY> back(PEM_read_PrivateKey(in.get(), nullptr, PasswordCallback, &phrase));
  ASSERT_TRUE(back) << "the key is protected by the second pass phrase";
  EXPECT_EQ(EVP_PKEY_eq(back.get(), key.get()), 1);

  // Only the input phrase changes, so the failure has to come from opening the PKCS#12 file.
  run.pass_phrases = {"wrong", key_phrase};
  EXPECT_NE(RunOpenSSL(run), 0);
}

}  // namespace
}  // namespace kx
