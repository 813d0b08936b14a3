#pragma once
// TFileListBuilder: the files of one folder that match a mask, newest first, and the pruning
// that keeps only the newest few.

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace kx {

class TFileListBuilder {
public:
  struct TFileRecord {
    std::string FName;                       // without the folder
    std::filesystem::file_time_type FTime;   // last write time
  };

  // One file mask ("*" by default; shell wildcards, compared without regard to case).
  TFileListBuilder(std::filesystem::path directory, std::string extension = "*");
  // Any of several masks.
  TFileListBuilder(std::filesystem::path directory, std::vector<std::string> masks);

  // The matching files (not folders), newest first; equal times in name order, newest name first.
  std::vector<TFileRecord> List() const;

  // Keeps the newest count files and deletes the rest, oldest first. Files named in keep are
  // never deleted. A file that cannot be deleted raises EFileError and ends the pruning.
  void KeepLastFiles(int count, const std::set<std::string>& keep = {}) const;

  const std::filesystem::path& Directory() const { return FDirectory; }

private:
  std::filesystem::path FDirectory;
  std::vector<std::string> FMasks;
};

}  // namespace kx
