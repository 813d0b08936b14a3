/*
 * Reads and rewrites zip archives through libzip, feeding it from an archive file or a caller's
 * stream. Opening hands a ZipArchiveSource to libzip, which owns it from then on and drives it
 * through SourceCallback; the entry names are checked before the container can be used. Reading is
 * bounded by an entry's stated size and the document limit, or goes piecewise through a callback.
 * Additions and deletions only wait inside libzip until Close, which writes a temporary file and
 * puts it in the archive's place. Destroying the container without Close drops them.
 */
#include "core/storage/container/zip_container.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <utility>

#include "core/base/atomic_file.h"
#include "core/base/date_time.h"
#include "core/base/wipe.h"
#include "core/storage/crypto/stream_cipher.h"
#include "core/storage/document/pass_file_xml.h"

namespace kx {

namespace fs = std::filesystem;

namespace {

// Guards g_before_rename_hook, which one thread may set while another is saving.
std::mutex g_hook_mutex;
std::function<void()> g_before_rename_hook;

void RunBeforeRenameHook() {
  // The hook is copied under the lock and run after its release, so a hook that sets or clears the
  // hook does not deadlock.
  std::function<void()> hook;
  {
    std::lock_guard lock(g_hook_mutex);
    hook = g_before_rename_hook;
  }
  if (hook) hook();
}

// An archive without entries: only the end-of-central-directory record.
constexpr Byte kEmptyArchive[22] = {'P', 'K', 5, 6};

// The text belongs to the error object, so it is copied into a string that outlives
// zip_error_fini.
std::string LibzipErrorText(zip_error_t* error) {
  const char* text = zip_error_strerror(error);
  return text != nullptr ? text : "zip error";
}

}  // namespace

// Refuses names that could lead out of a target folder: empty or absolute ones, drive letters, and
// any ".." part. Both slashes separate parts. "a/../b" is refused although it would stay inside,
// while "a..b" passes because only whole parts are compared.
bool IsSafeZipEntryName(std::string_view name) {
  if (name.empty()) return false;
  if (name.front() == '/' || name.front() == '\\') return false;
  // Refuses "C:file" as well as "c:/file", since a drive letter needs no slash after it.
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    return false;
  }
  std::size_t start = 0;
  // The comparison includes the end, so a name closing with a separator yields one last empty
  // part: for "a/" start becomes 2, the name's length, and the search then finds nothing and
  // stops.
  while (start <= name.size()) {
    const std::size_t end = name.find_first_of("/\\", start);
    const std::string_view part = name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part == "..") return false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return true;
}

void CheckZipEntryName(std::string_view name) {
  if (!IsSafeZipEntryName(name)) throw EInvalidFileFormat();
}

// An empty function removes the hook.
void SetBeforeContainerRenameHookForTesting(std::function<void()> hook) {
  std::lock_guard lock(g_hook_mutex);
  g_before_rename_hook = std::move(hook);
}

// The libzip source behind every archive: reads the archive file (or a caller's stream) and
// writes a rewrite into a temporary file that replaces the archive only once it is on disk.
// libzip owns it and frees it with ZIP_SOURCE_FREE.
class ZipArchiveSource {
public:
  fs::path path;
  // Not owned: the stream must outlive the archive. When it is set, path stays empty and the
  // source can only be read.
  Stream* external = nullptr;
  std::unique_ptr<FileStream> in;
  std::unique_ptr<FileStream> out;
  std::unique_ptr<TemporaryFile> temp;
  // The read offset as libzip sees it, kept apart from the input stream's own position. Writing
  // uses the position of out instead.
  std::uint64_t position = 0;
  // The last failure. Commands only return -1; libzip then fetches the reason with
  // ZIP_SOURCE_ERROR.
  zip_error_t error;

  ZipArchiveSource() { zip_error_init(&error); }
  // The stream on the temporary file is closed before the TemporaryFile object goes, the same
  // order as in a rollback.
  ~ZipArchiveSource() {
    out.reset();
    temp.reset();
    zip_error_fini(&error);
  }
  ZipArchiveSource(const ZipArchiveSource&) = delete;
  ZipArchiveSource& operator=(const ZipArchiveSource&) = delete;

