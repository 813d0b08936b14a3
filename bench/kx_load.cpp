// kx_load: a load driver for the binary protocol, loopback only, bounded in count and time.
//
//   kx_load [--port N [--server-pid PID]] [--seconds S] [--max-exchanges N] [--idle N]
//           [--hostile S] [--scenario updates|fetch|documents|logins|hostile]
//
// Without --port it starts a server of its own in a child process (127.0.0.1, ephemeral port,
// temporary home folder) so that the server's resident memory can be read apart from the
// clients'. Its server holds 64 users "load0" to "load63" (password "load-pw"). It measures:
//   - the ECDH work of one side per second on one thread, in this run, as the baseline: key
//     pair, its PEM, the peer's key from its PEM and the shared secret, as TECDH does them
//     (the PEM texts made and read without OpenSSL's encoder and decoder); and for reference
//     the same with OpenSSL's PEM encoder and decoder;
//   - key exchanges per second (connect, 0x16601, 0x16602, then close) with 1, 8 and 64
//     concurrent clients;
//   - log-ins: one password check (SHA-256 of the password and the user's key, DeriveFileKey
//     kdfLMD 4,096) per second on one thread as their baseline; client log-ins (0x16001) per
//     second on sessions keyed beforehand, one user per client, with 1 and 8 clients, and the
//     server's CPU time per log-in (from /proc/PID/stat, timed parts only) against the check's,
//     beside the same for a request of no work (transport mode 1) at 8 clients: the floor of
//     hand-overs and socket calls under every request (--scenario logins: these alone;
//     KX_PERF_CTL, see PerfControl, profiles them); and the
//     whole sequence (connect, key exchange, log-in, close) with 1, 8 and 64 clients against key
//     exchanges alone;
//   - the server's resident memory before and with N idle sessions (key agreed) open;
//   - key exchanges at 8 clients over TLS 1.3 (connect, handshake, key exchange), against a
//     second server of its own whose certificates the openssl tool makes for the run, as a ratio
//     to the same without TLS measured in the same run;
//   - with --hostile S (S seconds per run, at most 30): the key exchanges per second of 8
//     clients while 16 connections send compressed frames that would inflate to 128 MiB
//     (half before the key, half after it), against the same 8 clients alone; and the
//     server's resident memory before the bombs, at its peak and 10 s after they stop.
//   - log-in and fetch: connect, key exchange, client log-in, 0x16003 of a 10,000-entry database
//     (5 permissions, 200 item lines), close; 1 and 8 clients (one user each) on one database,
//     and 8 clients on 8 databases; against the cost of the answer alone in this process (the
//     export of that document for one user and the packet encode with flags 6), as a ratio;
//     and the answer's size.
//   - entry updates with listeners: one writer updates a 2 KiB entry (0x16101) while 50 other
//     sessions (one user each) with the database open read the pushes; updates per second and
//     pushes delivered per second, against the raw frame send rate of the same run (the same
//     packet encoded under 50 keys and written over loopback to 50 readers) as a ratio; and
//     the updates with no listener.
//   - documents (--scenario documents only): a 64 MiB document uploaded (0x16400) and downloaded
//     (0x16401) by one client, MiB/s each way and the server's peak resident memory, against
//     CompressEncryptStream plus DecryptDecompressStream of the same bytes and a key in this
//     process, as a ratio.
// Failed sessions are counted, and the first error of each kind is printed.

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <signal.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/base/deployment.h"
#include "core/client/protocol_client.h"
#include "core/model/settings_conversion.h"
#include "core/model/settings_storage.h"
#include "core/storage/crypto/ecdh.h"
#include "core/storage/crypto/key_derivation.h"
#include "core/storage/crypto/stream_cipher.h"
#include "core/storage/document/pass_file.h"
#include "core/storage/protocol/packet.h"
#include "platform/debug_log.h"
#include "platform/event_log.h"
#include "server/core/upkeep/open_file_limit.h"
#include "server/core/databases/database_files.h"
#include "server/core/dm_server.h"
#include "server/core/net/kx_context.h"
#include "server/core/stores/server_start.h"
#include "server/handlers/default_routes.h"
#include "server/handlers/request_dispatcher.h"
#include "tests/support/database_test_server.h"
#include "tests/support/inflation_bomb.h"
#include "tests/support/session_test_doubles.h"
#include "tests/support/stored_databases.h"
#include "tests/support/test_certificates.h"

