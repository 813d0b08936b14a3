// kx_mirror_load: the mirror link between two built kx_server processes on loopback, a principal
// and its mirror (plain TCP), each with its own home and runtime folder, bounded in time.
//
//   kx_mirror_load [--databases N] [--megabytes M] [--rounds R] [--interval-ms I]
//
// The principal's home is seeded before its start with N databases (default 100) of three files
// each: the document (entries, enciphered) and two attachments of random bytes, M MiB in all
// (default 100). Measured:
//   - the first full push: every item of the principal's list reaches the mirror, which starts
//     empty. Arrivals are seen on the mirror's disk (each file appears whole: it is renamed into
//     place); the rate is taken from the first arrival to the last, so that the server's start
//     and the pass timer's first wait stay out of it.
//   - steady passes with one changed file: an entry added to one database on the principal, so
//     that its auto-save writes the document again and the next pass sends that file alone. The
//     pass's share is timed with inotify, from the principal's pass opening the saved document to
//     the document being renamed into place on the mirror; the wait for the auto-save and the
//     pass timer is printed apart.
//   - in the same run, the baseline: the same bytes (the same item texts and files) encoded as
//     0x16702 packets with flags 4 under a transport key and written to a loopback socket that a
//     thread drains. Each figure of the link is printed with its ratio to the baseline.
//   - for the first push also the local baseline: the same folders made and the same files
//     written and flushed (fsync) one by one in a folder of the mirror's file system, with the
//     folders flushed once per batch of kLocalBatch items; items/s of the link against it.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/document_texts.h"
#include "core/base/deployment.h"
#include "core/base/fingerprint.h"
#include "core/base/stream.h"
#include "core/client/protocol_client.h"
#include "core/model/settings_storage.h"
#include "core/model/sync_list.h"
#include "core/storage/document/access_rights.h"
#include "core/storage/document/pass_file.h"
#include "core/storage/protocol/packet.h"
#include "core/storage/protocol/request_codes.h"
#include "server/core/databases/database_files.h"
#include "tests/support/login_users.h"
#include "tests/support/server_process.h"
#include "tests/support/stored_databases.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using kx::TCSDataPacket;

constexpr std::uint32_t kAll =
    kx::kRightAccess | kx::kRightRead | kx::kRightModify | kx::kRightInsert | kx::kRightDelete;
constexpr std::uint32_t kRequestFetchDatabase = 0x16003;
constexpr std::uint32_t kRequestAddEntry = 0x16102;
constexpr const char* kUser = "bench";
constexpr const char* kPassword = "bench-secret";
constexpr int kAttachmentsPerDatabase = 2;
constexpr int kDocumentEntries = 400;  // a document of about 350 KiB

struct Options {
  int databases = 100;
  int megabytes = 100;
  int rounds = 5;
  int interval_ms = 100;
};

std::string Database(int i) { return "Mirror" + std::to_string(i) + ".kvbe"; }

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
double MiB(std::uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
}

// Bytes that no compressor shrinks, as enciphered attachments are.
std::string RandomBytes(std::mt19937_64& random, std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; i += 8) {
    const std::uint64_t word = random();
    std::memcpy(bytes.data() + i, &word, std::min<std::size_t>(8, size - i));
  }
  return bytes;
}

std::string HexName(std::mt19937_64& random) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string name(32, '0');
  for (char& c : name) c = kHex[random() % 16];
  return name;
}

// One file the principal lists: its stored name, type and where it lies below the databases folder.
struct SeededFile {
  std::string stored_name;  // "Mirror7.dbp\_database.kvbd"
  fs::path relative;        // "Mirror7.dbp/_database.kvbd"
  std::uint64_t size = 0;
};

// ---- the baseline: the same items encoded with flags 4 onto a loopback socket ------------------

class LoopbackSink {
public:
  LoopbackSink() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("loopback listener");
    }
    writer_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(writer_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("loopback connect");
    }
    const int reader = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    drain_ = std::thread([this, reader] {
      std::vector<char> buffer(1 << 20);
      for (;;) {
        const ssize_t n = ::recv(reader, buffer.data(), buffer.size(), 0);
        if (n <= 0) break;
        received_ += static_cast<std::uint64_t>(n);
      }
      ::close(reader);
    });
  }
  ~LoopbackSink() {
    ::shutdown(writer_, SHUT_WR);
    drain_.join();
    ::close(writer_);
  }
  void Write(std::span<const kx::Byte> bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(writer_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("loopback send");
      sent += static_cast<std::size_t>(n);
    }
  }