  // The file stream exists only between the open and close commands, so this must not be called
  // outside them for an archive on disk.
  Stream& Input() { return external != nullptr ? *external : *in; }

  zip_int64_t Stat(void* data, zip_uint64_t len) {
    // Yields null, with the error already set, when libzip's buffer is too small for the
    // structure.
    auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &error);
    if (st == nullptr) return -1;
    zip_stat_init(st);
    // A stream has a size but no modification time; the valid bits tell libzip which fields to
    // trust.
    if (external != nullptr) {
      st->size = external->Size();
      st->valid |= ZIP_STAT_SIZE;
    } else {
      struct stat sb {};
      if (::stat(path.c_str(), &sb) != 0) {
        // libzip takes ZIP_ER_READ with ENOENT for "no archive yet".
        zip_error_set(&error, ZIP_ER_READ, errno);
        return -1;
      }
      st->size = static_cast<zip_uint64_t>(sb.st_size);
      st->mtime = sb.st_mtime;
      st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
    }
    // libzip expects the number of bytes filled in, not zero, as the sign of success.
    return sizeof(zip_stat_t);
  }

  // The old archive stays in place and readable meanwhile, because libzip copies unchanged entries
  // from it into the new file. Failing to create the temporary file is reported here; an exception
  // from opening it is left to SourceCallback.
  zip_int64_t BeginWrite() {
    try {
      temp = std::make_unique<TemporaryFile>(path, 0600);
    } catch (const EFileError&) {
      zip_error_set(&error, ZIP_ER_TMPOPEN, errno);
      return -1;
    }
    out = std::make_unique<FileStream>(temp->Path(), FileStream::Mode::OpenReadWrite);
    return 0;
  }

  zip_int64_t CommitWrite() {
    // The order matters: the data must be on disk before the rename, or a crash could leave the
    // archive's name on an incomplete file. The hook runs at the last moment when the old archive
    // is still in place.
    out->Sync();
    out.reset();
    RunBeforeRenameHook();
    temp->CommitAs(path);
    temp.reset();
    return 0;
  }

  // The archive at path has not been touched yet, so dropping the new file is enough.
  void RollbackWrite() {
    out.reset();
    temp.reset();
  }

  // Handles one libzip command. The result is a byte count, an offset or 0, and -1 after a failure
  // recorded in error.
  zip_int64_t Call(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    switch (cmd) {
      case ZIP_SOURCE_OPEN:
        if (external == nullptr) in = std::make_unique<FileStream>(path, FileStream::Mode::OpenRead);
        position = 0;
        return 0;
      case ZIP_SOURCE_READ: {
        Stream& input = Input();
        // Sets the position on each read, so it does not matter where a caller has left a shared
        // stream.
        input.SetPosition(position);
        const std::size_t n = input.Read(data, static_cast<std::size_t>(len));
        position += n;
        return static_cast<zip_int64_t>(n);
      }
      case ZIP_SOURCE_CLOSE:
        // Has no effect on a caller's stream, which stays open.
        in.reset();
        return 0;
      case ZIP_SOURCE_STAT:
        return Stat(data, len);
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error, data, len);
      case ZIP_SOURCE_FREE:
        // libzip sends this command last; nothing may touch the object after it.
        delete this;
        return 0;
      case ZIP_SOURCE_SEEK: {
        // Turns libzip's offset and origin into an absolute position and refuses one before the
        // start or past the end.
        const zip_int64_t target = zip_source_seek_compute_offset(position, Input().Size(), data, len, &error);
        if (target < 0) return -1;
        position = static_cast<std::uint64_t>(target);
        return 0;
      }
      case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(position);
      case ZIP_SOURCE_BEGIN_WRITE:
        return BeginWrite();
      case ZIP_SOURCE_WRITE:
        out->WriteBuffer(data, static_cast<std::size_t>(len));
        return static_cast<zip_int64_t>(len);
      case ZIP_SOURCE_SEEK_WRITE: {
        // The limit here is what has been written so far, so libzip can go back to patch earlier
        // bytes but not leave a gap.
        const zip_int64_t target = zip_source_seek_compute_offset(out->Position(), out->Size(), data, len, &error);
        if (target < 0) return -1;
        out->SetPosition(static_cast<std::uint64_t>(target));
        return 0;
      }
      case ZIP_SOURCE_TELL_WRITE:
        return static_cast<zip_int64_t>(out->Position());
      case ZIP_SOURCE_COMMIT_WRITE:
        return CommitWrite();
      case ZIP_SOURCE_ROLLBACK_WRITE:
        RollbackWrite();
        return 0;
      case ZIP_SOURCE_REMOVE:
        // libzip removes an archive whose last entry went; a container stays a valid, empty
        // archive instead, written as safely as any rewrite.
        AtomicWriteFile(path, std::span<const Byte>(kEmptyArchive, sizeof kEmptyArchive));
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        // A caller's stream offers no write commands, which limits such an archive to reading.
        return external != nullptr ? ZIP_SOURCE_SUPPORTS_SEEKABLE : ZIP_SOURCE_SUPPORTS_WRITABLE;
      // libzip may send commands added in later releases, and expects this error for those a
      // source does not know.
      default:
        zip_error_set(&error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }
};

