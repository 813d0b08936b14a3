// kx_users_page_load: the console's Users page over 10,000 users, Qt offscreen, Google Benchmark.
//
//   - Load: the users document as the server sends it (parsed) read into the console's cache by
//     the session's loader; against the object model reading the same users from the same
//     document into a collection.
//   - PopulateList: the page filled from the cache (filter empty, sorted by Account).
//   - One filter keystroke: "user12" becomes "user123" (the pause over, the list refilled).
//   - Sort by Account and by Roles: the whole list re-sorted by a click on the header; against
//     sorting the users' names with the same collator (the user's locale, letter case counting).
// Compare the figures of a pair in one run: the ratio page / model is the cost the console adds.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCollator>
#include <QHeaderView>
#include <QLocale>
#include <QTreeView>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "console/accounts/users_page.h"
#include "console/app/main_form.h"
#include "console/session/console_state.h"
#include "console/session/server_loaders.h"
#include "console/session/session_host.h"
#include "console/widgets/filter_edit.h"
#include "core/base/xml_node.h"
#include "core/model/item_collection.h"
#include "core/model/user.h"

namespace {

using namespace kx;

constexpr int kUsers = 10000;

// The users document: the "Clients" section of 10,000 users of every kind, as the server writes it.
const std::string& UsersDocument() {
  static const std::string text = [] {
    static const char* const kDepartments[] = {"Sales", "IT", "Finance", "Legal", "Support"};
    static const std::uint32_t kRoles[] = {
        0, 0, 0, kRoleUserAdmin, kRoleDBAdmin, kRoleServerAdmin | kRoleLogReader, kRoleLogReader, 0};
    XmlDocument document = InitTempXML();
    XmlNode clients = document.DocumentElement().AddChild("Clients");
    for (int u = 0; u < kUsers; ++u) {
      TKVLUserObject user;
      user.SetName("user" + std::to_string((u * 7919) % kUsers));
      user.FullName = "Full Name " + std::to_string(u);
      user.EMail = "user" + std::to_string(u) + "@example.org";
      user.SetDepartment(kDepartments[u % 5]);
      user.ServerRoles = kRoles[u % 8];
      user.SetAuthMode(u % 10 == 0 ? kAuthModeAzure : (u % 4 == 0 ? kAuthModeWindowsAccount : kAuthModeOwn));
      if (u % 4 == 0) user.SetAdsPath("LDAP://dc1/CN=user" + std::to_string(u) + ",DC=corp,DC=local");
      user.SetDisabled(u % 13 == 0);
      if (u % 17 == 0) user.SetSession({true, "10.0.0." + std::to_string(u % 250), false, "Team.kvbe"});
      user.SaveToXML(clients.AddChild("Client"), TUserXmlParts::WithoutPassword);
    }
    return document.DocumentElement().Xml();
  }();
  return text;
}

// The loader's host without a window: the cache alone.
class CacheOnlyHost : public SessionHost {
public:
  QWidget* SessionWindow() override { return nullptr; }
  void UpdateActions() override {}
  void RefreshStatus() override {}
  void BuildNavigation() override {}
  void ClearPageList(int) override {}
  void PopulatePageList(int) override {}
  void UpdateDashboardStatus() override {}
  int RefreshTag() const override { return 0; }
};

// A window whose session is pretended (logged in as the first server administrator), the users
// loaded, and the Users page shown on it.
struct PageWorld {
  ConsoleState state;
  std::unique_ptr<MainForm> form;
  TfrmUsers* page = nullptr;