private:
  int writer_ = -1;
  std::thread drain_;
  std::atomic<std::uint64_t> received_{0};
};

struct Item {
  std::string json;
  const std::string* data = nullptr;
};

// Seconds to encode and write items once, the best of repeats.
double Baseline(const std::vector<Item>& items, int repeats) {
  kx::TKey256 key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<kx::Byte>(i * 7 + 3);
  double best = 1e30;
  LoopbackSink sink;
  for (int r = 0; r < repeats; ++r) {
    const auto start = Clock::now();
    for (const Item& item : items) {
      TCSDataPacket packet = kx::MakePacket(kx::kRequestMirrorReceiveFile, item.json);
      if (item.data != nullptr) packet.SetData(*item.data);
      kx::MemoryStream frame;
      packet.SaveToStream(frame, key, kx::kPacketFlagCBC);
      sink.Write(frame.Bytes());
    }
    best = std::min(best, Seconds(Clock::now() - start));
  }
  return best;
}

// Items (folders and files) per batch of the local baseline.
constexpr std::size_t kLocalBatch = 100;

void SyncPath(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) throw std::runtime_error("fsync " + path.string());
  ::close(fd);
}

// Seconds to make the database folders and write and flush the files below root, flushing the
// folders once per batch; root is emptied first.
double LocalBaseline(const fs::path& root, const std::vector<SeededFile>& files,
                     const std::vector<std::string>& contents) {
  fs::remove_all(root);
  fs::create_directories(root);
  SyncPath(root.parent_path());
  const auto start = Clock::now();
  std::vector<fs::path> dirty{root};
  std::size_t in_batch = 0;
  auto item_done = [&] {
    if (++in_batch < kLocalBatch) return;
    for (const fs::path& folder : dirty) SyncPath(folder);
    dirty = {root};
    in_batch = 0;
  };
  for (std::size_t i = 0; i < files.size(); ++i) {
    const fs::path folder = root / files[i].relative.parent_path();
    if (!fs::exists(folder)) {
      fs::create_directory(folder);
      item_done();
    }
    if (std::find(dirty.begin(), dirty.end(), folder) == dirty.end()) dirty.push_back(folder);
    const fs::path path = root / files[i].relative;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("open " + path.string());
    for (std::size_t done = 0; done < contents[i].size();) {
      const ssize_t n = ::write(fd, contents[i].data() + done, contents[i].size() - done);
      if (n <= 0) throw std::runtime_error("write " + path.string());
      done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) throw std::runtime_error("fsync " + path.string());
    ::close(fd);
    item_done();
  }
  for (const fs::path& folder : dirty) SyncPath(folder);
  const double seconds = Seconds(Clock::now() - start);
  fs::remove_all(root);
  return seconds;
}

std::string ItemJson(const std::string& name, std::uint8_t type) {
  kx::TSyncFileObject item;
  item.Name = name;
  item.Modified = 46000.5;
  item.Type_ = type;
  return item.GetAsJSON();
}

// ---- inotify: when the principal's pass opens a file and when the mirror's copy lands -----------

struct WatchEvent {
  int wd = 0;
  std::uint32_t mask = 0;
  std::string name;
  Clock::time_point at;
};

class FolderWatch {
public:
  FolderWatch() : fd_(::inotify_init1(IN_CLOEXEC)) {
    if (fd_ < 0) throw std::runtime_error("inotify_init1");
  }
  ~FolderWatch() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    ::close(fd_);  // the watches go with it
  }
  int Add(const fs::path& folder, std::uint32_t mask) {
    const int wd = ::inotify_add_watch(fd_, folder.c_str(), mask);
    if (wd < 0) throw std::runtime_error("inotify_add_watch " + folder.string());
    return wd;
  }
  void Start() {
    reader_ = std::thread([this] {
      alignas(inotify_event) char buffer[64 * 1024];
      while (!stop_) {
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0) continue;
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        const auto at = Clock::now();
        if (n <= 0) break;
        std::lock_guard lock(mutex_);
        for (ssize_t offset = 0; offset < n;) {
          const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
          events_.push_back({event->wd, event->mask, event->len > 0 ? std::string(event->name) : std::string(), at});
          offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
      }
    });
  }
  std::vector<WatchEvent> Events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

