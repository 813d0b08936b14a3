// Scenes of the report generator: the databases list and the users list over a small cache,
// one row unchecked.

#include <QTreeView>

#include "console/server/report_dialog.h"
#include "console/session/console_state.h"
#include "console/session/display_texts.h"
#include "core/base/date_time.h"
#include "core/model/file_object.h"
#include "core/model/user.h"
#include "tests/shots/scene.h"

namespace {

// One cache serves all four report scenes. The count check fills it on the first call only;
// without it every scene would append the same databases and users again.
const kx::ConsoleState& Cache() {
  static kx::ConsoleState state;
  if (state.Databases.Count() == 0) {
    const struct {
      const char* name;
      std::int64_t size;
      int day;
    } databases[] = {{"Finance.kvbe", 734003, 3},
                     {"Team.kvbe", 88412, 11},
                     {"Archive 2024.kvbe", 6442450944LL, 2},
                     {"R&D.kvbe", 20480, 14}};
    for (const auto& d : databases) {
      kx::TKVLFileObject& database = state.Databases.Add();
      database.SetName(d.name);
      database.Size = d.size;
      // The fraction is the time of day: 0.4 of 24 hours is 9.6 hours, so the first database was
      // last modified on 3 March 2026 at 09:36.
      database.SetLastModified(kx::EncodeDate(2026, 3, d.day) + 0.4);
    }
    const struct {
      const char* name;
      const char* full_name;
      const char* department;
      std::uint32_t roles;
    } users[] = {{"ann", "Ann Smith", "Finance", 0},
                 {"bob", "Bob Miller", "Development", kx::kRoleDBAdmin},
                 {"carl", "Carl Weber", "Support", 0},
                 {"dina", "Dina Okafor", "Development", kx::kRoleUserAdmin | kx::kRoleLogReader}};
    for (const auto& u : users) {
      kx::TKVLUserObject& user = state.Users.Add();
      user.SetName(u.name);
      user.FullName = u.full_name;
      user.SetDepartment(u.department);
      user.ServerRoles = u.roles;
    }
  }
  return state;
}

std::unique_ptr<QWidget> Report(kx::ReportSource source) {
  // Done on each call and before the dialog is built, because the same function serves scenes of
  // both languages.
  kx::LoadTranslatedStrings();
  auto dialog = std::make_unique<kx::TfrmReport>(Cache(), nullptr);
  dialog->GetSettings(source);
  // The dialog has one view per source, and the row must be unchecked in the one this source
  // fills.
  QTreeView* view = source == kx::ReportSource::Databases ? dialog->vtDatabases : dialog->vtUsers;
  // Goes through the model with the check-state role, as a click on the box would. Row 1 is the
  // second row in the model's order, so at least two rows are needed.
  view->model()->setData(view->model()->index(1, 0), Qt::Unchecked, Qt::CheckStateRole);
  return dialog;
}

}  // namespace

KX_SCENE(report_databases, 1, [] { return Report(kx::ReportSource::Databases); });
KX_SCENE(report_users, 1, [] { return Report(kx::ReportSource::Users); });
KX_SCENE(report_databases_de, 2, [] { return Report(kx::ReportSource::Databases); });
KX_SCENE(report_users_de, 2, [] { return Report(kx::ReportSource::Users); });