namespace {

using Clock = std::chrono::steady_clock;

volatile unsigned char benchmark_sink = 0;

constexpr int kLoadUsers = 64;
constexpr const char* kLoadPassword = "load-pw";

std::string LoadUser(int i) { return "load" + std::to_string(i); }

// The databases of the fetch runs: 10,000 entries in 100 folders each.
constexpr int kFetchDatabases = 8;
constexpr int kFetchFolders = 100;
constexpr int kFetchEntriesPerFolder = 100;
std::string FetchDatabase(int i) { return "Fetch" + std::to_string(i) + ".kvbe"; }

// The document, and the fingerprints of its entries.
std::unique_ptr<kx::TPassFile> FetchDocument(std::vector<std::string>& entries) {
  auto document = std::make_unique<kx::TPassFile>();
  document->EncType = kx::TEncryptionType::etAES_CBC;
  for (int f = 0; f < kFetchFolders; ++f) {
    kx::TInfo2Item& folder = document->Passwords.Add();
    folder.IsGroup = true;
    folder.ID = "folder " + std::to_string(f);
    for (int e = 0; e < kFetchEntriesPerFolder; ++e) {
      kx::TInfo2Item& entry = folder.SubItems().Add();
      entry.ID = "entry " + std::to_string(f) + "." + std::to_string(e);
      entry.SetLogin("user" + std::to_string(e) + "@example.test");
      entry.SetURL("https://host" + std::to_string(f) + ".example.test/login");
      entries.push_back(entry.FingerPrint);
    }
  }
  document->Loaded();
  return document;
}

// Five permissions: the load users' group may open and read everything but 200 entries (item
// lines); four single users hold other rights.
void AddFetchPermissions(kx::TKVLFileObject& file, const std::string& group_id,
                         const std::vector<std::string>& entries, const std::vector<std::string>& others) {
  kx::TKVLAccessRights& group = file.AccessUsers.Add();
  group.UserID = group_id;
  group.Attr = kx::kRightAccess | kx::kRightRead | kx::kRightModify;
  group.AttrDeny = 0;
  for (int i = 0; i < 200; ++i) group.ItemDenyRights.Lines.push_back(entries[i * 37 % entries.size()] + "=8193");
  for (const std::string& other : others) {
    kx::TKVLAccessRights& rights = file.AccessUsers.Add();
    rights.UserID = other;
    rights.Attr = kx::kRightAccess | kx::kRightRead;
    rights.AttrDeny = 0;
  }
}

// The load users' group and four other users in storage, the fetch databases in storage_dir.
// The caller holds the storage's lock.
void SeedFetchDatabases(kx::TKVLServerSettingsStorage& storage, const std::filesystem::path& storage_dir,
                        const std::vector<kx::TKVLUserObject*>& load_users) {
  kx::TKVLGroupObject& group = storage.Groups.Add();
  group.SetName("loaders");
  for (kx::TKVLUserObject* user : load_users) user->MemberOfGroups.Add(group.ID());
  std::vector<std::string> others;
  for (int i = 0; i < 4; ++i) {
    kx::TKVLUserObject& other = storage.Users.Add();
    other.SetName("other" + std::to_string(i));
    others.push_back(other.ID());
  }
  for (int d = 0; d < kFetchDatabases; ++d) {
    std::vector<std::string> entries;
    auto document = FetchDocument(entries);
    kx::TKVLFileObject& file = kx::test::AddStoredDatabase(storage, storage_dir, FetchDatabase(d), *document);
    AddFetchPermissions(file, group.ID(), entries, others);
  }
}

// The database of the document runs: one document entry that load user 0 may read and change.
constexpr const char* kDocumentDatabase = "Documents.kvbe";
constexpr const char* kDocumentEntry = "D0C00000-0000-4000-8000-000000000001";

void SeedDocumentDatabase(kx::TKVLServerSettingsStorage& storage, const std::filesystem::path& storage_dir,
                          const std::vector<kx::TKVLUserObject*>& load_users) {
  kx::TPassFile document;
  document.EncType = kx::TEncryptionType::etAES_CBC;
  kx::TInfo2Item& entry = document.Passwords.Add();
  entry.FingerPrint = kDocumentEntry;
  entry.ID = "large.bin";
  entry.SetInfoClass(kx::icDocument);
  document.Loaded();
  kx::TKVLFileObject& file = kx::test::AddStoredDatabase(storage, storage_dir, kDocumentDatabase, document);
  kx::TKVLAccessRights& rights = file.AccessUsers.Add();
  rights.UserID = load_users.front()->ID();
  rights.Attr = kx::kRightAccess | kx::kRightRead | kx::kRightModify;
}

// The database of the update runs: one entry of about 2 KiB that every load user may change.
constexpr const char* kUpdateDatabase = "Updates.kvbe";
constexpr const char* kUpdateEntry = "5E1F0000-0000-4000-8000-000000000001";

std::string UpdateDocument(int round) {
  kx::TPassFile document;
  document.EncType = kx::TEncryptionType::etAES_CBC;
  kx::TInfo2Item& entry = document.Passwords.Add();
  entry.FingerPrint = kUpdateEntry;
  entry.ID = "shared entry " + std::to_string(round);
  entry.SetComment(std::string(2048, 'c'));
  kx::MemoryStream stream;
  kx::SavePassFileToStream(stream, document, kx::Deployment().initial_transport_key);
  return stream.ToString();
}

void SeedUpdateDatabase(kx::TKVLServerSettingsStorage& storage, const std::filesystem::path& storage_dir,
                        const std::vector<kx::TKVLUserObject*>& load_users) {
  kx::TPassFile document;
  document.EncType = kx::TEncryptionType::etAES_CBC;
  kx::TInfo2Item& entry = document.Passwords.Add();
  entry.FingerPrint = kUpdateEntry;
  entry.ID = "shared entry";
  document.Loaded();
  kx::TKVLFileObject& file = kx::test::AddStoredDatabase(storage, storage_dir, kUpdateDatabase, document);
  for (kx::TKVLUserObject* user : load_users) {
    kx::TKVLAccessRights& rights = file.AccessUsers.Add();
    rights.UserID = user->ID();
    rights.Attr = kx::kRightAccess | kx::kRightRead | kx::kRightModify;
  }
}

struct Options {
  std::uint16_t port = 0;
  long server_pid = 0;
  double seconds = 2.0;
  long max_exchanges = 20000;
  long idle = 2000;
  double hostile = 0;
  // "updates", "fetch", "documents" or "logins": only those runs; "hostile": only the bombs' run
  // (--hostile S, 5 s when not given), against a server without the fetch databases.
  std::string scenario;
};

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const char* value = argv[i + 1];
    if (name == "--port") o.port = static_cast<std::uint16_t>(std::atoi(value));
    else if (name == "--server-pid") o.server_pid = std::atol(value);
    else if (name == "--seconds") o.seconds = std::min(30.0, std::max(0.1, std::atof(value)));
    else if (name == "--max-exchanges") o.max_exchanges = std::min(1000000L, std::max(1L, std::atol(value)));
    else if (name == "--idle") o.idle = std::min(20000L, std::max(0L, std::atol(value)));
    else if (name == "--hostile") o.hostile = std::min(30.0, std::max(0.0, std::atof(value)));
    else if (name == "--scenario") o.scenario = value;
    else {
      std::cerr << "unknown option " << name << "\n";
      std::exit(2);
    }
  }
  return o;
}

// A line of /proc/PID/status in KiB ("VmRSS", "VmHWM"); 0 when unknown.
long StatusKiB(long pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  }
  return 0;
}

long ResidentKiB(long pid) { return StatusKiB(pid, "VmRSS"); }

// The CPU time (user and system, all threads) and the minor page faults of a process so far.
struct ProcessUsage {
  double cpu_seconds = 0;
  long minor_faults = 0;
};

ProcessUsage UsageOf(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto end = text.rfind(')');
  if (end == std::string::npos) return {};
  // After the command: state, ppid, pgrp, session, tty, tpgid, flags, minflt, cminflt, majflt,
  // cmajflt, utime, stime.
  std::istringstream fields(text.substr(end + 2));
  std::string skip;
  long minflt = 0, utime = 0, stime = 0;
  for (int i = 0; i < 7; ++i) fields >> skip;
  fields >> minflt >> skip >> skip >> skip >> utime >> stime;
  return {static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK)), minflt};
}

