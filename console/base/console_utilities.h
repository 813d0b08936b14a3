#pragma once
// Routines the console's shell and pages share: the data folder and portable mode, the program
// version, display names of entry kinds, the date parser, the machine identity sent at log-in,
// the user's identity, view-only dialogs, the e-mail syntax check, the documents folder and the
// screen scale factor.

#include <QString>
#include <filesystem>
#include <string>

#include "core/base/date_time.h"

class QWidget;

namespace kx {

// The console's data folder (reports, pinned certificates); set by GetAppDataFolder.
extern QString g_AppDataFolder;
// The main window's pixels per inch / 96; set when it is shown.
extern double g_ScaleFactor;

// Sets g_AppDataFolder. Portable mode ("usb.ini" beside the program, or the program on a
// removable device) keeps the program's folder and creates nothing; otherwise the folder is
// $XDG_DATA_HOME/Morwick/Kelvane 16, made with mode 0700.
void GetAppDataFolder();
// The same for a given program folder and data home (tests).
QString AppDataFolderFor(const std::filesystem::path& program_folder, const QString& data_home);
// The portable-mode test alone.
bool IsPortableFolder(const std::filesystem::path& program_folder);

// The program's version "major.minor.release".
QString GetExeVersionStr();

// The display name of an entry kind (0..11), translated; "Other" for any other value.
QString InfoClassToStr(int info_class);

// "yyyy-mm-dd hh:nn:ss" read at fixed positions (separators not examined); a part that is not
// a number counts 0; an impossible date or time gives 0.
TDateTime ISOStrToDateTime(const QString& text);

// The e-mail syntax check, on UTF-16 units.
bool IsValidEMail(const QString& text);

// "S-1-22-1-<uid>": the user's identity in the form of a SID.
QString GetUserSIDStr();
// The host name up to its first ".".
QString GetComputerNameStr();
// The user's documents folder with a trailing "/", empty when unknown.
QString GetMyDocumentsFolder();
double ScaleFactor96(int value);

// Makes a dialog view-only: edits read-only; combo, check, radio, date and rights-matrix widgets
// disabled; push buttons disabled unless they close the dialog with a result (the accept, reject,
// yes and no buttons of a button box, or a button whose property "modalResult" is set); the
// form's tool buttons (split buttons among them) disabled with their commands and their menus'.
// Widgets with the property "kxDisableWhenReadOnly" are disabled too.
void SetFormReadOnly(QWidget* form);

}  // namespace kx
