#pragma once
// Re-enciphering the files of a database folder under a new key, crash-safely.
//
// Every attachment of the folder (each file beside "_database.kvbd") is deciphered with the old
// key and enciphered with the new one into a work folder inside the database folder, and so is
// the document when the caller hands its new content over. Once all of them are written and
// flushed, a plan naming them is committed in the work folder: that is the point of no return.
// Then each file is renamed over its old one. A failure before the plan leaves every file under
// the old key (the work folder is removed); a crash after it is finished by FinishReencryption,
// which the database's next open runs: then every file is under the new key.
//
//   <folder>/.kx-rekey/          the work folder (a sub-folder: the folder's own clean-up and
//                                the mirror list pass over sub-folders)
//   <folder>/.kx-rekey/plan      "kx-rekey 1", then one file name per line

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

class Stream;
struct TCurFile;

inline constexpr std::string_view kReencryptFolderName = ".kx-rekey";
inline constexpr std::string_view kReencryptPlanName = "plan";

// Where the re-encryption is: after the nth file was written into the work folder, after the
// plan was committed, after the nth rename. Tests stop a process at each of them.
enum class TReencryptStep { Written, Planned, Renamed };
using TReencryptObserver = std::function<void(TReencryptStep step, std::size_t count)>;

// old_file: the database's descriptor under its current key (LocalFileName is the path of
// "_database.kvbd", Key, EncType); new_file: the new Key and EncType. write_document, when given,
// writes the document enciphered under the new key; it is renamed over "_database.kvbd" last.
// True on success, with the names of the replaced files in replaced when given; false with the
// reason in message otherwise (files already replaced stay replaced, and the plan finishes them
// at the next open). Never raises.
bool ReencryptDocuments(const TCurFile& old_file, const TCurFile& new_file, std::string& message,
                        const std::function<void(Stream&)>& write_document = {},
                        std::vector<std::string>* replaced = nullptr,
                        const TReencryptObserver& observer = {}) noexcept;

// Before a database folder is read: finishes a re-encryption whose plan was committed (the
// files still in the work folder replace theirs) and removes a work folder without a plan.
// Returns the names of the files it replaced. Raises when it cannot.
std::vector<std::string> FinishReencryption(const std::filesystem::path& folder);

}  // namespace kx