namespace {

zip_int64_t SourceCallback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* source = static_cast<ZipArchiveSource*>(userdata);
  // Exceptions must not cross libzip's C frames: they become libzip errors with errno's text.
  try {
    return source->Call(data, len, cmd);
  } catch (const std::exception&) {
    // An exception need not come from a system call, so errno may be 0; EIO then keeps the error
    // from reading as success.
    const int err = errno != 0 ? errno : EIO;
    // Tells the two directions apart: a failing commit is reported as a write error, a failing
    // open or seek as a read error.
    const bool writing = cmd == ZIP_SOURCE_WRITE || cmd == ZIP_SOURCE_BEGIN_WRITE ||
                         cmd == ZIP_SOURCE_COMMIT_WRITE || cmd == ZIP_SOURCE_SEEK_WRITE ||
                         cmd == ZIP_SOURCE_REMOVE;
    zip_error_set(&source->error, writing ? ZIP_ER_WRITE : ZIP_ER_READ, err);
    return -1;
  }
}

}  // namespace

TZipContainer::TZipContainer(const fs::path& path, Mode mode) {
  // The probe is closed again at once. Its purpose is the exception: a missing file raises the
  // file error itself rather than an EZipException with libzip's text.
  if (mode != Mode::Create) {
    FileStream probe(path, FileStream::Mode::OpenRead);  // the open error of a missing file
  }
  auto source = std::make_unique<ZipArchiveSource>();
  source->path = path;
  // Zero opens an existing archive for changes. ZIP_CREATE starts a new one if there is none, but
  // keeps the entries of one that exists.
  int flags = 0;
  if (mode == Mode::Read) flags = ZIP_RDONLY;
  if (mode == Mode::Create) flags = ZIP_CREATE;
  OpenFrom(std::move(source), flags);
}

// The stream is only borrowed and must stay alive as long as this container.
TZipContainer::TZipContainer(Stream& stream) {
  auto source = std::make_unique<ZipArchiveSource>();
  source->external = &stream;
  OpenFrom(std::move(source), ZIP_RDONLY);
}

TZipContainer::~TZipContainer() {
  // Discards pending changes without writing. After Close the pointer is null and nothing is left
  // to do.
  if (archive_ != nullptr) zip_discard(archive_);
}

