#pragma once
// The zip helpers of the databases folder and the backups: unpacking a single-file database
// into its folder, and packing a folder's files into one archive.

#include <filesystem>

namespace kx {

// Unpacks the archive into target_folder, entry by entry in archive order. An entry whose file
// exists with exactly the entry's time stamp is skipped; every other file is written anew (a
// temporary file renamed into place, mode 0600) and given the entry's time, so that the next run
// finds it unchanged. Entry names use '/' or '\' as separators.
//
// The archive comes from outside: it is refused whole, before anything is written, when any
// entry is absolute, has a drive letter, a ".." part or a name rooted in a backslash
// (EInvalidFileFormat), or is a symbolic link or another special file (EInvalidFileFormat).
// Other failures raise EZipException or EFileError.
void UnzipChangedFiles(const std::filesystem::path& archive, const std::filesystem::path& target_folder);

// Packs the files directly in folder (not its sub-folders, not symbolic links) into a new
// archive at target: each under its bare name, stored without compression, with its
// modification time. The archive is written under a temporary name beside target, flushed and
// renamed over it; the folder is not changed. target must not lie inside folder (EFileError).
void PackFolderToArchive(const std::filesystem::path& folder, const std::filesystem::path& target);

}  // namespace kx