private:
  int fd_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
  mutable std::mutex mutex_;
  std::vector<WatchEvent> events_;
};

std::string EntryDocument(const std::string& id) {
  kx::TPassFile document;
  document.EncType = kx::TEncryptionType::etAES_CBC;
  kx::TInfo2Item& item = document.Passwords.Add();
  item.ID = id;
  item.FingerPrint = kx::CreateFingerPrint();
  kx::MemoryStream stream;
  kx::SavePassFileToStream(stream, document, kx::Deployment().initial_transport_key);
  return stream.ToString();
}

void WriteIni(kx::test::ServerProcess& server, const std::string& mirror_section) {
  // AutoSaveInterval at its least, so that a steady round waits as little as the server allows;
  // no automatic backup, whose first run (a zip of the whole home) would share the disk and the
  // processors with the first push.
  std::ofstream(server.Home() / "kxserver.ini", std::ios::trunc)
      << "[Settings]\r\nPortNumber=" << server.Port()
      << "\r\nIPv=1\r\nAutoSaveInterval=10\r\nAutoBackup=0\r\nBackupRegular=0\r\n[Mirror]\r\n"
      << mirror_section;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int Run(const Options& options) {
  kx::test::ServerProcess mirror{KX_SERVER_PROGRAM};
  kx::test::ServerProcess principal{KX_SERVER_PROGRAM};
  WriteIni(mirror, "MirrorRole=2\r\nPrincipalAddress=127.0.0.1\r\nPrincipalPort=" + std::to_string(principal.Port()) +
                       "\r\n");
  WriteIni(principal, "MirrorRole=1\r\nMirrorAddress=127.0.0.1\r\nMirrorPort=" + std::to_string(mirror.Port()) +
                          "\r\n");
  for (auto* server : {&mirror, &principal}) {
    server->SetEnvironment("KX_MIRROR_INTERVAL_MS", std::to_string(options.interval_ms));
  }

  // ---- seeding ----
  const auto seed_start = Clock::now();
  const fs::path principal_storage = kx::test::DefaultStorageDir(principal.Home());
  const fs::path mirror_storage = kx::test::DefaultStorageDir(mirror.Home());
  std::vector<SeededFile> files;
  std::vector<std::string> contents;  // the bytes of files, in the same order
  std::mt19937_64 random(20261216);
  kx::test::SeedSettingsFile(mirror.Home(), {});
  kx::test::SeedSettingsFile(principal.Home(), [&](kx::TKVLServerSettingsStorage& s) {
    kx::TKVLUserObject& user = kx::test::AddPasswordUser(s, kUser, kPassword);
    const std::uint64_t budget = static_cast<std::uint64_t>(options.megabytes) * 1024 * 1024 / options.databases;
    for (int i = 0; i < options.databases; ++i) {
      auto document = kx::bench::MakeDocument(kDocumentEntries, kx::bench::kCbc);
      kx::TKVLFileObject& file = kx::test::AddStoredDatabase(s, principal_storage, Database(i), *document);
      kx::TKVLAccessRights& rights = file.AccessUsers.Add();
      rights.UserID = user.ID();
      rights.Attr = kAll;
      const fs::path folder = kx::DatabaseFolder(principal_storage, Database(i));
      const std::string folder_name = folder.filename().string();
      const fs::path document_file = kx::DatabaseDocument(folder);
      contents.push_back(ReadFile(document_file));
      files.push_back({folder_name + "\\" + document_file.filename().string(),
                       fs::path(folder_name) / document_file.filename(), contents.back().size()});
      // The mirror refuses a file without data: every attachment holds at least a block.
      const std::uint64_t left = std::max<std::uint64_t>(
          budget > contents.back().size() ? budget - contents.back().size() : 0, 16 * kAttachmentsPerDatabase);
      for (int a = 0; a < kAttachmentsPerDatabase; ++a) {
        const std::string name = HexName(random);
        contents.push_back(RandomBytes(random, static_cast<std::size_t>(left / kAttachmentsPerDatabase)));
        WriteFile(folder / name, contents.back());
        files.push_back({folder_name + "\\" + name, fs::path(folder_name) / name, contents.back().size()});
      }
    }
  });
  std::uint64_t total_bytes = 0;
  for (const SeededFile& f : files) total_bytes += f.size;
  std::printf("seeded %d databases, %zu files, %.1f MiB (document %.0f KiB) in %.1f s\n", options.databases,
              files.size(), MiB(total_bytes), static_cast<double>(files.front().size) / 1024.0,
              Seconds(Clock::now() - seed_start));

  // ---- baseline, before the servers run ----
  std::vector<Item> full_items;
  for (int i = 0; i < options.databases; ++i) {
    full_items.push_back({ItemJson(kx::DatabaseFolderName(Database(i)), kx::kSyncTypeDatabaseFolder), nullptr});
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    full_items.push_back({ItemJson(files[i].stored_name, kx::kSyncTypeDatabaseFile), &contents[i]});
  }
  const double baseline_full = Baseline(full_items, 3);
  const std::vector<Item> one_item{full_items[static_cast<std::size_t>(options.databases)]};  // Mirror0's document
  const double baseline_one = Baseline(one_item, 200);
  // Beside the mirror's home, on the same file system; the best of two.
  const fs::path local_root = mirror.Home().parent_path() / (mirror.Home().filename().string() + "-local");
  const double baseline_local =
      std::min(LocalBaseline(local_root, files, contents), LocalBaseline(local_root, files, contents));

  // ---- the first full push ----
  if (!mirror.Start()) {
    std::fprintf(stderr, "the mirror did not start:\n%s\n", mirror.Output().c_str());
    return 1;
  }
  // The principal's first pass may start before it listens: arrivals are watched from its start on.
  std::vector<Clock::time_point> arrived(files.size());
  std::atomic<std::size_t> count{0};
  std::atomic<bool> give_up{false};
  std::thread poller([&] {
    std::vector<bool> seen(files.size(), false);
    while (count < files.size() && !give_up) {
      for (std::size_t i = 0; i < files.size(); ++i) {
        if (seen[i]) continue;
        struct stat info {};
        if (::stat((mirror_storage / files[i].relative).c_str(), &info) == 0 &&
            static_cast<std::uint64_t>(info.st_size) == files[i].size) {
          seen[i] = true;
          arrived[i] = Clock::now();
          ++count;
        }
      }
      std::this_thread::sleep_for(2ms);
    }
  });
  const auto principal_start = Clock::now();
  const bool started = principal.Start();
  const auto listening = Clock::now();
  const auto deadline = listening + 300s;
  while (started && count < files.size() && Clock::now() < deadline &&
         principal.Output().find("Too many errors") == std::string::npos) {
    std::this_thread::sleep_for(200ms);
  }
  give_up = true;
  poller.join();
  if (!started) {
    std::fprintf(stderr, "the principal did not start:\n%s\n", principal.Output().c_str());
    return 1;
  }
  if (count < files.size()) {
    std::fprintf(stderr, "only %zu of %zu files reached the mirror\n%s\n---\n%s\n", count.load(), files.size(),
                 principal.Output().c_str(), mirror.Output().c_str());
    return 1;
  }
  std::size_t first = 0;
  std::size_t last = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (arrived[i] < arrived[first]) first = i;
    if (arrived[i] > arrived[last]) last = i;
  }
  std::size_t differing = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (ReadFile(mirror_storage / files[i].relative) != contents[i]) ++differing;
  }
  const double span = Seconds(arrived[last] - arrived[first]);
  const double push_bytes = MiB(total_bytes - files[first].size);
  const double push_files = static_cast<double>(files.size() - 1);
  const double link_mb = push_bytes / span;
  const double link_files = push_files / span;
  const double base_mb = MiB(total_bytes) / baseline_full;
  const double base_files = static_cast<double>(files.size()) / baseline_full;
  std::printf("\nfirst full push (%zu files + %d folders, %.1f MiB), %s\n", files.size(), options.databases,
              MiB(total_bytes), differing == 0 ? "every file byte-equal on the mirror" : "FILES DIFFER");
  std::printf("  from the principal's start: listening %.2f s, first arrival %.2f s, last arrival %.2f s\n",
              Seconds(listening - principal_start), Seconds(arrived[first] - principal_start),
              Seconds(arrived[last] - principal_start));
  std::printf("  %-44s %9.1f MiB/s %9.1f files/s\n", "mirror link (first to last arrival)", link_mb, link_files);
  std::printf("  %-44s %9.1f MiB/s %9.1f files/s\n", "baseline: encode flags 4 + loopback write", base_mb,
              base_files);
  std::printf("  %-44s %9.3f\n", "ratio link / baseline", link_mb / base_mb);
  const double items = static_cast<double>(files.size()) + options.databases;
  const double link_items = (items - 1) / span;
  const double local_items = items / baseline_local;
  std::printf("  %-44s %9.1f items/s\n", "mirror link, items (files and folders)", link_items);
  std::printf("  %-44s %9.1f items/s (fsync per file, folders per %zu items)\n", "local baseline: write and flush",
              local_items, kLocalBatch);
  std::printf("  %-44s %9.3f (goal: at least 0.3)\n", "ratio link / local baseline (items/s)",
              link_items / local_items);
  if (differing != 0) return 1;

  // ---- steady passes, one changed file each ----
  const fs::path principal_folder = kx::DatabaseFolder(principal_storage, Database(0));
  const fs::path mirror_folder = kx::DatabaseFolder(mirror_storage, Database(0));
  const std::string document_name = kx::DatabaseDocument(principal_folder).filename().string();
  FolderWatch watch;
  const int principal_wd = watch.Add(principal_folder, IN_OPEN | IN_MOVED_TO | IN_CLOSE_WRITE);
  const int mirror_wd = watch.Add(mirror_folder, IN_MOVED_TO | IN_CLOSE_WRITE);
  // The mirror records the item in its list (saved atomically) before it answers.
  const int mirror_data_wd = watch.Add(mirror.Home() / "Data", IN_MOVED_TO);
  watch.Start();

  kx::ProtocolClient client(30s);
  client.Connect("127.0.0.1", principal.Port());
  client.ExchangeKeys();
  const TCSDataPacket login = client.Request(kx::MakePacket(kx::kRequestClientLogin, "{}", kUser, kPassword));
  if (login.dwResult != kx::kStatusOK) {
    std::fprintf(stderr, "log-in refused: %s\n", login.GetText().c_str());
    return 1;
  }
  if (client.Request(kx::MakePacket(kRequestFetchDatabase, Database(0))).dwResult != kx::kStatusOK) {
    std::fprintf(stderr, "the database fetch failed\n");
    return 1;
  }
  std::vector<double> pass_seconds;
  std::vector<double> latency_seconds;
  std::vector<double> recorded_seconds;
  std::uint64_t steady_bytes = 0;
  for (int round = 0; round < options.rounds; ++round) {
    const std::string before = ReadFile(principal_folder / document_name);
    const TCSDataPacket added =
        client.Request(kx::MakePacket(kRequestAddEntry, Database(0), EntryDocument("steady " + std::to_string(round))));
    if (added.dwResult != kx::kStatusOK) {
      std::fprintf(stderr, "adding an entry failed: %s\n", added.GetText().c_str());
      return 1;
    }
    // The auto-save writes the document again, the next pass sends it.
    const auto round_deadline = Clock::now() + 60s;
    std::string saved;
    for (;;) {
      saved = ReadFile(principal_folder / document_name);
      if (saved != before && saved == ReadFile(mirror_folder / document_name)) break;
      if (Clock::now() > round_deadline) {
        std::fprintf(stderr, "round %d: the changed document did not reach the mirror\n", round);
        return 1;
      }
      std::this_thread::sleep_for(5ms);
    }
    // The watch's reader catches up, and the mirror's list, saved once the items pause, is seen after
    // the last landing of the document (a pass may send it once more).
    std::this_thread::sleep_for(50ms);
    std::vector<WatchEvent> events;
    Clock::time_point landed{};
    const auto list_saved = [&] {
      for (const WatchEvent& e : events) {
        if (e.wd == mirror_data_wd && e.name == "sync_srv.cfg" && e.at >= landed) return true;
      }
      return false;
    };
    for (const auto until = Clock::now() + 5s;;) {
      events = watch.Events();
      // The mirror's copy landing; before it, the last save on the principal and the pass's open after it.
      landed = {};
      for (const WatchEvent& e : events) {
        if (e.wd == mirror_wd && e.name == document_name && (e.mask & (IN_MOVED_TO | IN_CLOSE_WRITE))) landed = e.at;
      }
      if ((landed != Clock::time_point{} && list_saved()) || Clock::now() >= until) break;
      std::this_thread::sleep_for(10ms);
    }
    Clock::time_point saved_at{};
    Clock::time_point opened{};
    for (const WatchEvent& e : events) {
      if (e.wd != principal_wd || e.name != document_name || e.at > landed) continue;
      if (e.mask & IN_MOVED_TO) saved_at = e.at;
    }
    for (const WatchEvent& e : events) {
      if (e.wd == principal_wd && e.name == document_name && (e.mask & IN_OPEN) && e.at >= saved_at &&
          e.at <= landed) {
        opened = e.at;
      }
    }
    Clock::time_point recorded{};
    for (const WatchEvent& e : events) {
      if (e.wd == mirror_data_wd && e.name == "sync_srv.cfg" && e.at >= landed) {
        recorded = e.at;
        break;
      }
    }
    if (landed == Clock::time_point{} || saved_at == Clock::time_point{} || opened == Clock::time_point{} ||
        recorded == Clock::time_point{}) {
      std::fprintf(stderr, "round %d: the watch missed a step (landed %d saved %d opened %d recorded %d)\n", round,
                   landed != Clock::time_point{}, saved_at != Clock::time_point{}, opened != Clock::time_point{},
                   recorded != Clock::time_point{});
      continue;
    }
    pass_seconds.push_back(Seconds(landed - opened));
    recorded_seconds.push_back(Seconds(recorded - opened));
    latency_seconds.push_back(Seconds(landed - saved_at));
    steady_bytes = saved.size();
    std::printf("  round %d: document %.0f KiB, save to landing %.1f ms, pass open to landing %.2f ms, to the "
                "mirror's list saved %.2f ms\n",
                round, static_cast<double>(saved.size()) / 1024.0, latency_seconds.back() * 1e3,
                pass_seconds.back() * 1e3, recorded_seconds.back() * 1e3);
  }
  if (!pass_seconds.empty()) {
    const double pass = Median(pass_seconds);
    std::printf("\nsteady pass with one changed file (%.0f KiB document; median of %zu rounds; pass timer %d ms)\n",
                static_cast<double>(steady_bytes) / 1024.0, pass_seconds.size(), options.interval_ms);
    std::printf("  save on the principal to landing on the mirror: median %.1f ms (auto-save to timer wait included)\n",
                Median(latency_seconds) * 1e3);
    std::printf("  %-44s %9.1f MiB/s %9.1f files/s\n", "mirror link (pass opens file to landing)",
                MiB(steady_bytes) / pass, 1.0 / pass);
    const double recorded = Median(recorded_seconds);
    std::printf("  %-44s %9.1f MiB/s %9.1f files/s\n", "mirror link (pass opens file to list saved)",
                MiB(steady_bytes) / recorded, 1.0 / recorded);
    std::printf("  %-44s %9.1f MiB/s %9.1f files/s\n", "baseline: encode flags 4 + loopback write",
                MiB(one_item.front().data->size()) / baseline_one, 1.0 / baseline_one);
    std::printf("  %-44s %9.3f (to landing), %.3f (to list saved)\n", "ratio link / baseline (files/s)",
                baseline_one / pass, baseline_one / recorded);
  }

  client.Close();
  const int principal_status = principal.Stop();
  const int mirror_status = mirror.Stop();
  if (principal_status != 0 || mirror_status != 0) {
    std::fprintf(stderr, "exit status principal %d, mirror %d\n", principal_status, mirror_status);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (name == "--databases") options.databases = std::max(1, value);
    else if (name == "--megabytes") options.megabytes = std::max(1, value);
    else if (name == "--rounds") options.rounds = std::max(0, value);
    else if (name == "--interval-ms") options.interval_ms = std::clamp(value, 100, 3600000);
    else {
      std::fprintf(stderr, "usage: %s [--databases N] [--megabytes M] [--rounds R] [--interval-ms I]\n", argv[0]);
      return 2;
    }
  }
  try {
    return Run(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kx_mirror_load: %s\n", e.what());
    return 1;
  }
}
