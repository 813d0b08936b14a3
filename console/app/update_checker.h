#pragma once
// The check for a newer release of the server (a small release list downloaded over HTTPS) and
// the survey prompt at a few run counts. The check's result is the status text the dashboard and
// the "Search for updates" command show.

#include <QObject>
#include <QString>
#include <cstddef>
#include <functional>
#include <string>

namespace kx {

class ConsoleState;
class RegistryIni;

// The web addresses of the check, from the machine's file (values outside any section), each
// overridden by the user's file (section "Settings"); https only: any other address is refused
// when used.
struct UpdateSettings {
  QString update_info_url;  // "UpdateInfoURL": the release list
  QString installer_url;    // "InstallerURL": the download link of the update dialog
  QString survey_url;       // "SurveyURL": opened when the user takes the survey
  QString ca_file;          // "UpdateCAFile": PEM trust anchors of the release list's server; empty: the system's

  static UpdateSettings Load(const RegistryIni& user, const RegistryIni& machine);
};

class UpdateChecker : public QObject {
  Q_OBJECT

public:
  // The largest release list taken.
  static constexpr std::size_t kMaxUpdateInfo = 1 << 20;
  static constexpr int kSurveyNeverAgain = 65535;

  // settings_file: the user's settings (g_LastCheck, the survey's values, the overrides).
  UpdateChecker(ConsoleState& state, QString settings_file, QObject* parent = nullptr);

  UpdateSettings Settings;
  // Today's day number (days since 1899-12-30, local calendar); tests set another clock.
  std::function<int()> Today;
  // After an automatic check: the dashboard shows the new status.
  std::function<void()> OnStatusChanged;

  // The console's own version "major.minor.release", set by each check.
  QString FExeVersion;
  // The last check's result (empty before the first): the state's UpdateStatusText.
  const QString& FUpdatesStatus() const;

  // Records today as the last check (also when the download fails), downloads the release list
  // off the GUI thread and reads it. Errors: shown in a task dialog unless silent.
  void DownloadUpdateInfo(bool silent);
  // Reads a release list (UTF-8 XML): the first release of the "STANDARD" edition (letter case
  // ignored) whose "number" (digits and dots only) is newer names the status; else up to date.
  // Raises on XML that does not parse; the status then stays.
  void ParseUpdateInfo(const std::string& body);
  // Both "major.minor.build[.more]"; parts that are no numbers count 0. True when candidate has
  // the same major and a greater minor, or the same minor and a greater build; false for texts
  // with fewer than two dots.
  static bool IsNewerVersion(const QString& current, const QString& candidate);
  // The automatic check once a log-in has fetched everything: at most one every two days.
  void TimerUpdateTimer();
  // The update dialog's link: opens the installer's address.
  void TaskDialogHyperlinkClicked();

  // The day number of the system's local date.
  static int TodayFromClock();

  // The survey: counts the run (once, when the window is made), and asks when it is due.
  int g_SurveyStatus = 0;  // 0 nothing due, 1 due, kSurveyNeverAgain
  int g_RunCounter = 0;
  void LoadFromRegistry();
  void SaveToRegistry();
  void TimerSurveyTimer() { CheckSurveyStatus(); }
  void CheckSurveyStatus();

private:
  void SaveLastCheck();

  ConsoleState& state_;
  QString settings_file_;
};

}  // namespace kx
