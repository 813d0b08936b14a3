/*
 * Runs sixteen threads against one shared ServerLog and then parses the file it wrote. Each thread
 * puts its own number in the user field and a running index in objectID, so the text alone tells
 * which thread wrote a line and where it stood in that thread's sequence. The file is read after
 * the joins, when no writer is left.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/debug_log.h"
#include "platform/event_log.h"
#include "server/core/base/server_event_log.h"
#include "server/core/base/server_log.h"
#include "server/core/base/server_options.h"
#include "server/core/base/server_texts.h"
#include "server/core/base/syslog_sender.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

// 16 writers at once: every line arrives whole, once, and each writer's lines in its order.
TEST(ServerLogConcurrencyTest, SixteenWritersProduceWholeLinesOnly) {
  constexpr int kThreads = 16;
  constexpr int kLines = 300;
  test::TempDir home;
  ServerOptions o = DefaultServerOptions(home.Path());
  o.LogFileFolder = (home / "logs/").string();
  ServerOptionsStore options(o);
  ServerTranslator translator;
  MemoryEventLog events;
  DebugLog debug;
  ServerEventLog event_log(events, debug);
  SyslogSender syslog;
  ServerLog log({home.Path(), "127.0.0.1", 1}, options, translator, event_log, syslog);
  log.InitLogFile();

  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      // The 200 filler characters lengthen each line, which gives mixed-up writes more room to
      // show as a broken start or end.
      const std::string user = "user" + std::to_string(t) + std::string(200, 'x');
      for (int i = 0; i < kLines; ++i) log.SysLog(user, "", 1, 6, 305, "", std::to_string(i), "", "", "");
    });
  }
  for (auto& w : writers) w.join();

  std::istringstream file(test::ReadFileBytes(home / "logs/kvlne_srv.log"));
  std::map<std::string, int> next_index;
  std::string line;
  int count = 0;
  while (std::getline(file, line)) {
    ++count;
    ASSERT_EQ(line.rfind("<14>1 ", 0), 0u) << line;
    ASSERT_TRUE(line.ends_with("\" reason=\"\"]")) << line;
    const auto user_at = line.find("user=\"") + 6;
    const std::string user = line.substr(user_at, line.find('"', user_at) - user_at);
    const auto id_at = line.find("objectID=\"") + 10;
    const int index = std::stoi(line.substr(id_at, line.find('"', id_at) - id_at));
    // A user first seen starts at 0 in the map, so its lines must carry 0, 1, 2 and so on; a lost,
    // doubled or reordered line breaks the match.
    EXPECT_EQ(index, next_index[user]++) << user;
  }
  EXPECT_EQ(count, kThreads * kLines);
  EXPECT_EQ(next_index.size(), std::size_t(kThreads));
  EXPECT_TRUE(events.Entries().empty());
}

}  // namespace
}  // namespace kx