  PageWorld() {
    RegisterUsersPage();
    form = std::make_unique<MainForm>(state);
    form->OnCheckConnection = [] { return true; };
    state.LoggedIn = true;
    XmlDocument document;
    document.LoadFromString(UsersDocument());
    CacheOnlyHost host;
    LoadClientsList(document.DocumentElement(), state, host);
    state.FMyID = QString::fromStdString(state.Users.Shared(5)->ID());
    state.SetRoles(true, false, false, false, false);
    form->BuildNavigation();
    form->OpenSection(MainForm::secUsers);
    page = qobject_cast<TfrmUsers*>(form->ActivePage());
  }
};

// Made at first use, ended before the application object (the page's widgets need it).
std::unique_ptr<PageWorld> g_world;

PageWorld& World() {
  if (!g_world) g_world = std::make_unique<PageWorld>();
  return *g_world;
}

void BM_UsersPage_Load(benchmark::State& state) {
  const std::string& text = UsersDocument();
  ConsoleState console;
  CacheOnlyHost host;
  for (auto _ : state) {
    XmlDocument document;
    document.LoadFromString(text);
    LoadClientsList(document.DocumentElement(), console, host);
    benchmark::DoNotOptimize(console.Users.Count());
  }
  state.counters["users"] = static_cast<double>(console.Users.Count());
}
BENCHMARK(BM_UsersPage_Load)->Unit(benchmark::kMillisecond);

// The baseline: the object model reads the same users from the same document.
void BM_Model_ReadUsers(benchmark::State& state) {
  const std::string& text = UsersDocument();
  for (auto _ : state) {
    XmlDocument document;
    document.LoadFromString(text);
    TKVLItemCollection<TKVLUserObject> users;
    for (const XmlNode& child : document.DocumentElement().ChildNode("Clients").ChildNodes()) {
      auto user = std::make_shared<TKVLUserObject>();
      user->LoadFromXML(child);
      users.Add(std::move(user));
    }
    benchmark::DoNotOptimize(users.Count());
  }
}
BENCHMARK(BM_Model_ReadUsers)->Unit(benchmark::kMillisecond);

void BM_UsersPage_PopulateList(benchmark::State& state) {
  PageWorld& world = World();
  for (auto _ : state) {
    world.page->PopulateList();
    benchmark::DoNotOptimize(world.page->vtUsers->model()->rowCount());
  }
  state.counters["rows"] = world.page->vtUsers->model()->rowCount();
}
BENCHMARK(BM_UsersPage_PopulateList)->Unit(benchmark::kMillisecond);

// One keystroke: "user12" becomes "user123" (the pause over, the list refilled and sorted).
void BM_UsersPage_FilterKeystroke(benchmark::State& state) {
  PageWorld& world = World();
  for (auto _ : state) {
    state.PauseTiming();
    world.page->edtSearch->setText(QStringLiteral("user12"));
    world.page->edtSearch->Flush();
    state.ResumeTiming();
    world.page->edtSearch->setText(QStringLiteral("user123"));
    world.page->edtSearch->Flush();
    benchmark::DoNotOptimize(world.page->vtUsers->model()->rowCount());
  }
  world.page->edtSearch->setText(QString());
  world.page->edtSearch->Flush();
}
BENCHMARK(BM_UsersPage_FilterKeystroke)->Unit(benchmark::kMillisecond);

// A click on the header: the whole list sorted by that column (from the other order).
void SortBy(benchmark::State& state, int column) {
  PageWorld& world = World();
  world.page->PopulateList();
  QTreeView& view = *world.page->vtUsers;
  for (auto _ : state) {
    state.PauseTiming();
    view.sortByColumn(column, Qt::DescendingOrder);
    state.ResumeTiming();
    view.sortByColumn(column, Qt::AscendingOrder);
    benchmark::DoNotOptimize(view.model()->index(0, column).data());
  }
  state.counters["rows"] = view.model()->rowCount();
}

void BM_UsersPage_SortByAccount(benchmark::State& state) { SortBy(state, 0); }
BENCHMARK(BM_UsersPage_SortByAccount)->Unit(benchmark::kMillisecond);

void BM_UsersPage_SortByRoles(benchmark::State& state) { SortBy(state, 4); }
BENCHMARK(BM_UsersPage_SortByRoles)->Unit(benchmark::kMillisecond);

// The baseline: the users' names sorted with the collator the page sorts by.
void BM_Model_SortNames(benchmark::State& state) {
  PageWorld& world = World();
  std::vector<QString> names;
  for (std::size_t i = 0; i < world.state.Users.Count(); ++i) {
    names.push_back(QString::fromStdString(world.state.Users.Shared(i)->Name()));
  }
  QCollator collator{QLocale()};
  collator.setCaseSensitivity(Qt::CaseSensitive);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<QString> sorted = names;
    state.ResumeTiming();
    std::sort(sorted.begin(), sorted.end(),
              [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    benchmark::DoNotOptimize(sorted.front());
  }
}
BENCHMARK(BM_Model_SortNames)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_world.reset();
  return 0;
}
