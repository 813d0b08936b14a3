/*
 * Turns configured key and certificate files into PEM copies under names derived from the options,
 * and tests whether such a pair would work before a listener uses it. PrepareCertificateFile is
 * the centre: PKCS#12 sources go through the openssl tool into a temporary file that is flushed
 * and then renamed, while other sources are copied if their bytes differ.
 * CheckListenerCertificates makes a scratch folder and runs CheckListenerCertificate there, which
 * stages both files the same way and then has OpenSSL parse and match them. RememberKeyPassPhrase
 * records a key file's pass phrase in the certificate store, under its locks.
 */
#include "server/core/upkeep/server_certificates.h"

#include <fcntl.h>
#include <stdlib.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/atomic_file.h"
#include "core/base/exceptions.h"
#include "core/base/text_case.h"
#include "core/base/wipe.h"
#include "platform/os_error_text.h"
#include "server/core/base/server_options.h"
#include "server/core/base/server_utils.h"
#include "server/core/stores/cert_storage.h"
#include "server/core/stores/stores.h"
#include "server/core/upkeep/openssl_tool.h"

namespace kx {

namespace fs = std::filesystem;

namespace {

// The configured file's name with another extension, in folder.
fs::path Derived(const fs::path& folder, const std::string& configured, std::string_view extension) {
  // Folders in the configured path are dropped and just the last extension is replaced:
  // "/etc/tls/my.site.pfx" with ".key" becomes folder/my.site.key.
  fs::path name = fs::path(configured).filename();
  name.replace_extension(extension);
  return folder / name;
}

// Certificate and key files are small; a configured path that names something else (a device,
// a huge file) is refused instead of read.
constexpr std::uintmax_t kMaxCertificateFile = 1 << 20;

// The whole file; its buffer is wiped by the caller (a key may be in it).
std::string ReadWhole(const fs::path& file) {
  std::error_code ec;
  // A failing file_size returns the largest uintmax_t, so it is refused by the size test as well.
  // A file of exactly 1,048,576 bytes still passes.
  if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) > kMaxCertificateFile || ec) {
    throw EFileError("\"" + file.string() + "\" is no certificate or key file");
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) throw EFileError("Cannot read \"" + file.string() + "\"");
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw EFileError("Cannot read \"" + file.string() + "\"");
  return bytes;
}

void SyncFile(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    // Saved first, because close may overwrite errno before the message is built.
    const int error = errno;
    if (fd >= 0) ::close(fd);
    throw EFileError("Cannot flush \"" + file.string() + "\": " + ErrnoText(error));
  }
  ::close(fd);
}

// Removes the temporary file unless it was renamed.
class TempFile {
public:
  explicit TempFile(fs::path path) : path_(std::move(path)) {}
  ~TempFile() {
    if (!path_.empty()) {
      std::error_code ignored;
      fs::remove(path_, ignored);
    }
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const fs::path& Path() const { return path_; }
  // To be called after the rename: an empty path turns the destructor into a no-op.
  void Commit() { path_.clear(); }

private:
  fs::path path_;
};

// Builds one "openssl pkcs12" command line and returns the tool's result, 0 for success. For a key
// with a pass phrase the arguments run: pkcs12 -in source -nocerts -out out -passin <phrase 0>
// -passout <phrase 1>.
int RunPkcs12(const fs::path& source, const fs::path& out, CertificatePart part, const SecureString& pass_phrase,
              const CertificateTool& tool, bool legacy) {
  OpenSSLRun run;
  run.tool = tool.openssl;
  run.timeout = tool.timeout;
  run.arguments = {"pkcs12"};
  if (legacy) run.arguments.push_back("-legacy");
  run.arguments.insert(run.arguments.end(), {"-in", source.string()});
  if (part == CertificatePart::Key) {
    run.arguments.push_back("-nocerts");
  } else {
    // With -clcerts the CA certificates in the PKCS#12 file are left out, so the output holds the
    // client certificate without its chain.
    run.arguments.insert(run.arguments.end(), {"-clcerts", "-nokeys"});
  }
  run.arguments.insert(run.arguments.end(), {"-out", out.string()});
  if (pass_phrase.empty()) {
    // No pass phrase to hand over. The tool would ask a terminal for one, so it is told that
    // the file has none; the key is then written unencrypted (K is 0600 in a 0700 folder).
    run.arguments.insert(run.arguments.end(), {"-passin", "pass:"});
    if (part == CertificatePart::Key) run.arguments.push_back("-nodes");
  } else {
    // Two pipes even for the same phrase: the tool reads one line per source.
    run.arguments.insert(run.arguments.end(), {"-passin", PassPhraseArgument(0)});
    // The position in pass_phrases must match the number given to PassPhraseArgument: this one is
    // 0, the output phrase below is 1.
    run.pass_phrases.push_back(pass_phrase.view());
    if (part == CertificatePart::Key) {
      run.arguments.insert(run.arguments.end(), {"-passout", PassPhraseArgument(1)});
      run.pass_phrases.push_back(pass_phrase.view());
    }
  }
  return RunOpenSSL(run);
}

// OpenSSL's reason for the last failure, or a general one; the error queue is left empty.
std::string OpenSSLReason(const char* otherwise) {
  // This takes the oldest queued code, so a caller must clear the queue before the operation it
  // wants explained, or a stale error is reported.
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return otherwise;
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// These deleters let unique_ptr release the OpenSSL objects when an exception leaves the check
// halfway.
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

std::unique_ptr<BIO, BioFree> OpenForReading(const fs::path& file) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new_file(file.c_str(), "rb"));
  if (!bio) throw EFileError("Cannot read \"" + file.string() + "\"");
  return bio;
}