// Ownership moves in steps: from the unique_ptr to the libzip source, and from there to the
// archive. Each failure branch frees what has been reached so far.
void TZipContainer::OpenFrom(std::unique_ptr<ZipArchiveSource> source, int flags) {
  zip_error_t error;
  zip_error_init(&error);
  ZipArchiveSource* raw = source.release();
  zip_source_t* src = zip_source_function_create(SourceCallback, raw, &error);
  if (src == nullptr) {
    // No libzip source exists that could send ZIP_SOURCE_FREE, so the object is deleted by hand.
    delete raw;
    const std::string text = LibzipErrorText(&error);
    zip_error_fini(&error);
    throw EZipException(text);
  }
  archive_ = zip_open_from_source(src, flags, &error);
  if (archive_ == nullptr) {
    // A failed open leaves the source with the caller. Freeing it sends ZIP_SOURCE_FREE, which
    // deletes raw, so raw must not be deleted here as well.
    zip_source_free(src);
    const std::string text = LibzipErrorText(&error);
    zip_error_fini(&error);
    throw EZipException(text);
  }
  zip_error_fini(&error);
  // The constructor that called us does not finish on failure, so the destructor will not run.
  try {
    const zip_int64_t count = zip_get_num_entries(archive_, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
      // The raw form is asked for so that the check sees the bytes stored in the archive, before
      // any character conversion.
      const char* name = zip_get_name(archive_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
      if (name == nullptr) Fail("Cannot read entry name");
      CheckZipEntryName(name);
    }
  } catch (...) {
    zip_discard(archive_);
    archive_ = nullptr;
    throw;
  }
}

// Uses the archive's last error, so call it right after the failing libzip call and while archive_
// is still open.
void TZipContainer::Fail(const std::string& what) const {
  throw EZipException(what + ": " + zip_strerror(archive_));
}

std::vector<std::string> TZipContainer::Names() const {
  std::vector<std::string> names;
  const zip_int64_t count = zip_get_num_entries(archive_, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive_, static_cast<zip_uint64_t>(i), 0);
    if (name != nullptr) names.emplace_back(name);  // deleted entries have no name
  }
  return names;
}

// Ignores case, so "Doc.xml" finds "doc.xml". The result is optional because 0 is a valid index.
std::optional<std::uint64_t> TZipContainer::Find(std::string_view name) const {
  const std::string key(name);
  const zip_int64_t index = zip_name_locate(archive_, key.c_str(), ZIP_FL_NOCASE);
  if (index < 0) return std::nullopt;
  return static_cast<std::uint64_t>(index);
}

std::uint64_t TZipContainer::EntrySize(std::uint64_t index) const {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_, index, 0, &st) != 0) Fail("Cannot read entry");
  // An entry that states no size also gives 0, so 0 does not prove that it is empty.
  return (st.valid & ZIP_STAT_SIZE) != 0 ? st.size : 0;
}

namespace {

struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

}  // namespace

// Lets the caller read an entry in pieces without holding it in memory. The reader refers to local
// variables and an entry that closes on return, so use must not keep it.
void TZipContainer::WithEntryReader(std::string_view name,
                                    const std::function<void(const EntryReader&)>& use) const {
  const auto index = Find(name);
  if (!index) throw EZipException(std::string(kFileNotFoundText));
  std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive_, *index, 0));
  if (!file) Fail("Cannot open entry");
  const EntryReader reader = [&](void* buffer, std::size_t count) -> std::size_t {
    std::size_t done = 0;
    // zip_fread may deliver less than asked before the end. Looping makes a short count mean one
    // thing only: the entry is finished.
    while (done < count) {
      const zip_int64_t n = zip_fread(file.get(), static_cast<Byte*>(buffer) + done, count - done);
      if (n < 0) throw EZipException(std::string("Cannot read entry: ") + zip_file_strerror(file.get()));
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  };
  use(reader);
}

