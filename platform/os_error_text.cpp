/*
 * Gives error codes a readable text in English or German. A fixed table is searched for the code,
 * and a code without a row gets a generic sentence with its number, so a lookup does not fail.
 * Errno values take a separate path through the standard library, without the table and without a
 * choice of language.
 */
#include "platform/os_error_text.h"

#include <system_error>

#include "core/base/number_text.h"

namespace kx {

namespace {

// One row of the table. Both texts point to string literals, which live as long as the program, so
// nothing has to be freed.
struct ErrorText {
  std::uint32_t code;
  const char* english;
  const char* german;
};

// A code that gets a constant in the header also needs a row here with both texts; without one,
// clients see only "System error" and the number. Success has a row too, so code 0 reads as a
// normal sentence.
constexpr ErrorText kTexts[] = {
    {ERROR_SUCCESS, "The operation completed successfully.", "Der Vorgang wurde erfolgreich beendet."},
    {ERROR_FILE_NOT_FOUND, "The file cannot be found.", "Die Datei wurde nicht gefunden."},
    {ERROR_PATH_NOT_FOUND, "The path cannot be found.", "Der Pfad wurde nicht gefunden."},
    {ERROR_ACCESS_DENIED, "Access denied.", "Zugriff verweigert."},
    {ERROR_INVALID_ACCESS, "The request is not in a valid form.", "Die Anforderung hat keine gültige Form."},
    {ERROR_INVALID_DATA, "The data is invalid.", "Die Daten sind ungültig."},
    {ERROR_BAD_COMMAND, "The device does not recognize the command.", "Das Gerät erkennt den Befehl nicht."},
    {ERROR_BAD_LENGTH, "The length of the request is not correct.", "Die Länge der Anforderung ist nicht korrekt."},
    {ERROR_NOT_SUPPORTED, "This request is not supported.", "Diese Anforderung wird nicht unterstützt."},
    {ERROR_FILE_EXISTS, "The file exists.", "Die Datei ist vorhanden."},
    {ERROR_INVALID_NAME, "The file name, folder name or volume label syntax is incorrect.",
     "Die Syntax für den Dateinamen, Verzeichnisnamen oder die Datenträgerbezeichnung ist falsch."},
    {ERROR_INVALID_PARAMETER, "A parameter is not correct.", "Ein Parameter ist nicht korrekt."},
    {ERROR_INVALID_NAME, "The name is not valid.", "Der Name ist ungültig."},
    {ERROR_ALREADY_EXISTS, "An object with this identifier already exists.",
     "Ein Objekt mit dieser Kennung ist bereits vorhanden."},
    {ERROR_CANNOT_COMPLETE, "Cannot complete this function.", "Die Funktion kann nicht abgeschlossen werden."},
    {ERROR_USER_EXISTS, "The account already exists.", "Das Konto ist bereits vorhanden."},
    {ERROR_NO_SUCH_USER, "The account does not exist.", "Das Konto existiert nicht."},
    {ERROR_GROUP_EXISTS, "The group already exists.", "Die Gruppe ist bereits vorhanden."},
    {ERROR_NO_SUCH_GROUP, "The group does not exist.", "Die Gruppe existiert nicht."},
    {ERROR_WRONG_PASSWORD, "Unable to update the password. The value provided as the current password is incorrect.",
     "Das Kennwort kann nicht aktualisiert werden. Der als aktuelles Kennwort angegebene Wert ist nicht korrekt."},
    {ERROR_ACCOUNT_RESTRICTION,
     "Account restrictions are preventing this user from signing in. For example: blank passwords aren't allowed, "
     "sign-in times are limited, or a policy restriction has been enforced.",
     "Kontobeschränkungen verhindern die Anmeldung dieses Benutzers. Beispiel: Leere Kennwörter sind nicht zulässig, "
     "Anmeldezeiten sind begrenzt, oder eine Richtlinienbeschränkung wurde erzwungen."},
    {ERROR_LOGON_FAILURE, "The user name or password is incorrect.",
     "Der Benutzername oder das Kennwort ist falsch."},
    {ERROR_ACCOUNT_DISABLED, "The account is disabled.", "Das Konto ist deaktiviert."},
    {ERROR_LOGON_TYPE_NOT_GRANTED, "This way of logging in is not granted to the account.",
     "Diese Art der Anmeldung ist für das Konto nicht zugelassen."},
    {ERROR_NO_AUTHENTICATION_MODE, "The account has no way of logging in that the server accepts.",
     "Das Konto hat keine Art der Anmeldung, die der Server annimmt."},
    {ERROR_SPECIAL_ACCOUNT, "This operation is not allowed on a built-in account.",
     "Dieser Vorgang ist für ein integriertes Konto nicht zulässig."},
    {ERROR_SPECIAL_GROUP, "This identifier is reserved by the server and cannot name a group.",
     "Diese Kennung ist dem Server vorbehalten und kann keine Gruppe bezeichnen."},
    {RPC_S_INVALID_BINDING, "The binding handle is not valid.", "Das Bindungshandle ist ungültig."},
    {RPC_S_ENTRY_NOT_FOUND, "The entry is not found.", "Der Eintrag wurde nicht gefunden."},
    {ERROR_TARGET_FOLDER_NOT_FOUND, "The target folder cannot be found.", "Der Zielordner wurde nicht gefunden."},
    {RPC_S_INVALID_STRING_BINDING, "The string binding is not valid.", "Die Zeichenfolgenbindung ist ungültig."},
};

}  // namespace

std::string SysErrorMessage(std::uint32_t code, int language) {
  // A plain search from the top that returns at the first row with the code.
  for (const auto& t : kTexts) {
    // Only 2 selects German; 1 and any other value, such as 3, give English. The literal is copied
    // into the returned string.
    if (t.code == code) return language == 2 ? t.german : t.english;
  }
  // Code 4242 becomes "System error 4242." or, in language 2, "Systemfehler 4242.".
  std::string text = language == 2 ? "Systemfehler " : "System error ";
  text += IntToText(code);
  text += '.';
  return text;
}

// Errno values and the Windows codes above are different number ranges that overlap: on Linux 13
// is EACCES (permission denied), while in the table 13 means invalid data. A value must therefore
// go to the function of its own kind.
std::string ErrnoText(int error) { return std::generic_category().message(error); }

}  // namespace kx