// The pass phrase as OpenSSL's PEM callback hands it over; an empty one is no pass phrase.
int PassPhraseCallback(char* buffer, int size, int, void* user_data) {
  const auto* phrase = static_cast<const SecureString*>(user_data);
  // A phrase longer than OpenSSL's buffer is refused rather than cut short. The negative result
  // makes reading the key fail.
  if (phrase == nullptr || phrase->empty() || static_cast<int>(phrase->size()) > size) return -1;
  std::copy(phrase->view().begin(), phrase->view().end(), buffer);
  return static_cast<int>(phrase->size());
}

}  // namespace

void CheckListenerCertificate(const std::string& key_file, const std::string& certificate_file,
                              const SecureString& pass_phrase, const CertificateTool& tool, const fs::path& home,
                              const fs::path& work) {
  struct Source {
    std::string configured;
    fs::path path;
    CertificatePart part;
    fs::path staged;
    const char* what;
  };
  // The order counts: the key is read back as sources[0] and the certificate as sources[1].
  Source sources[] = {
      {key_file, {}, CertificatePart::Key, work / "key.pem", "key"},
      {certificate_file, {}, CertificatePart::Certificate, work / "certificate.pem", "certificate"},
  };
  for (Source& source : sources) {
    // Throws in every case, so the code after a call to it runs just when the test passed. The
    // message quotes the path as configured, not the expanded one.
    const auto refuse = [&](const std::string& why) {
      throw Exception("The " + std::string(source.what) + " file \"" + source.configured + "\" cannot be used: " +
                      why);
    };
    if (source.configured.empty()) refuse("no file is set.");
    source.path = ExpandFullPath(source.configured, home);
    std::error_code ec;
    if (!fs::is_regular_file(source.path, ec)) refuse("it is missing or no file.");
    try {
      PrepareCertificateFile(source.path, source.staged, source.part, pass_phrase, tool);
    } catch (const std::exception& e) {
      refuse(e.what());
    }
  }
  // Errors queued by earlier OpenSSL calls on this thread would otherwise be given as the reason
  // for a failure below.
  ERR_clear_error();
  std::unique_ptr<EVP_PKEY, KeyFree> key;
  {
    auto bio = OpenForReading(sources[0].staged);
    // The callback is passed even when the phrase is empty; without one OpenSSL would ask for the
    // phrase of an encrypted key on the terminal.
    key.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, PassPhraseCallback, const_cast<SecureString*>(&pass_phrase)));
  }
  if (!key) {
    throw Exception("The key file \"" + key_file + "\" cannot be used: " + OpenSSLReason("no key could be read."));
  }
  std::unique_ptr<X509, X509Free> certificate;
  {
    auto bio = OpenForReading(sources[1].staged);
    certificate.reset(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  }
  if (!certificate) {
    throw Exception("The certificate file \"" + certificate_file +
                    "\" cannot be used: " + OpenSSLReason("no certificate could be read."));
  }
  // Compares the public key in the certificate with that of the private key; neither dates nor the
  // chain are looked at here.
  if (X509_check_private_key(certificate.get(), key.get()) != 1) {
    ERR_clear_error();
    throw Exception("The key file \"" + key_file + "\" does not belong to the certificate \"" + certificate_file +
                    "\".");
  }
}

void CheckListenerCertificates(const ServerOptions& options, bool server, bool rest, const SecureString& key_password,
                               const SecureString& rest_key_password, const fs::path& home, int language) {
  const bool check_server = server && options.UseServerSSL, check_rest = rest && options.UseSSLforREST;
  if (!check_server && !check_rest) return;
  // mkdtemp replaces the six X in place, so pattern holds the real folder name afterwards. The
  // folder is created with mode 0700, which matters because key copies are staged in it.
  std::string pattern = (home / ".kx-tls-check-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw EFileError("Cannot make a scratch folder in \"" + home.string() + "\": " + ErrnoText(errno));
  }
  // Removes the folder with the staged keys on a normal return and when a check throws.
  struct Scratch {
    fs::path path;
    ~Scratch() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } scratch{pattern};
  // The limit holds for one run of the tool. A listener with two PKCS#12 files can need four runs,
  // the key and the certificate each with a legacy retry, so about 12 seconds at worst.
  const CertificateTool tool{options.OpenSSLTool, std::chrono::milliseconds(3000), language};
  if (check_server) {
    fs::create_directory(scratch.path / "server");
    // A failure here throws, so the REST files are then not checked.
    CheckListenerCertificate(options.SSLKeyFile, options.SSLCertFile, key_password, tool, home,
                             scratch.path / "server");
  }
  if (check_rest) {
    fs::create_directory(scratch.path / "rest");
    CheckListenerCertificate(options.SSLKeyFileREST, options.SSLCertFileREST, rest_key_password, tool, home,
                             scratch.path / "rest");
  }
}

