// kx_entry_picker_load: the entry picker's tree for a database of 50,000 entries in 2,000 folders
// (the model filled from the outline, then one search pass), against reading the same outline
// from the server's XML with XMLToPassFile alone, in one run, Qt offscreen.
//
//   kx_entry_picker_load [--rounds N]
//
// Each side runs N times (default 5), alternating, and the best time of each is printed with the
// ratio tree / outline (below 1: the tree costs less than reading the outline it shows).

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/widgets/entry_tree_model.h"
#include "core/model/model_utils.h"
#include "core/storage/document/pass_file.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFolders = 2000;
constexpr int kEntriesPerFolder = 25;

std::string Fingerprint(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "%08X-2222-3333-4444-555555555555", n);
  return text;
}

// Folders "Team <f>", each with 25 entries; one folder in eight has "mail" in its name, one entry
// in five a mail URL, so that the search keeps a part of the tree.
std::string Outline() {
  std::string xml = "<database><data><passwords>";
  int n = 0;
  for (int f = 0; f < kFolders; ++f) {
    xml += "<folder name=\"" + std::string(f % 8 == 0 ? "Mail team " : "Team ") + std::to_string(f) +
           "\" fingerprint=\"" + Fingerprint(++n) + "\">";
    for (int e = 0; e < kEntriesPerFolder; ++e) {
      xml += "<entry><description>Entry " + std::to_string(f) + "." + std::to_string(e) +
             "</description><type>0</type><username>user" + std::to_string(e) + "</username><url>" +
             (e % 5 == 0 ? "https://mail.example.com/" : "https://intranet.example.com/") + std::to_string(e) +
             "</url><fingerprint>" + Fingerprint(++n) + "</fingerprint></entry>";
    }
    xml += "</folder>";
  }
  return xml + "</passwords></data></database>";
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const std::string xml = Outline();
  const auto outline = kx::XMLToPassFile(xml);
  if (outline == nullptr) {
    std::fprintf(stderr, "kx_entry_picker_load: the outline does not read\n");
    return 1;
  }
  kx::EntryTreeModel model;
  double best_read = 1e9;
  double best_tree = 1e9;
  int shown = 0;
  for (int round = 0; round < rounds; ++round) {
    const auto read_start = Clock::now();
    const auto read = kx::XMLToPassFile(xml);
    best_read = std::min(best_read, Seconds(Clock::now() - read_start));
    const auto tree_start = Clock::now();
    model.Build(&outline->Passwords, QString());
    model.Build(&outline->Passwords, QStringLiteral("mail"));
    best_tree = std::min(best_tree, Seconds(Clock::now() - tree_start));
    shown = 0;
    model.ForEach([&shown](kx::CheckTreeModel::Node&) { ++shown; });
  }
  std::printf("entry picker, %d entries in %d folders (best of %d):\n", kFolders * kEntriesPerFolder, kFolders,
              rounds);
  std::printf("  XMLToPassFile of the outline      %8.1f ms\n", best_read * 1000);
  std::printf("  tree filled + one search pass     %8.1f ms  (%d rows after the search)\n", best_tree * 1000, shown);
  std::printf("  ratio tree / outline              %8.2f\n", best_tree / best_read);
  return 0;
}
