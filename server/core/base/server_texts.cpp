/*
 * Holds the server's messages in English and German and hands them out by id. One constant table
 * carries both wordings, and a second one maps numeric event ids to text ids. A text object is
 * bound to one language when it is built; it finds rows through an index that is made on first use
 * and shared by all such objects. Changing the language never alters an existing object: a new one
 * is built and put in place of the old. Unknown ids give an empty view, while an unsupported
 * language throws.
 */
#include "server/core/base/server_texts.h"

#include <unordered_map>

#include "core/base/exceptions.h"
#include "core/base/number_text.h"

namespace kx {

namespace {

// One message in both languages. The views point at string literals, which live as long as the
// program, so rows own nothing and can be built at compile time. Rows are filled by position:
// swapping the two wordings still compiles and shows up only as the wrong language. Where a text
// has placeholders, both columns must carry the same ones in the same order, because Text returns
// the pattern unformatted and its user cannot see which column it came from. IDS_372, for
// instance, takes a string and then two numbers in either language.
struct TextRow {
  std::string_view id, english, german;
};

// clang-format off
constexpr TextRow kTexts[] = {
    // Descriptions of the server-log events.
    {"IDS_616", "Log on with a client application.", "Anmeldung mit einer Client-Anwendung."},
    {"IDS_617", "Log out of a client application.", "Abmeldung von einer Client-Anwendung."},
    {"IDS_618", "Access rights on a database have been modified", "Zugriffsrechte auf eine Datenbank wurden geändert"},
    {"IDS_619", "The user changes their master password.", "Der Benutzer ändert sein Master-Passwort."},
    {"IDS_620", "Sending a database to the user", "Senden einer Datenbank an den Benutzer"},
    {"IDS_621", "The user closes a database.", "Der Benutzer schließt eine Datenbank."},
    {"IDS_622", "Modifying properties of a database.", "Ändern der Eigenschaften einer Datenbank."},
    {"IDS_703", "Opening the database.", "Öffnen der Datenbank."},
    {"IDS_704", "Exporting entries.", "Exportieren von Einträgen."},
    {"IDS_623", "Locking an entry.", "Sperren eines Eintrags."},
    {"IDS_624", "Unlocking an entry.", "Entsperren eines Eintrags."},
    {"IDS_625", "Updating an entry.", "Aktualisieren eines Eintrags."},
    {"IDS_626", "Creating a new entry.", "Anlegen eines neuen Eintrags."},
    {"IDS_627", "Accessing an entry.", "Zugriff auf einen Eintrag."},
    {"IDS_628", "Deleting an entry.", "Löschen eines Eintrags."},
    {"IDS_629", "Moving an entry.", "Verschieben eines Eintrags."},
    {"IDS_630", "Folder updated.", "Ordner aktualisiert."},
    {"IDS_631", "Creating a new folder.", "Anlegen eines neuen Ordners."},
    {"IDS_632", "Deleting a folder.", "Löschen eines Ordners."},
    {"IDS_633", "Receiving a document content from the user", "Empfangen eines Dokumentinhalts vom Benutzer"},
    {"IDS_634", "Sending a document content to the user.", "Senden eines Dokumentinhalts an den Benutzer."},
    {"IDS_635", "Deleting a document content from the database.", "Löschen eines Dokumentinhalts aus der Datenbank."},
    {"IDS_636", "Log on to the Server Manager.", "Anmeldung am Server Manager."},
    {"IDS_637", "Log out from the Server Manager.", "Abmeldung vom Server Manager."},
    {"IDS_638", "Installing a new database on the server.", "Installieren einer neuen Datenbank auf dem Server."},
    {"IDS_639", "Modifing the Default Server Policies.", "Ändern der Standard-Serverrichtlinien."},
    {"IDS_640", "Modifying the server options.", "Ändern der Serveroptionen."},
    {"IDS_641", "Creating or modifying of a group.", "Anlegen oder Ändern einer Gruppe."},
    {"IDS_642", "Creating or modifying of a notification.", "Anlegen oder Ändern einer Benachrichtigung."},
    {"IDS_643", "Creating or modifying of a user.", "Anlegen oder Ändern eines Benutzers."},
    {"IDS_644", "Deleting a database from the server.", "Löschen einer Datenbank vom Server."},
    {"IDS_645", "Deleting a user from the server.", "Löschen eines Benutzers vom Server."},
    {"IDS_646", "Deleting a group from the server.", "Löschen einer Gruppe vom Server."},
    {"IDS_647", "Deleting a notification from the server.", "Löschen einer Benachrichtigung vom Server."},
    {"IDS_648", "Disconnecting a user from the server.", "Trennen eines Benutzers vom Server."},
    {"IDS_649", "Stopping the server.", "Beenden des Servers."},
    {"IDS_650", "Starting the server.", "Starten des Servers."},
    {"IDS_651", "Sending the list of available databases.", "Senden der Liste der verfügbaren Datenbanken."},
    {"IDS_652", "Receiving the database from the server.", "Empfangen der Datenbank vom Server."},
    {"IDS_654", "Restarting the server.", "Neustart des Servers."},
    {"IDS_705", "Printing entries.", "Drucken von Einträgen."},
    {"IDS_706", "Sending users list.", "Senden der Benutzerliste."},
    {"IDS_707", "Sending groups list.", "Senden der Gruppenliste."},
    {"IDS_708", "Sending server information.", "Senden der Serverinformationen."},
    {"IDS_709", "Sending server log.", "Senden des Serverprotokolls."},
    {"IDS_710", "Sending list of notifications.", "Senden der Liste der Benachrichtigungen."},
    {"IDS_711", "Sending client policies.", "Senden der Client-Richtlinien."},
    {"IDS_712", "Updating a tenant object.", "Aktualisieren eines Mandantenobjekts."},
    {"IDS_713", "Creating a new tenant object.", "Anlegen eines neuen Mandantenobjekts."},
    {"IDS_714", "Deleting a tenant object.", "Löschen eines Mandantenobjekts."},
    {"IDS_169", "Starting synchronization with Active Directory...", "Synchronisation mit Active Directory wird gestartet..."},
    {"IDS_156", "Synchronizing with Active Directory completed.", "Synchronisation mit Active Directory abgeschlossen."},
    {"IDS_657", "Error synchronizing with Active Directory.", "Fehler bei der Synchronisation mit Active Directory."},
    {"IDS_381", "Object has been disabled by synchronizing with Active Directory.", "Objekt wurde durch die Synchronisation mit Active Directory deaktiviert."},
    {"IDS_382", "Object has been deleted by synchronizing with Active Directory.", "Objekt wurde durch die Synchronisation mit Active Directory gelöscht."},
    {"IDS_522", "New object has been added by synchronizing with Active Directory.", "Neues Objekt wurde durch die Synchronisation mit Active Directory hinzugefügt."},
    {"IDS_523", "Error by adding a new object by synchronizing with Active Directory.", "Fehler beim Hinzufügen eines neuen Objekts durch die Synchronisation mit Active Directory."},
    {"IDS_275", "This user does not support synchronization with Azure AD.", "Dieser Benutzer unterstützt keine Synchronisation mit Azure AD."},
    {"IDS_276", "Synchronization with Azure AD started ...", "Synchronisation mit Azure AD gestartet ..."},
    {"IDS_277", "Synchronization with Azure AD is complete.", "Synchronisation mit Azure AD ist abgeschlossen."},
    {"IDS_278", "Error accessing Azure AD.", "Fehler beim Zugriff auf Azure AD."},
    {"IDS_211", "Error accessing Active Directory.", "Fehler beim Zugriff auf Active Directory."},
    {"IDS_274", "This group does not support synchronization with Active Directory.", "Diese Gruppe unterstützt keine Synchronisation mit Active Directory."},
    {"IDS_283", "This user does not support synchronization with Active Directory.", "Dieser Benutzer unterstützt keine Synchronisation mit Active Directory."},
    {"IDS_662", "Object has been updated by synchronizing with Active Directory.", "Objekt wurde durch die Synchronisation mit Active Directory aktualisiert."},

    // Event-log messages of the life cycle, the options and the logging.
    {"IDS_3", "Server is started on port %d.", "Der Server wurde auf Port %d gestartet."},
    {"IDS_37", "Failed attempt to start server.", "Der Server konnte nicht gestartet werden."},
    {"IDS_38", "Server stopped.", "Server beendet."},
    // Sessions, the dispatcher and the key exchange.
    {"IDS_120", "No email recipients defined.", "Keine E-Mail-Empfänger definiert."},
    {"IDS_129", "Failed to send email to \"%s\". Error: %s", "E-Mail an \"%s\" konnte nicht gesendet werden. Fehler: %s"},
    // Notification e-mails and the expiry walk.
    {"IDS_121", "Kelvane Enterprise Server Notification - ", "Kelvane Enterprise Server Benachrichtigung - "},
    {"IDS_122", "Notification Time: ", "Zeitpunkt der Benachrichtigung: "},
    {"IDS_123", "Notifcation Type: ", "Art der Benachrichtigung: "},
    {"IDS_125", "IP Address: ", "IP-Adresse: "},
    {"IDS_126", "User Name: ", "Benutzername: "},
    {"IDS_127", "Message: ", "Meldung: "},
    {"IDS_128", "Notes: ", "Hinweise: "},
    {"IDS_130", "Failed to process alert \"%s\". Error: %s.", "Die Benachrichtigung \"%s\" konnte nicht verarbeitet werden. Fehler: %s."},
    {"IDS_371", "Entry \"%s\" expires on %s.", "Der Eintrag \"%s\" läuft am %s ab."},
    {"IDS_372", "Database \"%s\" contains %d entries which may expire in the next %d days.", "Die Datenbank \"%s\" enthält %d Einträge, die in den nächsten %d Tagen ablaufen können."},
    {"IDS_210", "Not supported transport protocol.", "Nicht unterstütztes Transportprotokoll."},
    {"IDS_90", "Creating entry: %s - %s", "Eintrag wird erstellt: %s - %s"},
    {"IDS_91", "Deleting group: %s - %s", "Gruppe wird gelöscht: %s - %s"},
    {"IDS_93", "Deleting entry: %s - %s", "Eintrag wird gelöscht: %s - %s"},
    {"IDS_96", "Renaming group: %s - %s", "Gruppe wird umbenannt: %s - %s"},
    {"IDS_117", "Updating entry: %s - %s", "Eintrag wird aktualisiert: %s - %s"},
    {"IDS_178", "The object is in use or locked by another user.", "Das Objekt wird verwendet oder ist von einem anderen Benutzer gesperrt."},
    {"IDS_189", "Password entry locked by user \"%s\" [%s].", "Passworteintrag ist von Benutzer \"%s\" [%s] gesperrt."},
    // Documents and seals.
    {"IDS_183", "Wrong data size transferred.", "Falsche Datengröße übertragen."},
    {"IDS_456", "Kelvane Enterprise Server: Approve access of \"%s\" to an entry", "Kelvane Enterprise Server: Zugriff von \"%s\" auf einen Eintrag genehmigen"},
    {"IDS_457", "User \"%s\" has requested access to a sealed entry.", "Benutzer \"%s\" hat Zugriff auf einen versiegelten Eintrag angefordert."},
    {"IDS_458", "User address: %s", "Benutzeradresse: %s"},
    {"IDS_459", "Database: %s", "Datenbank: %s"},
    {"IDS_460", "Entry: %s", "Eintrag: %s"},
    {"IDS_461", "Reason to access: %s", "Grund für den Zugriff: %s"},
    {"IDS_462", "Server time: %s", "Serverzeit: %s"},
    {"IDS_463", "Kelvane Server: User \"%s\" has accessed a sealed entry.", "Kelvane Server: Benutzer \"%s\" hat auf einen versiegelten Eintrag zugegriffen."},
    {"IDS_464", "User \"%s\" has broken the seal of an entry.", "Benutzer \"%s\" hat das Siegel eines Eintrags gebrochen."},
    {"IDS_193", "Entry \"%s\" [%s] has been deleted.", "Eintrag \"%s\" [%s] wurde gelöscht."},
    {"IDS_233", "%d entries have been deleted at once from the database \"%s\".", "%d Einträge wurden auf einmal aus der Datenbank \"%s\" gelöscht."},
    {"IDS_316", "Server is stopped. Please try again later.", "Der Server ist angehalten. Bitte versuchen Sie es später erneut."},
    {"IDS_317", "A network error occurred. Please reconnect and try again.", "Ein Netzwerkfehler ist aufgetreten. Bitte verbinden Sie sich neu und versuchen Sie es erneut."},
    {"IDS_524", "Invalid stream size: %d bytes", "Ungültige Datenstromgröße: %d Bytes"},
    {"IDS_155", "Server initialization", "Serverinitialisierung"},
    {"IDS_158", "Server initialization:", "Serverinitialisierung:"},
    {"IDS_159", "OpenSSL Error:", "OpenSSL-Fehler:"},
    {"IDS_160", "Attempting to start standard TCP Server...", "Versuche, den Standard-TCP-Server zu starten..."},
    {"IDS_162", "Stopping the server:", "Beenden des Servers:"},
    {"IDS_168", "Error deleting old logs:", "Fehler beim Löschen alter Protokolle:"},
    {"IDS_253", "Error writing log message: ", "Fehler beim Schreiben der Protokollmeldung: "},
    {"IDS_255", "Could not access directory \"%s\". Error: %s", "Auf das Verzeichnis \"%s\" konnte nicht zugegriffen werden. Fehler: %s"},
    {"IDS_531", "Initializing log:", "Initialisieren des Protokolls:"},
    {"IDS_532", "Initializing SSL:", "Initialisieren von SSL:"},
    // Log-ins, their guards and the second factor.
    {"IDS_42", "Logged in (IP: %s).", "Angemeldet (IP: %s)."},
    {"IDS_53", "The account has no right to access the Server Manager.", "Das Konto hat keine Berechtigung für den Zugriff auf den Server Manager."},
    {"IDS_201", "\"%s\" has been logged from the Server Manager.", "\"%s\" hat sich am Server Manager angemeldet."},
    {"IDS_235", "This method of authentication is not supported. Please use another one or contact the administrator of Kelvane Server.", "Diese Art der Authentifizierung wird nicht unterstützt. Bitte verwenden Sie eine andere oder wenden Sie sich an den Administrator von Kelvane Server."},
    {"IDS_237", "Integrated Windows Authentication is not supported. Please sign in with your user name and password.", "Die integrierte Windows-Authentifizierung wird nicht unterstützt. Bitte melden Sie sich mit Benutzername und Passwort an."},
    {"IDS_239", "For this account, Single-Sign-On is not supported.", "Für dieses Konto wird Single Sign-On nicht unterstützt."},
    {"IDS_241", "User made %d failed attempts to login and has been disabled.", "Der Benutzer hat sich %d-mal erfolglos anzumelden versucht und wurde deaktiviert."},
    {"IDS_248", "This client application is not supported. Please use another one or contact the administrator of Kelvane Server.", "Diese Client-Anwendung wird nicht unterstützt. Bitte verwenden Sie eine andere oder wenden Sie sich an den Administrator von Kelvane Server."},
    {"IDS_325", "You are already logged in to the Server Manager.", "Sie sind bereits am Server Manager angemeldet."},
    {"IDS_344", "Invalid authentication code.", "Ungültiger Authentifizierungscode."},
    {"IDS_345", "Activate 2FA", "2FA aktivieren"},
    {"IDS_347", "Kelvane Enterprise Server requires two-factor authentication.", "Kelvane Enterprise Server verlangt eine Zwei-Faktor-Authentifizierung."},
    {"IDS_348", "Please enter the verification code from your Authenticator app.", "Bitte geben Sie den Bestätigungscode aus Ihrer Authenticator-App ein."},
    {"IDS_349", "User Email not defined. Please contact your Administrator of Kelvane Enterprise Server.", "Für den Benutzer ist keine E-Mail-Adresse hinterlegt. Bitte wenden Sie sich an den Administrator von Kelvane Enterprise Server."},
    {"IDS_353", "Authentication code for Kelvane Server login", "Authentifizierungscode für die Anmeldung an Kelvane Server"},
    {"IDS_354", "Please use this code for authentication: %s", "Bitte verwenden Sie diesen Code zur Authentifizierung: %s"},
    {"IDS_355", "The code expires at %s.", "Der Code läuft um %s ab."},
    {"IDS_357", "Please enter the verification code that was sent to your email address:", "Bitte geben Sie den Bestätigungscode ein, der an Ihre E-Mail-Adresse gesendet wurde:"},
    {"IDS_358", "Failed to send verification code by Email. Please contact your Administrator of Kelvane Server.", "Der Bestätigungscode konnte nicht per E-Mail gesendet werden. Bitte wenden Sie sich an den Administrator von Kelvane Server."},
    {"IDS_448", "The Azure AD authentication is not supported. Please contact your Kelvane Server administrator.", "Die Azure-AD-Authentifizierung wird nicht unterstützt. Bitte wenden Sie sich an Ihren Kelvane-Server-Administrator."},
    {"IDS_506", "Connection from your IP address is temporary blocked.", "Verbindungen von Ihrer IP-Adresse sind vorübergehend gesperrt."},
    {"IDS_507", "%d failed attempts to login as \"%s\" from %s. This IP address will be temporary blocked.", "%d erfolglose Anmeldeversuche als \"%s\" von %s. Diese IP-Adresse wird vorübergehend gesperrt."},
    // Loading and saving the stores.
    {"IDS_227", "Kelvane Server encountered a critical error of saving configuration data and the service has been stopped. Error:", "Kelvane Server konnte die Konfigurationsdaten wegen eines kritischen Fehlers nicht speichern; der Dienst wurde beendet. Fehler:"},
    {"IDS_293", "Invalid local policy file.", "Die Datei der lokalen Richtlinie ist ungültig."},
    {"IDS_294", "Loading default local policy:", "Laden der lokalen Standardrichtlinie:"},
    {"IDS_295", "Load server configuration:", "Laden der Serverkonfiguration:"},
    {"IDS_297", "Saving default local policy:", "Speichern der lokalen Standardrichtlinie:"},
    {"IDS_588", "Failed to save synchronization settings.", "Die Synchronisationseinstellungen konnten nicht gespeichert werden."},
    // The database store.
    {"IDS_60", "Deleting Database \"%s\" - %s", "Löschen der Datenbank \"%s\" - %s"},
    {"IDS_140", "Synchronizing storage directory \"%s\"...", "Das Speicherverzeichnis \"%s\" wird synchronisiert..."},
    {"IDS_142", "Could not open file object \"%s\".", "Das Dateiobjekt \"%s\" konnte nicht geöffnet werden."},
    {"IDS_151", "Synchronizing the storage directory completed.", "Die Synchronisation des Speicherverzeichnisses ist abgeschlossen."},
    {"IDS_165", "Storage directory:", "Speicherverzeichnis:"},
    {"IDS_279", "Unsupported data format.", "Nicht unterstütztes Datenformat."},
    {"IDS_282", "Private DB for %s", "Private DB für %s"},
    {"IDS_299", "Error saving file \"%s\"", "Fehler beim Speichern der Datei \"%s\""},
    {"IDS_393", "The size of database \"%s\" has been decreased by %d %%.", "Die Größe der Datenbank \"%s\" hat sich um %d %% verringert."},
    {"IDS_394", "The size of database \"%s\" has been increased by %d %%.", "Die Größe der Datenbank \"%s\" hat sich um %d %% erhöht."},
    {"IDS_466", "Private_DB_%s.kvbe", "Private_DB_%s.kvbe"},
    // The database administration.
    {"IDS_143", "New database \"%s\" has been installed.", "Die neue Datenbank \"%s\" wurde installiert."},
    {"IDS_190", "Database \"%s\" has been modified.", "Die Datenbank \"%s\" wurde geändert."},
    {"IDS_261", "Changing the administrator password...", "Das Administratorkennwort wird geändert..."},
    {"IDS_262", "Saving \"%s\" with the new administrator password...", "\"%s\" wird mit dem neuen Administratorkennwort gespeichert..."},
    {"IDS_265", "Error saving database \"%s\" with the new administrator password.", "Fehler beim Speichern der Datenbank \"%s\" mit dem neuen Administratorkennwort."},
    {"IDS_266", "The administrator password has been changed.", "Das Administratorkennwort wurde geändert."},
    {"IDS_288", "Admin password for the database \"%s\" has been changed.", "Das Administratorkennwort der Datenbank \"%s\" wurde geändert."},
    {"IDS_289", "Could not change admin password for the database \"%s\": %s.", "Das Administratorkennwort der Datenbank \"%s\" konnte nicht geändert werden: %s."},
    {"IDS_502", "Critical error: could not save databases. Stopping server...", "Kritischer Fehler: Die Datenbanken konnten nicht gespeichert werden. Der Server wird beendet..."},
    // Backups.
    {"IDS_27a", "Starting backup of databases...", "Die Sicherung der Datenbanken wird gestartet..."},
    {"IDS_28a", "Backup of databases completed. File name: %s", "Die Sicherung der Datenbanken ist abgeschlossen. Dateiname: %s"},
    {"IDS_328", "Could not save the file \"%s\"", "Die Datei \"%s\" konnte nicht gespeichert werden"},
    {"IDS_46", "Error", "Fehler"},
    // Health warnings: titles and texts.
    {"IDS_398", "Unable to save data.", "Daten können nicht gespeichert werden."},
    {"IDS_399", "Server cannot write in the program directory.", "Der Server kann nicht in das Programmverzeichnis schreiben."},
    {"IDS_400", "Make sure the server account has full access rights on \"%s\".", "Stellen Sie sicher, dass das Serverkonto Vollzugriff auf \"%s\" hat."},
    {"IDS_403", "Server cannot write in the data directory.", "Der Server kann nicht in das Datenverzeichnis schreiben."},
    {"IDS_405", "Weak server password!", "Schwaches Serverpasswort!"},
    {"IDS_406", "You are still using the default admin password. Please set a new strong password as soon as possible.", "Sie verwenden noch das Standardpasswort des Administrators. Bitte legen Sie so bald wie möglich ein neues, starkes Passwort fest."},
    {"IDS_407", "Low disk space.", "Wenig Speicherplatz."},
    {"IDS_408", "%s GB of free space remaining on disk. You may need to perform a disk cleanup to avoid possible data loss.", "%s GB freier Speicherplatz auf dem Datenträger. Möglicherweise müssen Sie den Datenträger bereinigen, um Datenverlust zu vermeiden."},
    {"IDS_409", "Low RAM", "Wenig Arbeitsspeicher"},
    {"IDS_410", "%s GB of RAM available. You may need to adjust your system to increase the server performance.", "%s GB Arbeitsspeicher verfügbar. Möglicherweise müssen Sie Ihr System anpassen, um die Leistung des Servers zu erhöhen."},
    {"IDS_411", "Full logs folder.", "Volles Protokollverzeichnis."},
    {"IDS_412", "%d files of total size %s GB found in the logs folder. You may want to archive or delete old log files.", "%d Dateien mit einer Gesamtgröße von %s GB im Protokollverzeichnis gefunden. Sie sollten alte Protokolldateien archivieren oder löschen."},
    {"IDS_413", "Full backup folder", "Volles Sicherungsverzeichnis"},
    {"IDS_414", "%d files of total size %s GB found in the backup folder. You may want to archive or delete old backup files.", "%d Dateien mit einer Gesamtgröße von %s GB im Sicherungsverzeichnis gefunden. Sie sollten alte Sicherungsdateien archivieren oder löschen."},
    {"IDS_416", "Synchronize with Active Directory (AD)", "Mit Active Directory (AD) synchronisieren"},
    {"IDS_417", "User objects with WinNT AD path found. Please re-synchronize all users and groups with Active Directory.", "Benutzerobjekte mit WinNT-AD-Pfad gefunden. Bitte synchronisieren Sie alle Benutzer und Gruppen erneut mit Active Directory."},

    // The process-wide texts that UpdateStrings assigns.
    {"strSReadOnly", " - [Read-Only]", " - [Schreibgeschützt]"},
    {"IDS_34", "The server could not process the request for a password file. The file is either corrupted or encrypted with a different password.", "Der Server konnte die Anforderung einer Kennwortdatei nicht bearbeiten. Die Datei ist entweder beschädigt oder mit einem anderen Kennwort verschlüsselt."},
    {"IDS_44", "Database \"%s\" sent in RW mode.", "Datenbank \"%s\" im Schreib-Lese-Modus gesendet."},
    {"IDS_305", "Invalid database password.", "Ungültiges Datenbankkennwort."},
    {"strSEntriesPrinted", "Entries of database %s have been printed", "Einträge der Datenbank %s wurden gedruckt"},
    {"strSEntriesExported", "Entries of database %s have been exported", "Einträge der Datenbank %s wurden exportiert"},
    {"strRSP_NO_ADMIN", "The admin account cannot login from the client.", "Das Administratorkonto kann sich nicht vom Client aus anmelden."},
    {"strDEF_ADMIN_DESC", "Administrator (built-in account)", "Administrator (integriertes Konto)"},
    {"strRSP_PASSWORD_ERROR_ALREADY_LOGGED", "Already logged in (from IP %s).", "Bereits angemeldet (von IP %s)."},
    {"strRSP_PASSWORD_ERROR_IP", "IP is not authorized.", "IP ist nicht berechtigt."},
    {"strRSP_PASSWORD_ERROR", "Invalid user name or password.", "Ungültiger Benutzername oder ungültiges Passwort."},
    {"strSDisabled", "Disabled", "Deaktiviert"},
    {"strSEnabled", "Enabled", "Aktiviert"},
    {"strSConnected", "Connected", "Verbunden"},
    {"strSLocked", "Locked", "Gesperrt"},
    {"strSReady", "Ready", "Bereit"},
    {"strSFailedConnectAdmin", "Failed connection attempt (admin).", "Fehlgeschlagener Verbindungsversuch (Administrator)."},
    {"strSFailedConnectClient", "Failed connection attempt (client).", "Fehlgeschlagener Verbindungsversuch (Client)."},
    {"strSServerPolicyModified", "The server default security policies have been modified.", "Die Standard-Sicherheitsrichtlinien des Servers wurden geändert."},
    {"strSServerOptionsModified", "The server options have been modified.", "Die Serveroptionen wurden geändert."},
    {"strSFileAdded", "A new database has been installed.", "Eine neue Datenbank wurde installiert."},
    {"strSFileDeleted", "An existing database has been deleted.", "Eine vorhandene Datenbank wurde gelöscht."},
    {"strSFileModified", "Access rights of a database have been modified.", "Die Zugriffsrechte einer Datenbank wurden geändert."},
    {"strSUserAdded", "A new user has been added.", "Ein neuer Benutzer wurde hinzugefügt."},
    {"strSUserDeleted", "A user has been deleted.", "Ein Benutzer wurde gelöscht."},
    {"strSUserModified", "The user properties have been modified.", "Die Benutzereigenschaften wurden geändert."},
    {"strSGroupAdded", "A new group has been added.", "Eine neue Gruppe wurde hinzugefügt."},
    {"strSGroupDeleted", "A group has been deleted.", "Eine Gruppe wurde gelöscht."},
    {"strSGroupModified", "The group properties have been modified.", "Die Gruppeneigenschaften wurden geändert."},
    {"strSAlertAdded", "A new alert has been added.", "Eine neue Benachrichtigung wurde hinzugefügt."},
    {"strSAlertDeleted", "Notification has been deleted.", "Die Benachrichtigung wurde gelöscht."},
    {"strSAlertModified", "The alert properties have been modified.", "Die Eigenschaften der Benachrichtigung wurden geändert."},
    {"strSConnectAdmin", "The server administrator has connected.", "Der Serveradministrator hat sich verbunden."},
    {"strSConnectUser", "A registered user has connected to server.", "Ein registrierter Benutzer hat sich mit dem Server verbunden."},
    {"strSFileSent", "A database has been sent to a user.", "Eine Datenbank wurde an einen Benutzer gesendet."},
    {"strSPasswordAdded", "A new entry has been added to a database.", "Ein neuer Eintrag wurde einer Datenbank hinzugefügt."},
    {"strSPasswordDeleted", "An entry has been deleted from a database.", "Ein Eintrag wurde aus einer Datenbank gelöscht."},
    {"strSPasswordModified", "An entry has been modified.", "Ein Eintrag wurde geändert."},
    {"strSFolderAdded", "A new folder has been added to a database.", "Ein neuer Ordner wurde einer Datenbank hinzugefügt."},
    {"strSFolderDeleted", "A folder has been deleted from a database.", "Ein Ordner wurde aus einer Datenbank gelöscht."},
    {"strSFolderModified", "A folder has been modified.", "Ein Ordner wurde geändert."},
    {"strSBackupCreated", "Backup of the server data.", "Sicherung der Serverdaten."},
    {"strSPasswordAccessed", "A password entry has been accessed.", "Auf einen Passworteintrag wurde zugegriffen."},
    {"strSUserDisabled", "A user has exceeded number of allowed login attempts.", "Ein Benutzer hat die zulässige Anzahl von Anmeldeversuchen überschritten."},
    {"strSEntryExpires", "Expiration of entries", "Ablauf von Einträgen"},
    {"strSMultipleDeletion", "Bulk deletion of entries", "Massenlöschung von Einträgen"},
    {"strSDBSizeChanges", "Critical change of database size", "Kritische Änderung der Datenbankgröße"},
    // The mirror link's status texts and event-log messages.
    {"IDS_825", "The server has not been configured for mirroring.", "Der Server wurde nicht für die Spiegelung konfiguriert."},
    {"IDS_826", "The server has been configured as Principal.", "Der Server wurde als Prinzipal konfiguriert."},
    {"IDS_827", "The server has been configured as Mirror.", "Der Server wurde als Spiegel konfiguriert."},
    {"IDS_828", "Unknown mirroring role.", "Unbekannte Spiegelungsrolle."},
    {"IDS_812", "Initializing...", "Initialisierung..."},
    {"IDS_813", "Initialization of the mirror settings failed:", "Die Initialisierung der Spiegelungseinstellungen ist fehlgeschlagen:"},
    {"IDS_587", "Connecting to the mirror server...", "Verbindung mit dem Spiegelserver wird hergestellt..."},
    {"IDS_589", "Failed to connect to the mirror server.", "Die Verbindung mit dem Spiegelserver ist fehlgeschlagen."},
    {"IDS_823", "Retrieving the mirror server status...", "Der Status des Spiegelservers wird abgerufen..."},
    {"IDS_824", "Failed to get the mirror server status.", "Der Status des Spiegelservers konnte nicht abgerufen werden."},
    {"IDS_333", "Synchronizing with the mirror server...", "Synchronisierung mit dem Spiegelserver..."},
    {"IDS_341", "Synchronized with the mirror server.", "Mit dem Spiegelserver synchronisiert."},
    {"IDS_339", "Failed to synchronize with the mirror server.", "Die Synchronisierung mit dem Spiegelserver ist fehlgeschlagen."},
    {"IDS_343", "Error generating shared key:", "Fehler beim Erzeugen des gemeinsamen Schlüssels:"},
    {"IDS_351", "Mirroring client error:", "Fehler des Spiegelungsclients:"},
    // The last three notification types have no translated text: English in both columns.
    {"strSPermissionAdded", "A new permission has been added", "A new permission has been added"},
    {"strSPermissionModified", "A permission has been modified", "A permission has been modified"},
    {"strSPermissionDeleted", "A permission has been deleted", "A permission has been deleted"},
    {"strSEntryAccessed", "Accessing entry: %s - %s", "Zugriff auf Eintrag: %s - %s"},
    // Users and groups managed by the console.
    {"IDS_135", "Group \"%s\" has been deleted.", "Gruppe \"%s\" wurde gelöscht."},
    {"IDS_136", "User \"%s\" has been deleted.", "Benutzer \"%s\" wurde gelöscht."},
    {"IDS_191", "New group \"%s\" has been added.", "Neue Gruppe \"%s\" wurde hinzugefügt."},
    {"IDS_192", "Group \"%s\" has been modified.", "Gruppe \"%s\" wurde geändert."},
    {"IDS_197", "New user \"%s\" has been added.", "Neuer Benutzer \"%s\" wurde hinzugefügt."},
    {"IDS_198", "User \"%s\" has been modified.", "Benutzer \"%s\" wurde geändert."},
    {"IDS_486", "Synchronization with Active Directory in progress. Please try again later.", "Die Synchronisierung mit Active Directory läuft. Bitte versuchen Sie es später erneut."},
    {"IDS_487", "Synchronization with Azure AD in progress. Please try again later.", "Die Synchronisierung mit Azure AD läuft. Bitte versuchen Sie es später erneut."},
    {"IDS_488", "Invalid Tenant ID.", "Ungültige Mandanten-ID."},
    // Permissions and notification rules managed by the console and the clients.
    {"IDS_203", "Operation is not allowed.", "Der Vorgang ist nicht zulässig."},
    {"IDS_318", "Permission for \"%s\" on \"%s\" has been deleted.", "Die Berechtigung für \"%s\" auf \"%s\" wurde gelöscht."},
    {"IDS_452", "New permission on \"%s\" has been added.", "Neue Berechtigung auf \"%s\" wurde hinzugefügt."},
    {"IDS_453", "Permission on \"%s\" has been modified.", "Die Berechtigung auf \"%s\" wurde geändert."},
    {"IDS_134", "Notification \"%s\" has been deleted.", "Die Benachrichtigung \"%s\" wurde gelöscht."},
    {"IDS_176", "New alert \"%s\" has been created.", "Neue Benachrichtigung \"%s\" wurde erstellt."},
    {"IDS_177", "Notification \"%s\" has been modified.", "Die Benachrichtigung \"%s\" wurde geändert."},
};

// Ties an event number to the id of its description instead of to the wording, so the translation
// stays in one place. The compiler does not check that text_id names an existing row of kTexts. A
// misspelt id builds without complaint and makes EventText return an empty view for that event, so
// add the text row and the event row together.
struct EventRow {
  std::uint16_t event_id;
  std::string_view text_id;
};

// The text id cannot be computed from the event number: 203 leads to IDS_622, but 204 leads to
// IDS_703. The numbers have gaps as well, 402, 405 and 616 among them, and a number in a gap has
// no description. The rows are sorted for the reader only, since the lookup compares them one
// after another. Keep each number unique, because a second row with the same number would never be
// reached.
constexpr EventRow kEventTexts[] = {
    {101, "IDS_616"}, {102, "IDS_617"}, {103, "IDS_618"}, {104, "IDS_619"},
    {201, "IDS_620"}, {202, "IDS_621"}, {203, "IDS_622"}, {204, "IDS_703"}, {205, "IDS_704"},
    {301, "IDS_623"}, {302, "IDS_624"}, {303, "IDS_625"}, {304, "IDS_626"}, {305, "IDS_627"},
    {306, "IDS_628"}, {307, "IDS_629"},
    {403, "IDS_630"}, {404, "IDS_631"}, {406, "IDS_632"},
    {501, "IDS_633"}, {502, "IDS_634"}, {503, "IDS_635"},
    {601, "IDS_636"}, {602, "IDS_637"}, {603, "IDS_638"}, {604, "IDS_639"}, {605, "IDS_640"},
    {606, "IDS_641"}, {607, "IDS_642"}, {608, "IDS_643"}, {609, "IDS_644"}, {610, "IDS_645"},
    {611, "IDS_646"}, {612, "IDS_647"}, {613, "IDS_648"}, {614, "IDS_649"}, {615, "IDS_650"},
    {617, "IDS_651"}, {618, "IDS_652"}, {621, "IDS_654"}, {625, "IDS_705"}, {626, "IDS_706"},
    {627, "IDS_707"}, {628, "IDS_708"}, {629, "IDS_709"}, {630, "IDS_710"}, {631, "IDS_711"},
    {640, "IDS_712"}, {641, "IDS_713"}, {642, "IDS_714"},
    {701, "IDS_169"}, {702, "IDS_156"}, {703, "IDS_657"}, {704, "IDS_381"}, {705, "IDS_382"},
    {706, "IDS_522"}, {707, "IDS_523"}, {708, "IDS_662"},
};
// clang-format on

const std::unordered_map<std::string_view, const TextRow*>& TextIndex() {
  // The lambda runs once, when the first text is asked for, and its result initialises the static.
  // C++ makes this initialisation thread-safe: threads that arrive meanwhile wait for the finished
  // map and never see a half-filled one. If building it throws, for example for lack of memory,
  // the static stays uninitialised and the next call tries again. Later calls skip the lambda
  // altogether.
  static const auto index = [] {
    // The values are pointers to rows of kTexts, not copies, so one entry serves both languages
    // and the index need not know which one is active. The keys are views of the same literals.
    // Nothing here may therefore be filled from temporary strings, as the map would keep pointing
    // at them after they are gone.
    std::unordered_map<std::string_view, const TextRow*> map;
    // The reference in the loop is essential: with a plain auto, &row would be the address of a
    // loop variable that ends with each round, and every pointer in the map would dangle. emplace
    // does not overwrite, so if an id stood in the table twice, the first row would win and the
    // second would be ignored without a message. A new text thus needs an id that is not used yet,
    // anywhere in the table.
    for (const auto& row : kTexts) map.emplace(row.id, &row);
    // Handing the map out by value is harmless to its contents. The pointers lead into the
    // constant table and not into the map itself, so they stay valid wherever the map ends up.
    return map;
  }();
  // Callers get a reference to the one shared map. It is const and no longer changes after its
  // construction, so any number of threads may search it at once without a lock.
  return index;
}

}  // namespace

// Finds the text id for an event number, independent of any language. For example, 205 gives
// "IDS_704", while 616 passes the whole table and gives an empty view. The result refers to a
// literal and may be kept as long as wanted. EventText uses this as the first of its two steps.
std::string_view EventTextId(std::uint16_t event_id) {
  // A plain walk from the top is enough for a table this short and needs no index of its own. The
  // cost is highest for the last rows, the 700 numbers, and for numbers that are not in the table,
  // which are compared with every row.
  for (const auto& row : kEventTexts) {
    // Returning at the first hit makes the upper row count should a number ever appear twice, the
    // same outcome that emplace gives for a repeated text id.
    if (row.event_id == event_id) return row.text_id;
  }
  // An unknown number is an ordinary result here, not an error. The view returned has length zero
  // and a null data pointer, so test it with empty() and do not pass its data() to a function that
  // expects a C string.
  return {};
}

// Binds the object to one language for good. No method in this file changes language_ afterwards,
// so a different language means a different object. The constructor does not touch the tables: the
// index is built with the first lookup, and creating another object later costs no second build.
ServerTexts::ServerTexts(int language) : language_(language) {
  // This check carries the choice made in Text, which asks only whether the language is German and
  // treats everything else as English. Without it, a setting such as 7 would silently produce
  // English texts while the object went on reporting 7. Adding a third language means extending
  // this condition, the row type and that choice together.
  if (language != kLanguageEnglish && language != kLanguageGerman) {
    // The member is already set at this point, but throwing from a constructor means that no
    // object comes into being, so nobody can hold one with an unsupported language. The rejected
    // number is put into the message to make a wrong setting easy to find.
    throw Exception("Language " + IntToText(language) + " is not available.");
  }
}

// Looks up a message in this object's language. The id must match exactly, including upper and
// lower case and suffixes: "IDS_27a" is found, "IDS_27" is not. Placeholders such as %s and the
// doubled %% come back as they stand in the table, so formatting is left to the caller. The view
// refers to the table and not to this object, and therefore stays valid after the language has
// been switched and the object destroyed.
std::string_view ServerTexts::Text(std::string_view id) const {
  // The very first call in the process pays here for building the index, whichever object or
  // language it comes from. Binding by reference matters: a plain auto would copy the whole map on
  // every lookup.
  const auto& index = TextIndex();
  // One search serves both the test for presence and the access below. Since the keys are views,
  // no string is allocated for the search, and the caller's id is needed only for the duration of
  // the call.
  const auto it = index.find(id);
  // An unknown id must leave here, because the end iterator may not be dereferenced below. No row
  // of the table has an empty wording in either column, so an empty result means that the id is
  // missing. Nothing is logged or thrown, which is why a mistyped id shows up merely as a blank
  // message. Keep new rows filled in both columns, or this distinction is lost.
  if (it == index.end()) return {};
  // The constructor admits two languages only, so whatever is not German here is English. With
  // "strSReady" a German object returns "Bereit" and an English one "Ready". There is no fallback
  // from one column to the other: a message without a translation has to repeat the English
  // wording in its German column.
  return language_ == kLanguageGerman ? it->second->german : it->second->english;
}

// Describes an event in this object's language in two steps, number to text id and text id to
// wording. In an English object 101 becomes IDS_616 and then "Log on with a client application.";
// a German object takes the same id and returns "Anmeldung mit einer Client-Anwendung.". A caller
// cannot tell from an empty result which of the two steps failed.
std::string_view ServerTexts::EventText(std::uint16_t event_id) const {
  // The first step does not depend on the language, so it sits in a free function that also works
  // without a text object. Keeping its result in a view is fine, since it refers to a literal in
  // the event table.
  const std::string_view id = EventTextId(event_id);
  // A number without a row ends here, before the index is searched or, on a first call, even
  // built. Both branches need the same type, hence the explicit empty view in place of bare
  // braces, which the conditional operator does not accept.
  return id.empty() ? std::string_view() : Text(id);
}

// Switches the language by replacing the whole text object. It may throw, for any language the
// ServerTexts constructor refuses, so a caller that takes the number from a settings file must be
// ready for that or check it first. Setting the language that is already active is allowed and
// simply installs an equal object.
void ServerTranslator::SetActiveLanguage(int language) {
  // The new object is complete before Store is called, because the argument is evaluated first. If
  // its construction throws, current_ is not touched and the previous texts stay in use. The
  // object is published as const, so its language cannot change under someone who is reading from
  // it. Building one is cheap, as it holds no copy of the messages.
  current_.Store(std::make_shared<const ServerTexts>(language));
}

}  // namespace kx
