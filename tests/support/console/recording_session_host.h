#pragma once
// The session client's host for tests: records what the session asked of the main window, in
// order, as short lines ("clear 1", "populate 1", "navigation", "status", ...).

#include <QRegularExpression>
#include <QStringList>
#include <QWidget>

#include "console/session/session_host.h"

namespace kx::test {

class RecordingSessionHost : public SessionHost {
public:
  QWidget* SessionWindow() override { return &window; }
  void UpdateActions() override { ++actions_updated; }
  void RefreshStatus() override { calls << "status"; }
  void BuildNavigation() override { calls << "navigation"; }
  void ClearPageList(int page) override { calls << QString("clear %1").arg(page); }
  void PopulatePageList(int page) override { calls << QString("populate %1").arg(page); }
  void UpdateDashboardStatus() override { calls << "dashboard"; }
  int RefreshTag() const override { return refresh_tag; }
  void StartUpdateTimer() override { calls << "update timer"; }

  // The calls recorded that start with prefix.
  QStringList CallsStarting(const QString& prefix) const { return calls.filter(QRegularExpression("^" + prefix)); }

  QWidget window;
  QStringList calls;
  int actions_updated = 0;
  int refresh_tag = 0;
};

}  // namespace kx::test
