/*
 * Fetches an XML release list over https, compares its numbers with the running program's version
 * and leaves a status line in the shared ConsoleState. The timer path does this silently once
 * enough days have passed, with the request itself run through OffThread. A separate survey prompt
 * depends on a run counter: LoadFromRegistry has to come before CheckSurveyStatus, which acts on
 * the loaded status and writes it back. The check date, counter and survey status live in globals,
 * backed by the settings file.
 */
#include "console/app/update_checker.h"

#include <QDate>
#include <QUrl>
#include <algorithm>
#include <cctype>

#include "console/base/console_utilities.h"
#include "console/base/program_options.h"
#include "console/base/registry_ini.h"
#include "console/base/ui.h"
#include "console/session/console_state.h"
#include "console/widgets/off_thread.h"
#include "core/base/date_time.h"
#include "core/base/exceptions.h"
#include "core/base/stream.h"
#include "core/storage/classlib/vq_xml.h"
#include "platform/http/http_session.h"

namespace kx {

namespace {

const QString kSettings = QStringLiteral("Settings");
const QString kServerManager = QStringLiteral("Server Manager");

// The project's own addresses, for installations that set none.
const QString kDefaultUpdateInfo = QStringLiteral("https://updates.morwick.example/kelvane16/releases.xml");
const QString kDefaultInstaller = QStringLiteral("https://www.morwick.example/kelvane16/download");
const QString kDefaultSurvey = QStringLiteral("https://survey.morwick.example/kelvane16");

// Button ids that the task dialog hands back; they must stay distinct for the switch in
// CheckSurveyStatus.
constexpr int kSurveyTakeIt = 6, kSurveyLater = 7, kSurveyNever = 13;
constexpr int kCloseButton = 8;

QString Setting(const RegistryIni& user, const RegistryIni& machine, const QString& name, const QString& fallback) {
  // The machine's value serves as the default of the user's read, so the user's setting wins, then
  // the machine's, then the fallback.
  return user.readString(kSettings, name, machine.readString(QString(), name, fallback)).trimmed();
}

// Only https reaches the network or the browser: the list is trusted for what it says, and the
// links lead the user to an installer.
bool IsHttps(const QString& address) {
  const QUrl url(address, QUrl::StrictMode);
  return url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
         !url.host().isEmpty();
}

// A release number as the list must give it: digits and dots, starting with a digit.
bool IsVersionText(const std::string& text) {
  // "16.2.1" passes, "v16.2" and ".5" do not. The cast matters because isdigit is undefined for
  // negative char values.
  return !text.empty() && std::isdigit(static_cast<unsigned char>(text.front())) &&
         std::all_of(text.begin(), text.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

}  // namespace

UpdateSettings UpdateSettings::Load(const RegistryIni& user, const RegistryIni& machine) {
  UpdateSettings settings;
  settings.update_info_url = Setting(user, machine, QStringLiteral("UpdateInfoURL"), kDefaultUpdateInfo);
  settings.installer_url = Setting(user, machine, QStringLiteral("InstallerURL"), kDefaultInstaller);
  settings.survey_url = Setting(user, machine, QStringLiteral("SurveyURL"), kDefaultSurvey);
  settings.ca_file = Setting(user, machine, QStringLiteral("UpdateCAFile"), QString());
  return settings;
}

// Today starts as the system clock. Storing the date and testing the interval both go through it,
// so a replacement shifts both alike.
UpdateChecker::UpdateChecker(ConsoleState& state, QString settings_file, QObject* parent)
    : QObject(parent), Today(&UpdateChecker::TodayFromClock), state_(state), settings_file_(std::move(settings_file)) {
  Settings = UpdateSettings::Load(RegistryIni(settings_file_), RegistryIni(RegistryIni::MachineFile()));
}

int UpdateChecker::TodayFromClock() {
  const QDate today = QDate::currentDate();
  // Whole day numbers, so subtracting two of them counts calendar days.
  return static_cast<int>(EncodeDate(today.year(), today.month(), today.day()));
}

const QString& UpdateChecker::FUpdatesStatus() const { return state_.UpdateStatusText; }

void UpdateChecker::SaveLastCheck() {
  g_LastCheck = Today();
  SaveProgramOptions(RegistryIni(settings_file_));
}

void UpdateChecker::DownloadUpdateInfo(bool silent) {
  try {
    // Stored before the download: a failed check counts too.
    SaveLastCheck();
    // ParseUpdateInfo compares against this field, so it has to be set before the list is parsed.
    FExeVersion = GetExeVersionStr();
    const QString address = Settings.update_info_url;
    if (!IsHttps(address)) throw Exception(tr("Not an https address: %1").arg(address).toStdString());
    HttpAnswer answer;
    const std::string url = address.toStdString(), ca_file = Settings.ca_file.toStdString();
    // The work writes to locals by reference and the answer is read right afterwards, so this
    // relies on Run returning only when the work is done.
    OffThread::Run(
        [&answer, &url, &ca_file] {
          HttpSession session(kMaxUpdateInfo, ca_file);
          answer = session.Send(url, {}, false, {});
        },
        QString(), true);
    if (!answer.transported) throw Exception(answer.error);
    if (answer.status != 200) {
      throw Exception(tr("HTTP Error: %1 (%2)")
                          .arg(QString::fromStdString(answer.status_text))
                          .arg(answer.status)
                          .toStdString());
    }
    ParseUpdateInfo(answer.body);
  } catch (const std::exception& error) {
    // A silent failure leaves the earlier status text standing, because ParseUpdateInfo assigns it
    // as its last step.
    if (silent) return;
    TaskDialogRequest request;
    request.instruction = tr("Could not get update information.");
    request.content = QString::fromStdString(error.what());
    request.icon = TaskDialogIcon::Warning;
    request.buttons = {{tr("Close"), kCloseButton, false}};
    CurrentUi().taskDialog(request);
  }
}

void UpdateChecker::ParseUpdateInfo(const std::string& body) {
  vq::TXmlParser parser;
  MemoryStream stream(body);
  parser.LoadFromStream(stream);
  SaveLastCheck();
  QString status = tr("Software is up to date");
  for (const auto& child : parser.Root().ChildNodes()) {
    if (!SameTextAscii(child->GetAttribute("edition"), "STANDARD")) continue;
    // Anything but a plain number is passed over, so no text of the list reaches the status.
    const std::string number = child->GetAttribute("number");
    if (!IsVersionText(number)) continue;
    if (IsNewerVersion(FExeVersion, QString::fromStdString(number))) {
      status = tr("Version %1 of the Enterprise Server is available.").arg(QString::fromStdString(number));
      // The first newer entry wins, so the list's order decides: running 16.0.1, a list with
      // 16.0.2 before 16.0.5 reports 16.0.2.
      break;
    }
  }
  state_.UpdateStatusText = status;
}

// Compares minor, then build, within one major version. From 16.0.1000, 16.1.5 is newer because
// minor decides first, while 17.0.1 is not offered. A text with fewer than two dots, such as
// "16.2", gives false on either side.
bool UpdateChecker::IsNewerVersion(const QString& current, const QString& candidate) {
  try {
    struct Parts {
      int major = 0, minor = 0, build = 0;
    };
    const auto split = [](const QString& text, Parts& parts) {
      const qsizetype first = text.indexOf('.');
      const qsizetype second = first < 0 ? -1 : text.indexOf('.', first + 1);
      if (second < 0) return false;
      // The build ends at a third dot, if there is one: 16.0.1000.6 yields build 1000 and the 6 is
      // ignored.
      qsizetype third = text.indexOf('.', second + 1);
      if (third < 0) third = text.size();
      const auto number = [](QStringView part) {
        bool ok = false;
        const int value = part.toInt(&ok, 10);
        // An empty part or one too large for int counts as 0, so "16..5" reads as 16.0.5.
        return ok ? value : 0;
      };
      const QStringView view(text);
      parts.major = number(view.left(first));
      parts.minor = number(view.mid(first + 1, second - first - 1));
      parts.build = number(view.mid(second + 1, third - second - 1));
      return true;
    };
    Parts now, offered;
    if (!split(current, now) || !split(candidate, offered)) return false;
    // A new major version is a product of its own: never offered here.
    return offered.major == now.major &&
           (offered.minor > now.minor || (offered.minor == now.minor && offered.build > now.build));
  } catch (...) {
    return false;
  }
}

void UpdateChecker::TimerUpdateTimer() {
  // Checked on day 100, nothing happens on day 101 and the next check runs on day 102. A clock set
  // back gives a negative difference and also waits.
  if (Today() - g_LastCheck <= 1) return;
  DownloadUpdateInfo(true);
  // Called after a failed check too, when the text is unchanged.
  if (OnStatusChanged) OnStatusChanged();
}

void UpdateChecker::TaskDialogHyperlinkClicked() {
  if (IsHttps(Settings.installer_url)) OpenUrl(QUrl(Settings.installer_url));
}

void UpdateChecker::LoadFromRegistry() {
  try {
    const RegistryIni registry(settings_file_);
    g_SurveyStatus = registry.readInt(kServerManager, "SurveyStatus", 0);
    g_RunCounter = registry.readInt(kServerManager, "RunCounter", 0) + 1;
    // Equality makes the prompt due on exactly those runs, and only from status 0, so a stored "do
    // not ask again" is never overridden.
    if (g_SurveyStatus == 0 && (g_RunCounter == 50 || g_RunCounter == 1000 || g_RunCounter == 2000)) g_SurveyStatus = 1;
    // The status is written once the prompt was shown.
    registry.write(kServerManager, "RunCounter", g_RunCounter);
    registry.UpdateFile();
  } catch (const std::exception& error) {
    qWarning("%s", error.what());
  }
}

void UpdateChecker::SaveToRegistry() {
  try {
    const RegistryIni registry(settings_file_);
    registry.write(kServerManager, "SurveyStatus", g_SurveyStatus);
    registry.UpdateFile();
  } catch (const std::exception& error) {
    qWarning("%s", error.what());
  }
}

void UpdateChecker::CheckSurveyStatus() {
  if (g_SurveyStatus == 1) {
    TaskDialogRequest request;
    request.instruction = tr("We need your help:");
    request.content = tr("Please take 5 minutes to complete our survey.");
    request.icon = TaskDialogIcon::Information;
    request.buttons = {{tr("Take survey"), kSurveyTakeIt, false},
                       {tr("Remind me later"), kSurveyLater, false},
                       {tr("Do not ask again"), kSurveyNever, false}};
    switch (CurrentUi().taskDialog(request)) {
      case kSurveyTakeIt:
        // Back to 0, so the prompt can return at a later mark: taken on run 50, it comes up again
        // on run 1000.
        g_SurveyStatus = 0;
        if (IsHttps(Settings.survey_url)) OpenUrl(QUrl(Settings.survey_url));
        break;
      case kSurveyLater:
        // Stored as 1, the prompt appears again at the next check, whatever the counter says.
        g_SurveyStatus = 1;
        break;
      case kSurveyNever:
        g_SurveyStatus = kSurveyNeverAgain;
        break;
      // Any other result keeps status 1, which has the same effect as being reminded later.
      default:
        break;
    }
  }
  SaveToRegistry();
}

}  // namespace kx