// The CPU time of the calling thread, in seconds.
double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Resets the process's peak resident size to its current one; false when not permitted.
bool ResetPeakResident(long pid) {
  std::ofstream clear("/proc/" + std::to_string(pid) + "/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

// Failures by kind (the message with its numbers masked): how often, and the first one whole.
class Failures {
public:
  void Add(const std::string& step, const std::string& message) {
    std::string kind = step + ": ";
    for (char c : message) {
      if (!std::isdigit(static_cast<unsigned char>(c))) kind += c;
      else if (kind.back() != '#') kind += '#';
    }
    std::lock_guard lock(mutex_);
    auto& entry = kinds_[kind];
    if (entry.count++ == 0) entry.first = step + ": " + message;
  }
  void Print() const {
    std::lock_guard lock(mutex_);
    for (const auto& [kind, entry] : kinds_)
      std::printf("  failed %ld x, first: %s\n", entry.count, entry.first.c_str());
  }

private:
  struct Entry {
    long count = 0;
    std::string first;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Entry> kinds_;
};

Failures g_failures;

// Runs one step of a session; a failure is recorded under the step's name and raised again.
template <typename F>
void Step(const char* name, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    g_failures.Add(name, e.what());
    throw;
  }
}

// The child: a server on 127.0.0.1 until the parent closes the pipe; over TLS when a PKI is
// given; with the fetch databases when asked.
[[noreturn]] void RunServerChild(int port_pipe, int stop_pipe, const kx::test::TestPki* pki = nullptr,
                                 bool fetch_databases = false) {
  int code = 0;
  try {
    const auto home = std::filesystem::temp_directory_path() / ("kx_load_home_" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    if (pki != nullptr) {
      std::filesystem::create_directories(home / "Cert");
      std::filesystem::copy_file(pki->server_key, home / "Cert" / "server.key");
      std::filesystem::copy_file(pki->server_certificate, home / "Cert" / "server.crt");
    }
    {
      kx::MemoryEventLog events;
      kx::DebugLog debug;
      kx::TdmServer server(home, events, debug);
      // The start of the server programs, so that the allocator behaves as theirs does.
      if (!kx::PrepareServerStart(home, server.Log())) std::_Exit(1);
      server.Options().Update([pki](kx::ServerOptions& o) {
        o.PortNumber = 0;
        o.IPv = 1;
        o.UseServerSSL = pki != nullptr;
        o.SSLKeyFile = "server.key";
        o.SSLCertFile = "server.crt";
      });
      server.ListenerTuning().loopback_only = true;
      server.ListenerTuning().handler_threads = std::max(2u, std::thread::hardware_concurrency());
      server.SetDispatcher(std::make_shared<kx::RequestDispatcher>(server, kx::DefaultRoutes(server)));
      {
        kx::StoresReadLock stores(server.Stores());
        kx::TKVLServerSettingsStorage& storage = server.Stores().ServerSettingsStorage();
        kx::MonitorGuard guard(storage.Monitor());
        std::vector<kx::TKVLUserObject*> users;
        for (int i = 0; i < kLoadUsers; ++i) {
          kx::TKVLUserObject& user = storage.Users.Add();
          user.SetName(LoadUser(i));
          user.PassHash = kx::PasswordHash(kLoadPassword);
          user.SetAuthMode(kx::kAuthModeOwn);
          users.push_back(&user);
        }
        if (fetch_databases) {
          SeedFetchDatabases(storage, server.StorageDir(), users);
          SeedUpdateDatabase(storage, server.StorageDir(), users);
          SeedDocumentDatabase(storage, server.StorageDir(), users);
        }
      }
      server.StartServer();
      if (pki != nullptr && !server.TlsInUse()) throw std::runtime_error("the server did not start TLS");
      const std::uint16_t port = server.Port();
      if (write(port_pipe, &port, sizeof port) != sizeof port) std::_Exit(1);
      char byte;
      while (read(stop_pipe, &byte, 1) > 0) {
      }
      server.StopServer();
    }
    std::filesystem::remove_all(home);
  } catch (const std::exception& e) {
    std::cerr << "server: " << e.what() << "\n";
    code = 1;
  }
  std::_Exit(code);
}

double EcdhOpsPerSecond(double seconds) {
  kx::TECDH peer;
  peer.Initialize();
  const std::string peer_pem = peer.GetPublicKey();
  long ops = 0;
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    kx::TECDH side;
    side.Initialize();
    std::string pem = side.GetPublicKey();
    side.SetPeerKey(peer_pem);
    kx::SecureString secret = side.GetCommonSecret();
    ++ops;
  }
  return ops / std::chrono::duration<double>(Clock::now() - start).count();
}

// The same work straight on OpenSSL, with its PEM encoder and decoder.
double EcdhWithOpenSSLPemPerSecond(double seconds) {
  kx::TECDH peer;
  peer.Initialize();
  const std::string peer_pem = peer.GetPublicKey();
  auto need = [](bool ok) {
    if (!ok) std::abort();
  };
  long ops = 0;
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new_id(EVP_PKEY_EC, nullptr);
    need(pctx && EVP_PKEY_paramgen_init(pctx) == 1 &&
         EVP_PKEY_CTX_set_ec_paramgen_curve_nid(pctx, kx::kDefaultECDHNID) == 1);
    EVP_PKEY* params = nullptr;
    need(EVP_PKEY_paramgen(pctx, &params) == 1);
    EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_new(params, nullptr);
    EVP_PKEY* key = nullptr;
    need(kctx && EVP_PKEY_keygen_init(kctx) == 1 && EVP_PKEY_keygen(kctx, &key) == 1);
    BIO* out = BIO_new(BIO_s_mem());
    need(PEM_write_bio_PUBKEY(out, key) == 1);
    BIO* in = BIO_new_mem_buf(peer_pem.data(), static_cast<int>(peer_pem.size()));
    EVP_PKEY* peer_key = PEM_read_bio_PUBKEY(in, nullptr, nullptr, nullptr);
    EVP_PKEY_CTX* dctx = EVP_PKEY_CTX_new(key, nullptr);
    std::size_t len = 0;
    need(peer_key && dctx && EVP_PKEY_derive_init(dctx) == 1 && EVP_PKEY_derive_set_peer(dctx, peer_key) == 1 &&
         EVP_PKEY_derive(dctx, nullptr, &len) == 1);
    std::vector<unsigned char> secret(len);
    need(EVP_PKEY_derive(dctx, secret.data(), &len) == 1);
    benchmark_sink = static_cast<unsigned char>(benchmark_sink ^ secret[0]);
    EVP_PKEY_CTX_free(dctx);
    EVP_PKEY_free(peer_key);
    BIO_free_all(in);
    BIO_free_all(out);
    EVP_PKEY_free(key);
    EVP_PKEY_CTX_free(kctx);
    EVP_PKEY_free(params);
    EVP_PKEY_CTX_free(pctx);
    ++ops;
  }
  return ops / std::chrono::duration<double>(Clock::now() - start).count();
}

// The transport key derived from a shared secret (both sides do it once per exchange).
double KeyDerivationsPerSecond(double seconds) {
  kx::TECDH a, b;
  a.Initialize();
  b.Initialize();
  a.SetPeerKey(b.GetPublicKey());
  const kx::SecureString secret = a.GetCommonSecret();
  long ops = 0;
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    kx::TKey256 key = kx::TransportKeyFromSecret(secret);
    benchmark_sink = static_cast<unsigned char>(benchmark_sink ^ key[0]);
    ++ops;
  }
  return ops / std::chrono::duration<double>(Clock::now() - start).count();
}

// What the server does with the password of one log-in: its hash and the user's key. With cpu,
// also the thread's CPU time per check (not lengthened by other processes on a loaded machine).
double PasswordChecksPerSecond(double seconds, double* cpu = nullptr) {
  long ops = 0;
  const double cpu_start = ThreadCpuSeconds();
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    const std::string hash = kx::PasswordHash(kLoadPassword);
    const kx::TKey256 key = kx::DeriveFileKey(kLoadPassword, nullptr, kx::kdfLMD, {}, 4096);
    benchmark_sink = static_cast<unsigned char>(benchmark_sink ^ key[0] ^ static_cast<unsigned char>(hash[0]));
    ++ops;
  }
  if (cpu != nullptr) *cpu = ops > 0 ? (ThreadCpuSeconds() - cpu_start) / static_cast<double>(ops) : 0;
  return ops / std::chrono::duration<double>(Clock::now() - start).count();
}