namespace {

// An entry's first buffer is sized from its stated size up to this much; larger entries grow
// from there, so a crafted header alone cannot make us reserve a great deal.
constexpr std::uint64_t kMaxReserve = 256ULL << 20;

// Reads up to count bytes; returns how many were read.
std::size_t ReadFully(zip_file_t* file, void* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const zip_int64_t n = zip_fread(file, static_cast<Byte*>(buffer) + done, count - done);
    if (n < 0) throw EZipException(std::string("Cannot read entry: ") + zip_file_strerror(file));
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// zlib takes the length as a 32-bit number, so long data is fed in steps of 1 GiB, each continuing
// from the checksum before; 2.5 GiB take three rounds.
std::uint32_t Crc32(std::span<const Byte> bytes) {
  uLong crc = crc32(0, nullptr, 0);
  while (!bytes.empty()) {
    const std::size_t n = std::min<std::size_t>(bytes.size(), std::size_t{1} << 30);
    crc = crc32(crc, bytes.data(), static_cast<uInt>(n));
    bytes = bytes.subspan(n);
  }
  return static_cast<std::uint32_t>(crc);
}

[[noreturn]] void EntryTooLarge(std::string_view name) {
  throw EZipException("The entry \"" + std::string(name) + "\" is larger than it states or than a document may be");
}

}  // namespace

// Returns the whole entry, positioned at its start. Unencrypted deflate entries go to
// InflateEntry, the rest through libzip's own decoding below.
MemoryStream TZipContainer::ReadEntry(std::string_view name) const {
  const auto index = Find(name);
  if (!index) throw EZipException(std::string(kFileNotFoundText));
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_, *index, 0, &st) != 0) Fail("Cannot read entry");
  const std::uint64_t cap = MaxDocumentBodySize();
  const std::uint64_t declared = (st.valid & ZIP_STAT_SIZE) != 0 ? st.size : 0;
  // Checked before memory is reserved, so an entry stated too large costs nothing.
  if (declared > cap) EntryTooLarge(name);
  // InflateEntry checks size and checksum itself, so it is chosen only if the archive states them.
  const bool deflated = (st.valid & ZIP_STAT_COMP_METHOD) != 0 && st.comp_method == ZIP_CM_DEFLATE &&
                        (st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method == ZIP_EM_NONE &&
                        (st.valid & ZIP_STAT_COMP_SIZE) != 0 && (st.valid & ZIP_STAT_CRC) != 0;
  if (deflated) return InflateEntry(*index, name, declared, st.comp_size, st.crc);

  // Stored entries, and the other methods libzip decodes itself (bzip2): read as libzip gives
  // them, never past the stated size.
  MemoryStream data;
  data.SetCapacity(static_cast<std::size_t>(std::min(declared, kMaxReserve)));
  std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive_, *index, 0));
  if (!file) Fail("Cannot open entry");
  constexpr std::size_t kChunk = 1 << 16;
  // Each round asks for no more than is still missing: 150,000 stated bytes are read as 65,536,
  // 65,536 and 18,928. The buffer grows by half its content or one chunk, whichever is more, but
  // never past the stated size.
  while (data.Size() < declared) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(declared - data.Size(), kChunk));
    if (data.Capacity() - data.Size() < want) {
      data.SetCapacity(static_cast<std::size_t>(std::min<std::uint64_t>(declared, data.Size() + std::max(data.Size() / 2, kChunk))));
    }
    Byte* target = data.DirectWrite(want);
    const std::size_t n = ReadFully(file.get(), target, want);
    // DirectWrite has counted the full chunk as written, so the part that was not filled is cut
    // off: with 60,000 of 65,536 bytes read, 5,536 go.
    data.SetSize(data.Size() - (want - n));
    if (n < want) break;
  }
  if (data.Size() < declared) throw EZipException("Cannot read entry: the data ends before its stated size");
  // Asks for one byte more than stated; getting it proves the entry longer than it claims.
  Byte probe = 0;
  if (ReadFully(file.get(), &probe, 1) != 0) EntryTooLarge(name);
  data.Rewind();
  return data;
}

