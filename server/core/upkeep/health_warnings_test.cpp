/*
 * Checks which health warnings come out, with which words and in which order, by giving
 * EvaluateHealthWarnings invented answers and comparing the whole list it returns. A table of
 * cases changes single values of an otherwise healthy system, and Evaluate turns each case into
 * the inputs and probes. A second test lets a probe throw halfway. The last one uses no invented
 * answers: it runs the real probes against a temporary folder.
 */
#include "server/core/upkeep/health_warnings.h"

#include <gtest/gtest.h>

#include "server/core/base/server_texts.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

// 2^30 bytes, so the "GB" in the expected texts is binary: 2 * kGiB reads as 2.00 GB.
constexpr std::uint64_t kGiB = 1073741824;

// A healthy system unless a case says otherwise.
struct Situation {
  // The cases set these fields with designated initializers, which C++ accepts only in declaration
  // order, so moving a field means reordering the cases that use it.
  std::string name;
  // Compared as whole paths: refusing "/srv/kx" leaves "/srv/kx/Data" writable.
  std::vector<fs::path> refused_folders;
  bool admin_unchanged = false;
  // An empty optional stands for a probe that could not answer, which must give no warning.
  std::optional<std::uint64_t> free = 100 * kGiB;
  std::optional<std::uint64_t> memory = 16 * kGiB;
  std::optional<FolderFileStats> backups = FolderFileStats{3, 1000};
  std::optional<FolderFileStats> logs = FolderFileStats{3, 1000};
  bool winnt = false;
  int language = kLanguageEnglish;
  // Empty by default, so a case that lists nothing also fails on a line too many.
  std::vector<std::string> expected;
};

// Shared by the tests; each works on a copy and sets the two callbacks there.
const HealthInputs kFolders{"/srv/kx", "/srv/kx/Data", "/srv/kx/Backups", "/srv/kx/Logs", {}, {}};

std::vector<std::string> Evaluate(const Situation& s) {
  HealthInputs inputs = kFolders;
  // The lambdas refer to s instead of copying it, so they must not be called after s is gone.
  inputs.admin_password_unchanged = [&] { return s.admin_unchanged; };
  inputs.winnt_paths_found = [&] { return s.winnt; };
  HealthProbes probes;
  probes.can_create_file = [&](const fs::path& folder) {
    return std::find(s.refused_folders.begin(), s.refused_folders.end(), folder) == s.refused_folders.end();
  };
  probes.free_bytes = [&](const fs::path& folder) {
    // Disk space may be asked for the data folder only; another folder fails the test, though the
    // evaluation still gets its answer.
    EXPECT_EQ(folder, kFolders.data_folder);
    return s.free;
  };
  probes.available_memory = [&] { return s.memory; };
  probes.folder_files = [&](const fs::path& folder) {
    // Every folder but the backups one gets the logs answer.
    return folder == kFolders.backups_folder ? s.backups : s.logs;
  };
  return EvaluateHealthWarnings(inputs, probes, ServerTexts(s.language));
}

const std::string kProgramLine = "Unable to save data.=Server cannot write in the program directory. Make sure the "
                                 "server account has full access rights on \"/srv/kx\".";
const std::string kDataLine = "Unable to save data.=Server cannot write in the data directory. Make sure the server "
                              "account has full access rights on \"/srv/kx/Data\".";
const std::string kWeakLine = "Weak server password!=You are still using the default admin password. Please set a "
                              "new strong password as soon as possible.";
const std::string kWinNTLine = "Synchronize with Active Directory (AD)=User objects with WinNT AD path found. Please "
                               "re-synchronize all users and groups with Active Directory.";

std::string BackupLine(const std::string& count, const std::string& size) {
  return "Full backup folder=" + count + " files of total size " + size +
         " GB found in the backup folder. You may want to archive or delete old backup files.";
}