bool LogIn(kx::ProtocolClient& client, int user) {
  kx::TCSDataPacket answer;
  Step("log-in", [&] {
    answer = client.Request(kx::MakePacket(kx::kRequestClientLogin, "{}", LoadUser(user), kLoadPassword));
  });
  if (answer.dwResult != kx::kStatusOK) g_failures.Add("log-in refused", answer.GetText());
  return answer.dwResult == kx::kStatusOK;
}

struct Rate {
  long done = 0;
  long failed = 0;
  double per_second = 0;
  // The server's CPU seconds (user and system, all threads) over the timed part; 0 when unknown.
  double server_cpu = 0;
};

// With KX_PERF_CTL and KX_PERF_ACK naming the control and acknowledgement fifos of
// `perf record -D -1 --control=fifo:CTL,ACK -p SERVER`, the timed parts of the 8-client log-ins
// switch perf's events on and off, so that a profile holds the log-ins alone. Waits for perf's
// acknowledgement.
void PerfControl(const char* command) {
  static FILE* const ctl = std::getenv("KX_PERF_CTL") ? std::fopen(std::getenv("KX_PERF_CTL"), "w") : nullptr;
  static FILE* const ack = std::getenv("KX_PERF_ACK") ? std::fopen(std::getenv("KX_PERF_ACK"), "r") : nullptr;
  if (ctl == nullptr || ack == nullptr) return;
  std::fputs(command, ctl);
  std::fflush(ctl);
  char line[64];
  if (std::fgets(line, sizeof line, ack) == nullptr) std::fprintf(stderr, "perf did not acknowledge %s", command);
}

// The CPU time of a process, user and system, all threads, in seconds; 0 when unknown.
double ProcessCpuSeconds(long pid) {
  if (pid <= 0) return 0;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name may hold blanks: the fields are counted from after its closing parenthesis.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

Rate KeyExchanges(std::uint16_t port, int clients, double seconds, long max_total,
                  const kx::ClientTlsSettings& tls = {}) {
  std::atomic<long> done{0}, failed{0}, started{0};
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&] {
      while (Clock::now() < end && started.fetch_add(1) < max_total) {
        try {
          kx::ProtocolClient client(std::chrono::seconds(10));
          client.SetTls(tls);
          Step(tls.enabled ? "TLS connect" : "connect", [&] { client.Connect("127.0.0.1", port); });
          Step("key exchange", [&] { client.ExchangeKeys(); });
          ++done;
        } catch (const std::exception&) {
          ++failed;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  return {done.load(), failed.load(), done / elapsed};
}

// A request that costs the server next to nothing (transport mode 1, answered as it came): what
// one request and its answer cost in hand-overs and socket calls, the floor under a log-in.
bool NearlyNothing(kx::ProtocolClient& client, int) {
  kx::TCSDataPacket answer;
  Step("transport mode", [&] { answer = client.Request(kx::MakePacket(kx::kRequestTransportMode, "1", "", "")); });
  return answer.dwResult == kx::kStatusOK;
}

// Log-ins alone: in each round every client keys a batch of sessions (not timed), then all
// clients log in on theirs at once (timed), each as its own user. The server's CPU time is read
// at the start and the end of each timed part. With request, that request in place of the log-in.
Rate LoginsOnKeyedSessions(std::uint16_t port, int clients, double seconds, long server_pid = 0,
                           bool (*request)(kx::ProtocolClient&, int) = LogIn) {
  constexpr int kBatch = 16;
  std::atomic<long> done{0}, failed{0};
  std::atomic<bool> more{true};
  Clock::duration timed{};
  Clock::time_point round_start;
  double server_cpu = 0, round_cpu = 0;
  std::barrier sync(clients, [&]() noexcept {
    // Runs between the phases: the keyed batches are ready, or the log-ins are done.
    if (round_start == Clock::time_point{}) {
      round_cpu = ProcessCpuSeconds(server_pid);
      if (clients == 8) PerfControl("enable\n");
      round_start = Clock::now();
    } else {
      timed += Clock::now() - round_start;
      if (clients == 8) PerfControl("disable\n");
      server_cpu += ProcessCpuSeconds(server_pid) - round_cpu;
      round_start = {};
      if (std::chrono::duration<double>(timed).count() >= seconds) more = false;
    }
  });
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      while (more) {
        std::vector<std::unique_ptr<kx::ProtocolClient>> batch;
        for (int i = 0; i < kBatch; ++i) {
          try {
            auto client = std::make_unique<kx::ProtocolClient>(std::chrono::seconds(10));
            Step("connect", [&] { client->Connect("127.0.0.1", port); });
            Step("key exchange", [&] { client->ExchangeKeys(); });
            batch.push_back(std::move(client));
          } catch (const std::exception&) {
            ++failed;
          }
        }
        sync.arrive_and_wait();
        for (auto& client : batch) {
          try {
            if (request(*client, c)) ++done;
            else ++failed;
          } catch (const std::exception&) {
            ++failed;
          }
        }
        sync.arrive_and_wait();
      }
    });
  }
  for (auto& t : threads) t.join();
  const double elapsed = std::chrono::duration<double>(timed).count();
  return {done.load(), failed.load(), elapsed > 0 ? done / elapsed : 0, server_cpu};
}

