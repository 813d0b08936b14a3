/*
 * Keeps settings as strings in one ini file through QSettings; integers and Booleans are converted
 * on top of the string calls. Writing and deleting change the QSettings object and set changed_,
 * and UpdateFile, called directly or by the destructor, saves and clears that flag. Reads use the
 * same object, so they already see changes that are not saved yet.
 */
#include "console/base/registry_ini.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include "core/base/exceptions.h"

namespace kx {

namespace {

// "" is the part of the file outside any section.
QString Key(const QString& section, const QString& name) {
  return section.isEmpty() ? name : section + '/' + name;
}

}  // namespace

RegistryIni::RegistryIni() : RegistryIni(UserFile()) {}

// file_ is declared before settings_ in the class and so is ready when QSettings takes the path;
// swapping the two members would read it before its construction.
RegistryIni::RegistryIni(QString file)
    : file_(std::move(file)), settings_(std::make_unique<QSettings>(file_, QSettings::IniFormat)) {}

RegistryIni::~RegistryIni() {
  // An exception leaving a destructor would end the program.
  try {
    UpdateFile();
  } catch (const std::exception&) {
  }
}

void RegistryIni::UpdateFile() const {
  if (!changed_) return;
  QDir().mkpath(QFileInfo(file_).absolutePath());
  settings_->sync();
  // Throwing here leaves changed_ set, so a later call, or the destructor, tries again.
  if (settings_->status() != QSettings::NoError) throw EFileError("Cannot write " + file_.toStdString());
  QFile::setPermissions(file_, QFile::ReadOwner | QFile::WriteOwner);
  changed_ = false;
}

QString RegistryIni::UserFile() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         "/Morwick/Kelvane Server 16.ini";
}

QString RegistryIni::MachineFile() {
  // The first folder of the system's configuration search path, as every XDG program reads it.
  QString folder = qEnvironmentVariable("XDG_CONFIG_DIRS").section(QLatin1Char(':'), 0, 0);
  if (folder.isEmpty()) folder = QStringLiteral("/etc/xdg");
  return folder + QStringLiteral("/Morwick/Kelvane Server 16.ini");
}

QString RegistryIni::readString(const QString& section, const QString& name, const QString& default_value) const {
  // Only a missing key gives an invalid QVariant; a stored empty string comes back empty, not as
  // the default.
  const QVariant value = settings_->value(Key(section, name));
  return value.isValid() ? value.toString() : default_value;
}

int RegistryIni::readInt(const QString& section, const QString& name, int default_value) const {
  bool ok = false;
  // A missing value arrives as a null string and fails to convert like any bad text: " 12 " gives
  // 12, while "12a", "0x10" and 3000000000 (too large for int) give the default.
  const int value = readString(section, name, QString()).trimmed().toInt(&ok, 10);
  return ok ? value : default_value;
}

bool RegistryIni::readBool(const QString& section, const QString& name, bool default_value) const {
  return readInt(section, name, default_value ? 1 : 0) != 0;
}

bool RegistryIni::valueExists(const QString& section, const QString& name) const {
  return settings_->contains(Key(section, name));
}

bool RegistryIni::hasSection(const QString& section) const {
  return settings_->childGroups().contains(section);
}

void RegistryIni::write(const QString& section, const QString& name, const QString& value) const {
  settings_->setValue(Key(section, name), value);
  changed_ = true;
}

void RegistryIni::write(const QString& section, const QString& name, int value) const {
  write(section, name, QString::number(value));
}

void RegistryIni::write(const QString& section, const QString& name, bool value) const {
  // The explicit QString picks the string overload. A bare const char* would convert to bool first
  // and call this method again without end.
  write(section, name, QString(value ? "1" : "0"));
}

void RegistryIni::deleteValue(const QString& section, const QString& name) const {
  // Leaving early keeps changed_ as it was, so deleting an absent value causes no save.
  if (!valueExists(section, name)) return;
  settings_->remove(Key(section, name));
  changed_ = true;
}

}  // namespace kx
