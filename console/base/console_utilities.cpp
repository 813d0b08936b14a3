/*
 * Helpers for the console that mostly stand alone: each turns a system value, a text or a number
 * into what the shell and pages need. Two groups work together. The data folder is chosen by first
 * testing for portable mode and then either keeping the program's folder or making a private one
 * under the user's data home. The read-only switch walks a form's widgets and uses small
 * predicates to spare the buttons that close the dialog and those that belong to another control.
 */
#include "console/base/console_utilities.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QAbstractSpinBox>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTabBar>
#include <QTextEdit>
#include <QToolButton>
#include <QWidget>
#include <fstream>

#include "platform/home_folder.h"

namespace kx {

namespace fs = std::filesystem;

QString g_AppDataFolder;
double g_ScaleFactor = 1.0;

namespace {

// True when the block device that holds path says it is removable (the partition's disk holds
// the flag).
bool OnRemovableDevice(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  std::error_code ec;
  // /sys/dev/block/8:1 is a symbolic link; resolving it gives a path ending in, say, sda/sda1,
  // whose parent is the disk.
  const fs::path device = fs::canonical(
      "/sys/dev/block/" + std::to_string(major(info.st_dev)) + ":" + std::to_string(minor(info.st_dev)), ec);
  // A file system without a block device, such as tmpfs or a network mount, has no entry here and
  // counts as not removable.
  if (ec) return false;
  // A partition's folder has no "removable" file, so the loop goes on to the disk above it. The
  // first flag that can be read decides.
  for (const fs::path& folder : {device, device.parent_path()}) {
    std::ifstream flag(folder / "removable");
    char value = '0';
    if (flag >> value) return value == '1';
  }
  return false;
}

}  // namespace

bool IsPortableFolder(const fs::path& program_folder) {
  std::error_code ec;
  // With the error code, a folder that cannot be examined counts as having no usb.ini instead of
  // raising.
  return fs::exists(program_folder / "usb.ini", ec) || OnRemovableDevice(program_folder);
}

QString AppDataFolderFor(const fs::path& program_folder, const QString& data_home) {
  // Normalizing keeps a trailing slash: "/opt/kx/./" becomes "/opt/kx/", and the loop below cuts
  // it to "/opt/kx" but leaves a bare "/" alone.
  QString folder = QString::fromStdString(program_folder.lexically_normal().string());
  while (folder.size() > 1 && folder.endsWith('/')) folder.chop(1);
  // Must come before mkpath, so that portable mode leaves nothing behind in the user's data home.
  if (IsPortableFolder(program_folder)) return folder;
  const QString data = data_home + "/Morwick/Kelvane 16";
  // Reports and pinned certificates live here: the user's alone.
  if (!QDir().mkpath(data)) return folder;
  // mkpath also succeeds for a folder that already exists, so an older one with wider permissions
  // is narrowed as well.
  QFile::setPermissions(data, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return data;
}

void GetAppDataFolder() {
  g_AppDataFolder =
      AppDataFolderFor(ExecutableFolder(), QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}

QString GetExeVersionStr() { return QStringLiteral(KX_VERSION); }

QString InfoClassToStr(int info_class) {
  switch (info_class) {
    case 0: return QCoreApplication::translate("InfoClass", "Password");
    case 1: return QCoreApplication::translate("InfoClass", "Credit Card");
    case 2: return QCoreApplication::translate("InfoClass", "Software License");
    case 3: return QCoreApplication::translate("InfoClass", "Identity");
    case 4: return QCoreApplication::translate("InfoClass", "Information");
    case 5: return QCoreApplication::translate("InfoClass", "Banking");
    case 6: return QCoreApplication::translate("InfoClass", "Encrypted File");
    case 7: return QCoreApplication::translate("InfoClass", "Document");
    case 8: return QCoreApplication::translate("InfoClass", "Remote Desktop Connection");
    case 9: return QStringLiteral("PuTTY");
    case 10: return QStringLiteral("TeamViewer");
    case 11: return QCoreApplication::translate("InfoClass", "Certificate");
    default: return QCoreApplication::translate("InfoClass", "Other");
  }
}

TDateTime ISOStrToDateTime(const QString& text) {
  // 1-based position and length of each part.
  const auto part = [&text](int position, int length) {
    bool ok = false;
    const int value = text.mid(position - 1, length).toInt(&ok, 10);
    // A text that ends too early gives an empty part, which also counts 0: "2026-12-01" alone
    // reads as midnight.
    return ok ? value : 0;
  };
  DateParts parts;
  parts.year = part(1, 4);
  parts.month = part(6, 2);
  parts.day = part(9, 2);
  parts.hour = part(12, 2);
  parts.minute = part(15, 2);
  parts.second = part(18, 2);
  try {
    return EncodeDateTime(parts);
  } catch (const std::exception&) {
    // An impossible value, such as month 13, makes the encoder raise; callers get 0 and cannot
    // tell it from a text that really means day 0.
    return 0;
  }
}

bool IsValidEMail(const QString& text) {
  if (text.size() <= 6) return false;
  const auto is_ascii_alnum = [](char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
  };
  const auto is_atom = [&](char16_t c) {
    return is_ascii_alnum(c) || std::u16string_view(u"!#$%&'*+-=?^_`{|}~").find(c) != std::u16string_view::npos ||
           (c >= 128 && c <= 255);
  };
  // Control characters are refused even quoted: the server's mail builder refuses them.
  const auto is_quoted = [](char16_t c) { return c >= 32 && c <= 255 && c != u'"' && c != u'\\'; };
  const auto is_label = [&](char16_t c) {
    return is_ascii_alnum(c) || std::u16string_view(u"ÄÖÜßäöü").find(c) != std::u16string_view::npos;
  };
  int state = 0;
  int domain_dots = 0;
  for (const QChar qc : text) {
    const char16_t c = qc.unicode();
    int next = -1;
    switch (state) {
      case 0: next = is_atom(c) ? 1 : c == u'"' ? 2 : -1; break;
      case 1: next = c == u'@' ? 6 : c == u'.' ? 5 : is_atom(c) ? 1 : -1; break;
      case 2: next = c == u'\\' ? 3 : c == u'"' ? 4 : is_quoted(c) ? 2 : -1; break;
      case 3: next = c >= 32 ? 2 : -1; break;
      case 4: next = c == u'@' ? 6 : c == u'.' ? 5 : -1; break;
      case 5: next = is_atom(c) ? 1 : c == u'"' ? 2 : -1; break;
      case 6: next = is_label(c) ? 7 : -1; break;
      case 7:
        if (c == u'.') {
          next = 6;
          // Dots before the "@" lead to state 5 and are not counted, so "a.b@host" still has no
          // domain dot.
          ++domain_dots;
        } else {
          next = c == u'-' ? 8 : is_label(c) ? 7 : -1;
        }
        break;
      case 8: next = is_label(c) ? 7 : c == u'-' ? 8 : -1; break;
    }
    if (next < 0) return false;
    state = next;
  }
  // Ending in state 7 rules out a domain that stops at a dot or a hyphen.
  return state == 7 && domain_dots > 0;
}

QString GetUserSIDStr() { return QStringLiteral("S-1-22-1-%1").arg(::getuid()); }

QString GetComputerNameStr() {
  char name[256] = {};
  // One byte is held back from the call and the array starts zeroed, so even a cut-off name ends
  // in a null.
  if (::gethostname(name, sizeof name - 1) != 0) return QString();
  return QString::fromLocal8Bit(name).section('.', 0, 0);
}

QString GetMyDocumentsFolder() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // An unknown folder stays empty; adding the slash would turn it into the root folder.
  return folder.isEmpty() ? folder : QDir::cleanPath(folder) + '/';
}

// The divisor is a double so that fractions survive: 144 gives 1.5, where whole numbers would give
// 1.
double ScaleFactor96(int value) { return value / 96.0; }

namespace {

bool ClosesWithResult(const QPushButton* button) {
  // The property only has to be present; its value is not looked at.
  if (button->property("modalResult").isValid()) return true;
  const auto* box = qobject_cast<const QDialogButtonBox*>(button->parentWidget());
  if (box == nullptr) return false;
  switch (box->buttonRole(const_cast<QPushButton*>(button))) {
    case QDialogButtonBox::AcceptRole:
    case QDialogButtonBox::RejectRole:
    case QDialogButtonBox::YesRole:
    case QDialogButtonBox::NoRole:
      return true;
    // Roles such as apply, reset and help leave the dialog open, so their buttons are not spared.
    default:
      return false;
  }
}

// A tool button that belongs to another control (a tab bar's arrows, an edit's icon, a spin box's
// or calendar's buttons) rather than to the form: that control decides on it.
bool PartOfAControl(const QToolButton* button, const QWidget* form) {
  // Climbs from the button's parent and stops at the form, so whatever contains the form has no
  // say.
  for (const QWidget* parent = button->parentWidget(); parent != nullptr && parent != form;
       parent = parent->parentWidget()) {
    if (qobject_cast<const QTabBar*>(parent) != nullptr || qobject_cast<const QLineEdit*>(parent) != nullptr ||
        qobject_cast<const QAbstractSpinBox*>(parent) != nullptr || qobject_cast<const QComboBox*>(parent) != nullptr ||
        qobject_cast<const QCalendarWidget*>(parent) != nullptr) {
      return true;
    }
  }
  return false;
}

// A tool button and the commands it offers (its own and its menu's): a tool button never closes
// a dialog, so in a read-only one it can only change what the dialog holds.
void DisableToolButton(QToolButton* button) {
  button->setEnabled(false);
  // Disabling the button alone would leave its action usable through a shortcut or another menu.
  if (QAction* action = button->defaultAction()) action->setEnabled(false);
  if (const QMenu* menu = button->menu()) {
    for (QAction* action : menu->actions()) action->setEnabled(false);
  }
}

}  // namespace

// Covers nested widgets at every depth, but only those that exist at the time of the call, so the
// form must be fully built first. The first branch that fits decides, which makes their order
// matter.
void SetFormReadOnly(QWidget* form) {
  for (QWidget* widget : form->findChildren<QWidget*>()) {
    if (widget->property("kxDisableWhenReadOnly").toBool()) {
      widget->setEnabled(false);
    } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
      // The line edit inside a combo box or spin box belongs to it.
      if (qobject_cast<QComboBox*>(line->parentWidget()) == nullptr &&
          qobject_cast<QAbstractSpinBox*>(line->parentWidget()) == nullptr) {
        line->setReadOnly(true);
      }
    } else if (qobject_cast<QDateTimeEdit*>(widget) != nullptr || qobject_cast<QComboBox*>(widget) != nullptr ||
               qobject_cast<QCheckBox*>(widget) != nullptr || qobject_cast<QRadioButton*>(widget) != nullptr) {
      // A date edit is also a QAbstractSpinBox, so it must be caught here before the spin box
      // branch, which would only make it read-only.
      widget->setEnabled(false);
    } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget)) {
      spin->setReadOnly(true);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
      plain->setReadOnly(true);
    } else if (auto* rich = qobject_cast<QTextEdit*>(widget)) {
      rich->setReadOnly(true);
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
      // A button that closes the dialog through its own slot, outside a button box, needs the
      // "modalResult" property or it is disabled here.
      if (!ClosesWithResult(button)) button->setEnabled(false);
    } else if (auto* tool = qobject_cast<QToolButton*>(widget)) {
      if (!PartOfAControl(tool, form)) DisableToolButton(tool);
    }
  }
}

}  // namespace kx