TEST(HealthWarnings, FollowTheSituation) {
  // The cast drops the fraction and leaves 10232759582 bytes, just under 9.53 GiB. The expected
  // "9.53" therefore needs rounding; cutting off digits would give 9.52.
  const std::uint64_t gib_953 = static_cast<std::uint64_t>(9.53 * double(kGiB));
  const std::uint64_t gib_399 = static_cast<std::uint64_t>(3.99 * double(kGiB));
  // The limits are tested from both sides: 500 files of exactly 10 GiB give no line, while 501
  // files or a single byte more do. Free space of exactly 10 GiB is still enough. The case with
  // several warnings fixes their order: program folder, data folder, password, disk, WinNT paths.
  const Situation cases[] = {
      {.name = "healthy"},
      {.name = "500 files of exactly 10 GiB", .backups = FolderFileStats{500, 10 * kGiB},
       .logs = FolderFileStats{500, 10 * kGiB}},
      {.name = "501 files", .backups = FolderFileStats{501, 1024}, .expected = {BackupLine("501", "0.00")}},
      {.name = "one byte over 10 GiB", .backups = FolderFileStats{2, 10 * kGiB + 1},
       .expected = {BackupLine("2", "10.00")}},
      {.name = "full logs folder", .logs = FolderFileStats{600, 2 * kGiB},
       .expected = {"Full logs folder.=600 files of total size 2.00 GB found in the logs folder. You may want to "
                    "archive or delete old log files."}},
      {.name = "low disk", .free = gib_953,
       .expected = {"Low disk space.=9.53 GB of free space remaining on disk. You may need to perform a disk cleanup "
                    "to avoid possible data loss."}},
      {.name = "low disk in German", .free = gib_953, .language = kLanguageGerman,
       .expected = {"Wenig Speicherplatz.=9,53 GB freier Speicherplatz auf dem Datenträger. Möglicherweise müssen Sie "
                    "den Datenträger bereinigen, um Datenverlust zu vermeiden."}},
      {.name = "exactly 10 GiB free", .free = 10 * kGiB},
      {.name = "low memory", .memory = gib_399,
       .expected = {"Low RAM=3.99 GB of RAM available. You may need to adjust your system to increase the server "
                    "performance."}},
      {.name = "probes without answers", .free = std::nullopt, .memory = std::nullopt, .backups = std::nullopt,
       .logs = std::nullopt},
      {.name = "refused program folder", .refused_folders = {"/srv/kx"}, .expected = {kProgramLine}},
      {.name = "refused folders then the weak password", .refused_folders = {"/srv/kx", "/srv/kx/Data"},
       .admin_unchanged = true, .free = kGiB, .winnt = true,
       .expected = {kProgramLine, kDataLine, kWeakLine,
                    "Low disk space.=1.00 GB of free space remaining on disk. You may need to perform a disk cleanup "
                    "to avoid possible data loss.",
                    kWinNTLine}},
      {.name = "weak password first", .admin_unchanged = true, .winnt = true, .expected = {kWeakLine, kWinNTLine}},
  };
  // The name tells which case failed, as all share this line; EXPECT lets the remaining cases run.
  for (const Situation& s : cases) EXPECT_EQ(Evaluate(s), s.expected) << s.name;
}

// The password line comes before the disk probe that throws. The memory of 0 and the WinNT paths
// stand ready to add lines afterwards, so their absence shows that the evaluation ended there.
TEST(HealthWarnings, AnErrorEndsTheEvaluationAndKeepsTheLinesSoFar) {
  HealthInputs inputs = kFolders;
  inputs.admin_password_unchanged = [] { return true; };
  inputs.winnt_paths_found = [] { return true; };
  HealthProbes probes;
  probes.can_create_file = [](const fs::path&) { return true; };
  // The return type must be written out: a body that only throws would deduce void, which does not
  // fit the probe's optional result.
  probes.free_bytes = [](const fs::path&) -> std::optional<std::uint64_t> { throw std::runtime_error("gone"); };
  probes.available_memory = [] { return std::optional<std::uint64_t>(0); };
  probes.folder_files = [](const fs::path&) { return std::optional<FolderFileStats>(); };
  EXPECT_EQ(EvaluateHealthWarnings(inputs, probes, ServerTexts(kLanguageEnglish)), std::vector<std::string>{kWeakLine});
}

TEST(HealthProbesOfThisSystem, AnswerForARealFolder) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "a.log", "12345");
  test::WriteFileBytes(dir / "b.log", "678");
  fs::create_directories(dir / "sub");
  // Only the two files directly in the folder may count, 5 + 3 = 8 bytes.
  test::WriteFileBytes(dir / "sub" / "c.log", "not counted");
  const HealthProbes probes = SystemHealthProbes();
  EXPECT_TRUE(probes.can_create_file(dir.Path()));
  EXPECT_FALSE(probes.can_create_file(dir / "missing"));
  const auto stats = probes.folder_files(dir.Path());
  ASSERT_TRUE(stats.has_value());
  EXPECT_EQ(stats->files, 2u);
  EXPECT_EQ(stats->bytes, 8u);
  // A missing folder gives no answer, which differs from an empty folder with zero files.
  EXPECT_FALSE(probes.folder_files(dir / "missing").has_value());
  // The temporary file of the folder check is gone again.
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& item : fs::directory_iterator(dir.Path())) ++count;
  // a.log, b.log and sub; the iterator does not descend, and a leftover file would make it 4.
  EXPECT_EQ(count, 3u);
  EXPECT_TRUE(probes.free_bytes(dir.Path()).has_value());
  EXPECT_GT(probes.available_memory().value_or(0), 0u);
}

}  // namespace
}  // namespace kx