TCertificatePaths DerivedCertificatePaths(const ServerOptions& options, const fs::path& home) {
  // One "site.pfx" configured for both key and certificate gives Cert/site.key and Cert/site.crt.
  // Deriving again from an option that already names Cert/site.key yields the same path, so the
  // options may be rewritten to the copies. The separate CA folder keeps a CA file of the same
  // name from colliding with the certificate.
  return {Derived(home / "Cert", options.SSLKeyFile, ".key"), Derived(home / "Cert", options.SSLCertFile, ".crt"),
          Derived(home / "CA", options.SSLCAFile, ".crt")};
}

TCertificatePaths DerivedRestCertificatePaths(const ServerOptions& options, const fs::path& home) {
  return {Derived(home / "Cert", options.SSLKeyFileREST, ".key"),
          Derived(home / "Cert", options.SSLCertFileREST, ".crt"), Derived(home / "CA", options.SSLCAFileREST, ".crt")};
}

bool IsPkcs12File(const fs::path& file) {
  // Goes by the name, not the content. A file named just ".pfx" has no extension in
  // std::filesystem terms and counts as no PKCS#12 file.
  const std::string extension = file.extension().string();
  return SameTextAscii(extension, ".pfx") || SameTextAscii(extension, ".p12");
}

void PrepareCertificateFile(const fs::path& source, const fs::path& target, CertificatePart part,
                            const SecureString& pass_phrase, const CertificateTool& tool) {
  std::error_code ec;
  // A target that does not exist yet makes this false, and the work goes on. Links to the same
  // file count as equal.
  if (fs::equivalent(source, target, ec)) return;
  if (IsPkcs12File(source)) {
    // Made in the target's own folder, so the rename stays within one file system and replaces the
    // target in one step.
    TempFile out(CreateTempFileName(target.parent_path()));  // 0600 from the start
    int result = RunPkcs12(source, out.Path(), part, pass_phrase, tool, false);
    // Older exports (RC2, 3DES) need the legacy provider; a tool that hung is not tried again.
    if (result != 0 && result != kOpenSSLTimedOut) {
      result = RunPkcs12(source, out.Path(), part, pass_phrase, tool, true);
    }
    if (result != 0) throw EOSError(static_cast<std::uint32_t>(result), tool.language);
    // Flushed before the rename, so that a crash cannot leave the target's name on content that
    // never reached the disk.
    SyncFile(out.Path());
    DurableRename(out.Path(), target);
    out.Commit();
    return;
  }
  std::string bytes = ReadWhole(source);
  bool same = false;
  if (fs::is_regular_file(target, ec)) {
    std::string current = ReadWhole(target);
    same = current == bytes;
    WipeString(current);
  }
  try {
    if (!same) AtomicWriteFile(target, std::string_view(bytes), 0600);
  } catch (...) {
    WipeString(bytes);
    throw;
  }
  WipeString(bytes);
}

void RememberKeyPassPhrase(ServerStores& stores, const fs::path& key, const SecureString& pass_phrase) {
  const std::string name = key.filename().string();
  // An empty pass phrase is stored too, as "site.key=".
  std::string line = name + "=" + std::string(pass_phrase.view());
  // The stores' lock comes before the certificate store's, the same order as in
  // TlsSetup::KeyPassPhrase; reversing it in one place risks a deadlock.
  StoresReadLock lock_stores(stores);
  std::lock_guard lock(stores.CertStorageLock());
  TStrings& lines = stores.CertStorageContainer().ServerCerts;
  for (auto& existing : lines.Lines) {
    const auto equals = existing.find('=');
    // The name is the text before the first "=", so "SITE.KEY=old" matches "site.key". Lines
    // without "=" are passed over, and the search ends at the first match.
    if (equals != std::string::npos && SameTextAscii(std::string_view(existing).substr(0, equals), name)) {
      // Wiped before the assignment, which may release the old buffer with the phrase still in it.
      WipeString(existing);
      existing = std::move(line);
      return;
    }
  }
  // Adding the line does not mark the stores as changed; UpdateLocalCertificate calls SetModified
  // after this method for that.
  lines.Add(std::move(line));
}

}  // namespace kx