// The whole sequence: connect, key exchange, log-in (each client as its own user), close.
Rate FullLogins(std::uint16_t port, int clients, double seconds, long max_total) {
  std::atomic<long> done{0}, failed{0}, started{0};
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      while (Clock::now() < end && started.fetch_add(1) < max_total) {
        try {
          kx::ProtocolClient client(std::chrono::seconds(10));
          Step("connect", [&] { client.Connect("127.0.0.1", port); });
          Step("key exchange", [&] { client.ExchangeKeys(); });
          if (LogIn(client, c % kLoadUsers)) ++done;
          else ++failed;
        } catch (const std::exception&) {
          ++failed;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  return {done.load(), failed.load(), done / elapsed};
}

// Log-in and fetch: connect, key exchange, log-in, 0x16003, close; client c fetches database
// c % databases. The size of the last answer's frame goes to answer_bytes.
Rate LoginAndFetch(std::uint16_t port, int clients, int databases, double seconds, std::atomic<long>& answer_bytes) {
  std::atomic<long> done{0}, failed{0};
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      while (Clock::now() < end) {
        try {
          kx::ProtocolClient client(std::chrono::seconds(30));
          Step("connect", [&] { client.Connect("127.0.0.1", port); });
          Step("key exchange", [&] { client.ExchangeKeys(); });
          if (!LogIn(client, c % kLoadUsers)) {
            ++failed;
            continue;
          }
          kx::TCSDataPacket answer;
          Step("fetch", [&] { answer = client.Request(kx::MakePacket(kx::kRequestGetDatabase, FetchDatabase(c % databases))); });
          if (answer.dwResult != kx::kStatusOK) {
            g_failures.Add("fetch refused", answer.GetText());
            ++failed;
            continue;
          }
          answer_bytes = static_cast<long>(answer.dwTextSize + answer.dwDataSize + answer.dwDataSize2);
          ++done;
        } catch (const std::exception&) {
          ++failed;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  return {done.load(), failed.load(), done / elapsed};
}

// The answer alone, in this process: the export of one fetch database for one load user and the
// packet encode with flags 6, per second on one thread; the frame's size goes to frame_bytes.
double FetchAnswersPerSecond(double seconds, long& frame_bytes, double& cpu_ms) {
  kx::test::DatabaseTestServer t;
  kx::TdmServer& server = t.Server();
  std::shared_ptr<kx::TKVLUserObject> user;
  {
    kx::StoresReadLock stores(server.Stores());
    kx::MonitorGuard guard(t.Settings().Monitor());
    kx::TKVLUserObject& load = t.Settings().Users.Add();
    load.SetName(LoadUser(0));
    SeedFetchDatabases(t.Settings(), t.StorageDir(), {&load});
    user = t.Settings().Users.SharedOf(&load);
  }
  auto file = t.FindDatabase(FetchDatabase(0));
  auto context = std::make_shared<kx::TKXContext>(1, "127.0.0.1", 1, std::make_shared<kx::test::RecordingConnection>());
  server.Sessions().Add(context);
  server.Sessions().SetClient(*context, user);
  context->FClientType = kx::kRequestClientLogin;
  const kx::TKey256 key{};
  long done = 0;
  const auto start = Clock::now();
  const double cpu_start = ThreadCpuSeconds();
  const auto end = start + std::chrono::duration<double>(seconds);
  while (Clock::now() < end || done == 0) {
    kx::StoresReadLock stores(server.Stores());
    kx::MemoryStream exported = server.GetPasswordFile(*context, *file);
    kx::TCSDataPacket packet;
    packet.dwRequestType = kx::kRequestGetDatabase;
    packet.SetText(FetchDatabase(0));
    packet.SetData(exported.Bytes());
    kx::MemoryStream frame;
    packet.SaveToStream(frame, key, kx::kPacketFlagCompressed | kx::kPacketFlagCBC);
    frame_bytes = static_cast<long>(frame.Size());
    ++done;
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  cpu_ms = 1000 * (ThreadCpuSeconds() - cpu_start) / static_cast<double>(done);
  server.Sessions().SetClient(*context, nullptr);
  server.Sessions().Remove(*context);
  return done / elapsed;
}

// Log-in and fetch at 1 and 8 clients against the answer alone. With the server's process id
// also the server's CPU time and minor page faults per fetch (key exchange and log-in included),
// and the answer's CPU time over that: a figure a busy machine disturbs less than the rates.
void FetchRuns(std::uint16_t port, double seconds, long server_pid) {
  long frame_bytes = 0;
  double alone_cpu_ms = 0;
  const double alone = FetchAnswersPerSecond(std::min(seconds, 3.0), frame_bytes, alone_cpu_ms);
  std::printf("\n%-52s %12.1f /s\n", "fetch answer alone (export + encode, flags 6), 1 thread", alone);
  std::printf("%-52s %12.1f ms\n", "  its CPU time", alone_cpu_ms);
  std::printf("%-52s %12ld bytes\n", "  its frame", frame_bytes);
  std::printf("\n%-24s %12s %10s %8s %14s %22s %14s %12s %16s\n", "log-in and fetch", "fetches/s", "done", "failed",
              "answer bytes", "ratio to answer alone", "server ms CPU", "faults", "answer CPU ratio");
  struct Run {
    const char* name;
    int clients, databases;
  };
  for (const Run run : {Run{"1 client", 1, 1}, Run{"8 clients, 1 database", 8, 1}, Run{"8 clients, 8 databases", 8, 8}}) {
    std::atomic<long> answer_bytes{0};
    const ProcessUsage before = server_pid ? UsageOf(server_pid) : ProcessUsage{};
    const Rate r = LoginAndFetch(port, run.clients, run.databases, seconds, answer_bytes);
    const ProcessUsage after = server_pid ? UsageOf(server_pid) : ProcessUsage{};
    const double fetches = r.done > 0 ? static_cast<double>(r.done) : 1.0;
    const double server_ms = 1000 * (after.cpu_seconds - before.cpu_seconds) / fetches;
    std::printf("%-24s %12.1f %10ld %8ld %14ld %22.2f %14.1f %12.0f %16.2f\n", run.name, r.per_second, r.done,
                r.failed, answer_bytes.load(), alone > 0 ? r.per_second / alone : 0.0, server_ms,
                static_cast<double>(after.minor_faults - before.minor_faults) / fetches,
                server_ms > 0 ? alone_cpu_ms / server_ms : 0.0);
  }
}

// Entry updates with listeners: user 0 updates the entry as fast as it is answered while
// `listeners` sessions (users 1 to listeners) read the pushes.
struct UpdateRun {
  Rate updates;
  long pushes = 0;
  double pushes_per_second = 0;
  long frame_bytes = 0;
};

UpdateRun EntryUpdates(std::uint16_t port, int listeners, double seconds) {
  UpdateRun run;
  auto open = [&](int user) {
    auto client = std::make_unique<kx::ProtocolClient>(std::chrono::seconds(30));
    Step("connect", [&] { client->Connect("127.0.0.1", port); });
    Step("key exchange", [&] { client->ExchangeKeys(); });
    if (!LogIn(*client, user)) throw std::runtime_error("log-in refused");
    const kx::TCSDataPacket fetched = client->Request(kx::MakePacket(kx::kRequestGetDatabase, kUpdateDatabase));
    if (fetched.dwResult != kx::kStatusOK) {
      g_failures.Add("update database fetch", fetched.GetText());
      throw std::runtime_error("fetch refused");
    }
    return client;
  };
  std::vector<std::unique_ptr<kx::ProtocolClient>> readers;
  try {
    for (int i = 1; i <= listeners; ++i) readers.push_back(open(i));
  } catch (const std::exception&) {
    ++run.updates.failed;
    return run;
  }
  std::atomic<bool> writing{true};
  std::atomic<long> pushes{0};
  std::vector<std::thread> threads;
  for (auto& reader : readers) {
    threads.emplace_back([&, client = reader.get()] {
      kx::TCSDataPacket packet;
      for (;;) {
        const auto result = client->Read(packet, std::chrono::milliseconds(200));
        if (result == kx::ProtocolClient::ReadResult::Packet) {
          ++pushes;
          continue;
        }
        if (result == kx::ProtocolClient::ReadResult::Closed || !writing) break;
      }
    });
  }
  std::vector<std::string> documents;
  for (int i = 0; i < 8; ++i) documents.push_back(UpdateDocument(i));
  run.frame_bytes = static_cast<long>(documents[0].size());
  const auto start = Clock::now();
  try {
    auto writer = open(0);
    const auto end = start + std::chrono::duration<double>(seconds);
    for (long round = 0; Clock::now() < end; ++round) {
      const kx::TCSDataPacket answer = writer->Request(
          kx::MakePacket(0x16101, kUpdateDatabase, documents[static_cast<std::size_t>(round % 8)], kUpdateEntry));
      if (answer.dwResult == kx::kStatusOK) {
        ++run.updates.done;
      } else {
        g_failures.Add("update refused", answer.GetText());
        ++run.updates.failed;
      }
    }
  } catch (const std::exception& e) {
    g_failures.Add("update writer", e.what());
    ++run.updates.failed;
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  writing = false;
  for (auto& t : threads) t.join();
  run.updates.per_second = run.updates.done / elapsed;
  run.pushes = pushes.load();
  run.pushes_per_second = run.pushes / elapsed;
  return run;
}

// The raw send rate of the same pushes: the update packet encoded under `readers` keys and each
// frame written over loopback to its own reader, which drains it; frames per second.
double RawPushFramesPerSecond(int readers, double seconds) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, readers) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listener >= 0) close(listener);
    return 0;
  }
  std::vector<int> senders;
  std::vector<std::thread> drains;
  for (int i = 0; i < readers; ++i) {
    const int sender = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(sender, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(sender);
      break;
    }
    const int reader = accept(listener, nullptr, nullptr);
    senders.push_back(sender);
    drains.emplace_back([reader] {
      char buffer[65536];
      while (read(reader, buffer, sizeof buffer) > 0) {
      }
      close(reader);
    });
  }
  close(listener);
  std::vector<kx::TKey256> keys(senders.size());
  for (std::size_t i = 0; i < keys.size(); ++i) keys[i].fill(static_cast<unsigned char>(i + 1));
  kx::TCSDataPacket packet = kx::MakePacket(0x16101, kUpdateDatabase, UpdateDocument(0), kUpdateEntry);
  long frames = 0;
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  while (Clock::now() < end || frames == 0) {
    for (std::size_t i = 0; i < senders.size(); ++i) {
      kx::MemoryStream frame;
      packet.SaveToStream(frame, keys[i], kx::kPacketFlagCBC);
      const std::string bytes = frame.ToString();
      std::size_t written = 0;
      while (written < bytes.size()) {
        const ssize_t n = write(senders[i], bytes.data() + written, bytes.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
      }
      ++frames;
    }
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  for (const int sender : senders) close(sender);
  for (auto& t : drains) t.join();
  return frames / elapsed;
}

void EntryUpdateRuns(std::uint16_t port, double seconds) {
  constexpr int kListeners = 50;
  const UpdateRun alone = EntryUpdates(port, 0, seconds);
  const UpdateRun heard = EntryUpdates(port, kListeners, seconds);
  const double raw = RawPushFramesPerSecond(kListeners, seconds);
  std::printf("\n%-36s %12s %10s %8s %14s %22s\n", "entry updates (2 KiB entry)", "updates/s", "done", "failed",
              "pushes/s", "ratio to raw frames");
  std::printf("%-36s %12.1f %10ld %8ld %14s %22s\n", "0 listeners", alone.updates.per_second, alone.updates.done,
              alone.updates.failed, "-", "-");
  std::printf("%-36s %12.1f %10ld %8ld %14.0f %22.2f\n", "50 listeners (one user each)", heard.updates.per_second,
              heard.updates.done, heard.updates.failed, heard.pushes_per_second,
              raw > 0 ? heard.pushes_per_second / raw : 0.0);
  std::printf("%-36s %12.0f frames/s (%ld-byte entry document)\n", "  raw: encode + write to 50 readers", raw,
              heard.frame_bytes);
  std::printf("%-36s %12ld of %ld\n", "  pushes delivered", heard.pushes, heard.updates.done * kListeners);
}

// The payload every bomb carries: 128 MiB of zeros in about 130 KiB.
constexpr std::uint64_t kBombPayload = std::uint64_t{1} << 27;

struct BombCount {
  long sent = 0;
  long refused = 0;   // closed without an answer, as they must be
  long answered = 0;  // served: the cap did not hold
};

// Connections that send compressed frames (flags 0x6) which would inflate to kBombPayload,
// one per connection, reconnecting after each, until end or until max bombs went out. Odd
// bombers agree a key first (its derived key encrypts the bomb), even ones send under the
// initial key.
BombCount Bombard(std::uint16_t port, int bombers, Clock::time_point end, long max_bombs) {
  const std::string packed = kx::test::CompressedZeroPayload(kx::kRequestKeyExchange, kBombPayload);
  // Every connection starts under the same key: one frame serves all bombs sent before the key.
  const std::string before_key = kx::test::CompressedFrame(packed, kx::Deployment().initial_transport_key);
  std::atomic<long> sent{0}, refused{0}, answered{0}, started{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < bombers; ++i) {
    threads.emplace_back([&, after_key = i % 2 == 1] {
      while (Clock::now() < end && started.fetch_add(1) < max_bombs) {
        try {
          kx::ProtocolClient client(std::chrono::seconds(10));
          Step("bomber connect", [&] { client.Connect("127.0.0.1", port); });
          if (after_key) Step("bomber key exchange", [&] { client.ExchangeKeys(); });
          Step("bomb",
               [&] { client.SendBytes(after_key ? kx::test::CompressedFrame(packed, client.Key()) : before_key); });
          ++sent;
          kx::TCSDataPacket answer;
          if (client.Read(answer, std::chrono::seconds(10)) == kx::ProtocolClient::ReadResult::Closed) {
            ++refused;
          } else {
            ++answered;
          }
        } catch (const std::exception&) {
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  return {sent.load(), refused.load(), answered.load()};
}

void HostileRun(const Options& options) {
  constexpr int kClients = 8, kBombers = 16;
  const Rate alone = KeyExchanges(options.port, kClients, options.hostile, options.max_exchanges);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long pid = options.server_pid;
  const long before = pid ? ResidentKiB(pid) : 0;
  const bool peak_reset = pid && ResetPeakResident(pid);
  // Bombs start with the clients and stop with them.
  const auto end = Clock::now() +
                   std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.hostile));
  BombCount bombs;
  std::thread bombard([&] { bombs = Bombard(options.port, kBombers, end, 100000); });
  const Rate attacked = KeyExchanges(options.port, kClients, options.hostile, options.max_exchanges);
  bombard.join();
  const long peak = pid ? (peak_reset ? StatusKiB(pid, "VmHWM") : ResidentKiB(pid)) : 0;
  std::this_thread::sleep_for(std::chrono::seconds(10));
  const long after = pid ? ResidentKiB(pid) : 0;

  std::printf("\nhostile: %d clients exchanging keys, %d connections sending bombs (128 MiB each inflated)\n", kClients,
              kBombers);
  std::printf("%-44s %12.0f /s (failed %ld)\n", "exchanges without bombs", alone.per_second, alone.failed);
  std::printf("%-44s %12.0f /s (failed %ld)\n", "exchanges with bombs", attacked.per_second, attacked.failed);
  std::printf("%-44s %12.2f\n", "ratio (goal above 0.8)",
              alone.per_second > 0 ? attacked.per_second / alone.per_second : 0);
  std::printf("%-44s %12ld (refused %ld, answered %ld)\n", "bombs sent", bombs.sent, bombs.refused, bombs.answered);
  if (pid) {
    std::printf("%-44s %12ld KiB\n", "server resident memory before the bombs", before);
    std::printf("%-44s %12ld KiB%s\n", "server resident memory at its peak", peak,
                peak_reset ? "" : " (now; the peak could not be reset)");
    std::printf("%-44s %12ld KiB\n", "server resident memory 10 s after", after);
  }
}

// A server of its own in a child process, over TLS when a PKI is given; port 0 when it did not
// start.
struct ServerChild {
  pid_t pid = 0;
  int stop_pipe = -1;
  std::uint16_t port = 0;
};

ServerChild StartServerChild(const kx::test::TestPki* pki) {
  ServerChild child;
  int port_pipe[2], stop_pipe[2];
  if (pipe(port_pipe) != 0 || pipe(stop_pipe) != 0) return child;
  child.pid = fork();
  if (child.pid < 0) return child;
  if (child.pid == 0) {
    close(port_pipe[0]);
    close(stop_pipe[1]);
    RunServerChild(port_pipe[1], stop_pipe[0], pki);
  }
  close(port_pipe[1]);
  close(stop_pipe[0]);
  child.stop_pipe = stop_pipe[1];
  if (read(port_pipe[0], &child.port, sizeof child.port) != sizeof child.port) child.port = 0;
  close(port_pipe[0]);
  return child;
}

void StopServerChild(ServerChild& child) {
  if (child.pid <= 0) return;
  close(child.stop_pipe);
  int status = 0;
  waitpid(child.pid, &status, 0);
  child.pid = 0;
}

// Key exchanges of 8 clients over TLS 1.3 against the same on plain TCP, each against a fresh
// server of its own, so that both meet the same server state.
void CompareTls(double seconds, long max_exchanges) {
  const auto folder = std::filesystem::temp_directory_path() / ("kx_load_pki_" + std::to_string(getpid()));
  try {
    const kx::test::TestPki pki = kx::test::MakeTestPki(folder);
    ServerChild plain = StartServerChild(nullptr);
    ServerChild tls = StartServerChild(&pki);
    if (plain.port == 0 || tls.port == 0) {
      std::cerr << "a server for the TLS comparison did not start\n";
    } else {
      const kx::ClientTlsSettings settings{true, pki.ca_certificate.string(), "127.0.0.1"};
      const Rate without = KeyExchanges(plain.port, 8, seconds, max_exchanges);
      const Rate with = KeyExchanges(tls.port, 8, seconds, max_exchanges, settings);
      std::printf("\n%-44s %12s %10s %8s\n", "8 clients: connect + key exchange", "per second", "done", "failed");
      std::printf("%-44s %12.0f %10ld %8ld\n", "plain TCP", without.per_second, without.done, without.failed);
      std::printf("%-44s %12.0f %10ld %8ld\n", "TLS 1.3, handshake included", with.per_second, with.done,
                  with.failed);
      std::printf("%-44s %12.2f\n", "ratio TLS / plain",
                  without.per_second > 0 ? with.per_second / without.per_second : 0.0);
    }
    // The TLS server's process holds a copy of the plain one's stop pipe: it ends first.
    StopServerChild(tls);
    StopServerChild(plain);
  } catch (const std::exception& e) {
    std::cerr << "TLS comparison: " << e.what() << "\n";
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace

// The password check on one thread, then log-ins on keyed sessions with 1 and 8 clients: their
// rate, and the server's CPU time per log-in against the check's CPU time, measured in this run.
void LoginRuns(const Options& options) {
  double check_cpu = 0;
  const double checks = PasswordChecksPerSecond(std::min(options.seconds, 2.0), &check_cpu);
  std::printf("\n%-44s %12.0f /s %8.2f us CPU\n", "password check (SHA-256 + key), 1 thread", checks,
              check_cpu * 1e6);
  std::printf("\n%-10s %12s %10s %8s %22s %14s %18s\n", "clients", "log-ins/s", "done", "failed",
              "ratio to check 1 thread", "server CPU us", "CPU / check");
  for (int clients : {1, 8}) {
    const Rate r = LoginsOnKeyedSessions(options.port, clients, options.seconds, options.server_pid);
    const double cpu_us = r.done > 0 ? r.server_cpu * 1e6 / r.done : 0;
    std::printf("%-10d %12.0f %10ld %8ld %22.2f %14.1f %18.1f%s\n", clients, r.per_second, r.done, r.failed,
                r.per_second / checks, cpu_us, check_cpu > 0 ? cpu_us / (check_cpu * 1e6) : 0.0,
                clients == 8 ? "  (goal: at most 10)" : "");
  }
  const Rate floor = LoginsOnKeyedSessions(options.port, 8, options.seconds, options.server_pid, NearlyNothing);
  const double floor_us = floor.done > 0 ? floor.server_cpu * 1e6 / floor.done : 0;
  std::printf("%-10s %12.0f %10ld %8ld %22s %14.1f %18.1f  (a request of no work: the floor)\n", "8", floor.per_second,
              floor.done, floor.failed, "", floor_us, check_cpu > 0 ? floor_us / (check_cpu * 1e6) : 0.0);
}

// A 64 MiB document up and down through the server, three rounds each, against the cipher and
// zlib framing of the stored file in this process.
void DocumentRuns(std::uint16_t port, long server_pid) {
  constexpr std::size_t kSize = std::size_t{64} << 20;
  constexpr int kRounds = 3;
  std::string content(kSize, '\0');
  for (std::size_t i = 0; i < kSize; ++i) content[i] = static_cast<char>((i * 2654435761u) >> 13);
  const double mib = static_cast<double>(kSize) / (1 << 20);

  kx::TKey256 key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i * 37 + 1);
  double local_seconds = 0;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = Clock::now();
    kx::MemoryStream source(content);
    kx::MemoryStream stored;
    kx::CompressEncryptStream(source, stored, key, kx::TEncryptionType::etAES_CBC);
    stored.SetPosition(0);
    kx::MemoryStream plain;
    kx::DecryptDecompressStream(stored, plain, key, kx::TEncryptionType::etAES_CBC, kSize);
    local_seconds += std::chrono::duration<double>(Clock::now() - start).count();
    if (plain.Size() != kSize) g_failures.Add("local round trip", "size differs");
  }
  const double local = mib * kRounds / local_seconds;

  const long before = ResidentKiB(server_pid);
  double up_seconds = 0, down_seconds = 0;
  long failed = 0;
  try {
    kx::ProtocolClient client(std::chrono::seconds(120));
    Step("connect", [&] { client.Connect("127.0.0.1", port); });
    Step("key exchange", [&] { client.ExchangeKeys(); });
    if (!LogIn(client, 0)) throw std::runtime_error("log-in refused");
    const kx::TCSDataPacket fetched = client.Request(kx::MakePacket(kx::kRequestGetDatabase, kDocumentDatabase));
    if (fetched.dwResult != kx::kStatusOK) throw std::runtime_error(fetched.GetText());
    for (int round = 0; round < kRounds; ++round) {
      auto start = Clock::now();
      const kx::TCSDataPacket up = client.Request(kx::MakePacket(0x16400, kDocumentDatabase, content, kDocumentEntry));
      up_seconds += std::chrono::duration<double>(Clock::now() - start).count();
      if (up.dwResult != kx::kStatusOK) {
        ++failed;
        g_failures.Add("upload", up.GetText());
      }
      start = Clock::now();
      const kx::TCSDataPacket down = client.Request(kx::MakePacket(0x16401, kDocumentDatabase, "", kDocumentEntry));
      down_seconds += std::chrono::duration<double>(Clock::now() - start).count();
      if (down.dwResult != kx::kStatusOK || down.lpData.size() != kSize) {
        ++failed;
        g_failures.Add("download", down.GetText());
      }
    }
  } catch (const std::exception& e) {
    ++failed;
    g_failures.Add("documents", e.what());
  }
  const double up = up_seconds > 0 ? mib * kRounds / up_seconds : 0;
  const double down = down_seconds > 0 ? mib * kRounds / down_seconds : 0;
  std::printf("\n%-44s %12s %8s %26s\n", "documents (64 MiB, 3 rounds)", "MiB/s", "failed", "ratio to local cipher+zlib");
  std::printf("%-44s %12.1f %8s %26s\n", "local CompressEncrypt + DecryptDecompress", local, "-", "1.00");
  std::printf("%-44s %12.1f %8ld %26.2f\n", "upload through kx_server", up, failed, up / local);
  std::printf("%-44s %12.1f %8s %26.2f\n", "download through kx_server", down, "", down / local);
  std::printf("%-44s %9ld KiB before, peak %ld KiB\n", "server resident memory", before,
              StatusKiB(server_pid, "VmHWM"));
}

int main(int argc, char** argv) {
  Options options = ParseOptions(argc, argv);
  const std::uint64_t files = kx::RaiseOpenFileLimit();
  signal(SIGPIPE, SIG_IGN);

  pid_t child = 0;
  int stop_pipe[2] = {-1, -1};
  if (options.port == 0) {
    int port_pipe[2];
    if (pipe(port_pipe) != 0 || pipe(stop_pipe) != 0) return 1;
    child = fork();
    if (child < 0) return 1;
    if (child == 0) {
      close(port_pipe[0]);
      close(stop_pipe[1]);
      RunServerChild(port_pipe[1], stop_pipe[0], nullptr, options.scenario != "hostile");
    }
    close(port_pipe[1]);
    close(stop_pipe[0]);
    if (read(port_pipe[0], &options.port, sizeof options.port) != sizeof options.port) {
      std::cerr << "the server did not start\n";
      return 1;
    }
    close(port_pipe[0]);
    options.server_pid = child;
  }

  std::printf("kx_load: server 127.0.0.1:%u, open-file limit %llu\n", options.port,
              static_cast<unsigned long long>(files));
  if (options.scenario == "updates" || options.scenario == "fetch" || options.scenario == "documents" ||
      options.scenario == "logins" || options.scenario == "hostile") {
    if (options.scenario == "updates") EntryUpdateRuns(options.port, options.seconds);
    else if (options.scenario == "fetch") FetchRuns(options.port, options.seconds, options.server_pid);
    else if (options.scenario == "documents") DocumentRuns(options.port, options.server_pid);
    else if (options.scenario == "logins") LoginRuns(options);
    else {
      if (options.hostile <= 0) options.hostile = 5;
      HostileRun(options);
    }
    if (child > 0) {
      close(stop_pipe[1]);
      int status = 0;
      waitpid(child, &status, 0);
    }
    g_failures.Print();
    return 0;
  }
  const double ecdh = EcdhOpsPerSecond(std::min(options.seconds, 2.0));
  const double ecdh_pem = EcdhWithOpenSSLPemPerSecond(std::min(options.seconds, 2.0));
  const double derive = KeyDerivationsPerSecond(std::min(options.seconds, 1.0));
  std::printf("\n%-52s %12.0f /s\n", "ECDH one side without PEM (c2pnb163v1), 1 thread", ecdh);
  std::printf("%-52s %12.0f /s\n", "  for reference: with OpenSSL's PEM, 1 thread", ecdh_pem);
  std::printf("%-52s %12.0f /s\n", "transport key from secret, 1 thread", derive);
  std::printf("\n%-10s %12s %10s %8s %22s\n", "clients", "exchanges/s", "done", "failed", "ratio to ECDH 1 thread");
  double exchanges[3] = {};
  int row = 0;
  for (int clients : {1, 8, 64}) {
    const Rate r = KeyExchanges(options.port, clients, options.seconds, options.max_exchanges);
    exchanges[row++] = r.per_second;
    std::printf("%-10d %12.0f %10ld %8ld %22.2f%s\n", clients, r.per_second, r.done, r.failed, r.per_second / ecdh,
                clients == 8 ? "  (goal: at least 2)" : "");
  }

  LoginRuns(options);
  std::printf("\n%-10s %12s %10s %8s %22s\n", "clients", "sequences/s", "done", "failed", "ratio to exchanges");
  row = 0;
  for (int clients : {1, 8, 64}) {
    const Rate r = FullLogins(options.port, clients, options.seconds, options.max_exchanges);
    const double base = exchanges[row++];
    std::printf("%-10d %12.0f %10ld %8ld %22.2f\n", clients, r.per_second, r.done, r.failed,
                base > 0 ? r.per_second / base : 0.0);
  }

  FetchRuns(options.port, options.seconds, options.server_pid);

  EntryUpdateRuns(options.port, options.seconds);

  if (options.idle > 0) {
    // Let the sessions of the rate runs end before the baseline is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long before = options.server_pid ? ResidentKiB(options.server_pid) : 0;
    std::vector<std::unique_ptr<kx::ProtocolClient>> idle(options.idle);
    std::atomic<long> next{0}, failed{0};
    std::vector<std::thread> openers;
    for (int i = 0; i < 16; ++i) {
      openers.emplace_back([&] {
        for (long n = next++; n < options.idle; n = next++) {
          try {
            auto client = std::make_unique<kx::ProtocolClient>(std::chrono::seconds(10));
            Step("idle connect", [&] { client->Connect("127.0.0.1", options.port); });
            Step("idle key exchange", [&] { client->ExchangeKeys(); });
            idle[n] = std::move(client);
          } catch (const std::exception&) {
            ++failed;
          }
        }
      });
    }
    for (auto& t : openers) t.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long with = options.server_pid ? ResidentKiB(options.server_pid) : 0;
    const long open = options.idle - failed;
    std::printf("\n%-44s %ld (failed %ld)\n", "idle sessions open (key agreed)", open, failed.load());
    if (options.server_pid) {
      std::printf("%-44s %ld KiB\n", "server resident memory before", before);
      std::printf("%-44s %ld KiB\n", "server resident memory with idle sessions", with);
      std::printf("%-44s %.1f KiB\n", "per idle session", open > 0 ? double(with - before) / open : 0.0);
    }
    idle.clear();
  }

  if (options.hostile > 0) HostileRun(options);

  if (child > 0) {
    close(stop_pipe[1]);
    int status = 0;
    waitpid(child, &status, 0);
  }
  CompareTls(options.seconds, options.max_exchanges);
  g_failures.Print();
  return 0;
}