MemoryStream TZipContainer::InflateEntry(std::uint64_t index, std::string_view name, std::uint64_t declared,
                                         std::uint64_t compressed_size, std::uint32_t crc) const {
  // The raw deflate data goes through the system's own inflater, with the stated size as its
  // limit; the size and checksum are checked here, as libzip would.
  MemoryStream raw;
  {
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive_, index, ZIP_FL_COMPRESSED));
    if (!file) Fail("Cannot open entry");
    raw.SetCapacity(static_cast<std::size_t>(std::min(compressed_size, kMaxReserve)));
    constexpr std::size_t kChunk = 1 << 16;
    // Reads until the entry ends; compressed_size only sets the first reservation. Data of exactly
    // 65,536 bytes takes a second round, which reads nothing and stops the loop.
    for (;;) {
      if (raw.Capacity() - raw.Size() < kChunk) raw.SetCapacity(raw.Size() + std::max(raw.Size() / 2, kChunk));
      Byte* target = raw.DirectWrite(kChunk);
      const std::size_t n = ReadFully(file.get(), target, kChunk);
      raw.SetSize(raw.Size() - (kChunk - n));
      if (n < kChunk) break;
    }
  }
  raw.Rewind();
  MemoryStream data;
  // Decompression errors are turned into EZipException, so callers see the same type as for
  // entries libzip decodes.
  try {
    data = DecompressToMemory(raw, declared, std::min(declared, kMaxReserve), TZlibFormat::RawDeflate);
  } catch (const EDecompressedTooLarge&) {
    EntryTooLarge(name);
  } catch (const EDecompressionError& error) {
    throw EZipException(std::string("Cannot read entry: ") + error.what());
  }
  // The limit above stops only output that is too long; output shorter than stated is caught here.
  if (data.Size() != declared || Crc32(data.Bytes()) != crc) {
    throw EZipException("Cannot read entry: CRC error");
  }
  data.Rewind();
  return data;
}

// A missing name is no error, which lets AddStored call this for new entries too. The file itself
// changes only on Close.
void TZipContainer::DeleteZipEntry(std::string_view name) {
  const auto index = Find(name);
  if (!index) return;
  if (zip_delete(archive_, *index) != 0) Fail("Cannot delete entry");
}

void TZipContainer::AddStored(std::string_view name, MemoryStream data) {
  CheckZipEntryName(name);
  // Find ignores case while ZIP_FL_OVERWRITE matches the exact name. Without this step, adding
  // "A.xml" beside "a.xml" would leave two entries that Find cannot tell apart.
  DeleteZipEntry(name);
  // libzip does not copy the buffer but reads it during zip_close, so the data must stay in
  // pending_ until then.
  pending_.push_back(std::move(data));
  const MemoryStream& kept = pending_.back();
  // The final 0 tells libzip not to free the memory, which belongs to pending_.
  zip_source_t* src = zip_source_buffer(archive_, kept.Memory(), kept.Size(), 0);
  if (src == nullptr) Fail("Cannot add entry");
  const std::string key(name);
  const zip_int64_t index = zip_file_add(archive_, key.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    // Only a successful zip_file_add takes over the source; after a failure it is still ours to
    // free.
    zip_source_free(src);
    Fail("Cannot add entry");
  }
  const auto idx = static_cast<zip_uint64_t>(index);
  const std::time_t now = std::chrono::system_clock::to_time_t(CurrentClock().SystemNow());
  if (zip_set_file_compression(archive_, idx, ZIP_CM_STORE, 0) != 0 || zip_file_set_mtime(archive_, idx, now, 0) != 0) {
    Fail("Cannot add entry");
  }
}

// The queued changes are written here, through the write commands of ZipArchiveSource. A second
// call does nothing.
void TZipContainer::Close() {
  if (archive_ == nullptr) return;
  if (zip_close(archive_) != 0) {
    // A failed zip_close leaves the archive open, so it has to be discarded. The text is copied
    // first because it goes with the archive, and pending_ is cleared last because libzip refers
    // to its buffers until then.
    const std::string text = zip_strerror(archive_);
    zip_discard(archive_);
    archive_ = nullptr;
    pending_.clear();
    throw EZipException(text);
  }
  archive_ = nullptr;
  pending_.clear();
}

}  // namespace kx
