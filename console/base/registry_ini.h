#pragma once
// The console's registry keys, kept the ini-file way in QSettings ini files: a section per
// subkey, every value a string, integers in decimal and Booleans "0" or "1". The current
// user's "\Software\Morwick\Kelvane Server 16" is $XDG_CONFIG_HOME/Morwick/Kelvane Server 16.ini;
// the machine's (read only, written by the installation) /etc/xdg/Morwick/Kelvane Server 16.ini
// (the first folder of $XDG_CONFIG_DIRS when that is set), whose values lie outside any section.

#include <QString>
#include <memory>

class QSettings;

namespace kx {

class RegistryIni {
public:
  // The user's file.
  RegistryIni();
  explicit RegistryIni(QString file);
  // Writes what is not written yet; errors are lost here (call UpdateFile to see them).
  ~RegistryIni();
  RegistryIni(const RegistryIni&) = delete;
  RegistryIni& operator=(const RegistryIni&) = delete;

  static QString UserFile();
  static QString MachineFile();

  const QString& File() const { return file_; }

  // A missing value, or one that is not a decimal number, reads as the default.
  int readInt(const QString& section, const QString& name, int default_value) const;
  // Any number other than 0 is true.
  bool readBool(const QString& section, const QString& name, bool default_value) const;
  QString readString(const QString& section, const QString& name, const QString& default_value) const;
  bool valueExists(const QString& section, const QString& name) const;
  bool hasSection(const QString& section) const;

  // Changes collect in memory until UpdateFile (or the object goes), which saves them through a
  // temporary file and a rename; the file is readable by its owner only.
  void write(const QString& section, const QString& name, const QString& value) const;
  void write(const QString& section, const QString& name, int value) const;
  void write(const QString& section, const QString& name, bool value) const;
  void deleteValue(const QString& section, const QString& name) const;
  // Raises EFileError when the file cannot be written.
  void UpdateFile() const;

private:
  QString file_;
  std::unique_ptr<QSettings> settings_;
  mutable bool changed_ = false;
};

}  // namespace kx
