<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>kx::AzureSignInSettings</name>
    <message>
        <source>No application id is configured for the sign-in to Azure AD (the console&apos;s setting &quot;AzureSignInClientId&quot;).</source>
        <translation>Für die Anmeldung bei Azure AD ist keine Anwendungs-ID eingerichtet (Einstellung &quot;AzureSignInClientId&quot; der Konsole).</translation>
    </message>
</context>
<context>
    <name>kx::HtmlReport</name>
    <message>
        <source>Database Access</source>
        <translation>Datenbankzugriff</translation>
    </message>
    <message>
        <source>Read</source>
        <translation>Lesen</translation>
    </message>
    <message>
        <source>Modify</source>
        <translation>Ändern</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Hinzufügen</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Auto-Complete</source>
        <translation>Autovervollständigen</translation>
    </message>
    <message>
        <source>Add-ons: Auto-Fill</source>
        <translation>Add-ons: Automatisch ausfüllen</translation>
    </message>
    <message>
        <source>Add-ons: Auto-Accept</source>
        <translation>Add-ons: Automatisch bestätigen</translation>
    </message>
    <message>
        <source>Print</source>
        <translation>Drucken</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>Exportieren</translation>
    </message>
    <message>
        <source>Save locally</source>
        <translation>Lokal speichern</translation>
    </message>
    <message>
        <source>Synchronize</source>
        <translation>Synchronisieren</translation>
    </message>
    <message>
        <source>Share</source>
        <translation>Freigeben</translation>
    </message>
    <message>
        <source>Seal</source>
        <translation>Versiegeln</translation>
    </message>
    <message>
        <source>Second password</source>
        <translation>Zweites Kennwort</translation>
    </message>
    <message>
        <source>Admin rights</source>
        <translation>Administratorrechte</translation>
    </message>
    <message>
        <source>Report created</source>
        <translation>Bericht erstellt</translation>
    </message>
    <message>
        <source>Kelvane Enterprise Server - Installed Databases</source>
        <translation>Kelvane Enterprise Server - Installierte Datenbanken</translation>
    </message>
    <message>
        <source>Total Databases</source>
        <translation>Datenbanken insgesamt</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Typ</translation>
    </message>
    <message>
        <source>Group</source>
        <translation>Gruppe</translation>
    </message>
    <message>
        <source>User</source>
        <translation>Benutzer</translation>
    </message>
    <message>
        <source>Kelvane Enterprise Server - Registered Users</source>
        <translation>Kelvane Enterprise Server - Registrierte Benutzer</translation>
    </message>
    <message>
        <source>Total Users</source>
        <translation>Benutzer insgesamt</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Konto</translation>
    </message>
    <message>
        <source>Full Name</source>
        <translation>Vollständiger Name</translation>
    </message>
    <message>
        <source>E-Mail</source>
        <translation>E-Mail</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>Deaktiviert</translation>
    </message>
    <message>
        <source>Assigned Databases</source>
        <translation>Zugewiesene Datenbanken</translation>
    </message>
    <message>
        <source>Access Rights</source>
        <translation>Zugriffsrechte</translation>
    </message>
    <message>
        <source>The report template %1 cannot be read.</source>
        <translation>Die Berichtsvorlage %1 kann nicht gelesen werden.</translation>
    </message>
</context>
<context>
    <name>kx::LogRecords</name>
    <message>
        <source>List index out of bounds (%1)</source>
        <translation>Listenindex außerhalb des gültigen Bereichs (%1)</translation>
    </message>
    <message>
        <source>Not a regular file.</source>
        <translation>Keine reguläre Datei.</translation>
    </message>
    <message>
        <source>The file is larger than %1 MiB.</source>
        <translation>Die Datei ist größer als %1 MiB.</translation>
    </message>
</context>
<context>
    <name>kx::PolicyTexts</name>
    <message>
        <source>Close database and lock program:</source>
        <translation>Datenbank schließen und Programm sperren:</translation>
    </message>
    <message>
        <source>days</source>
        <translation>Tage</translation>
    </message>
    <message>
        <source>%1 days</source>
        <translation>%1 Tage</translation>
    </message>
    <message>
        <source>Enforce password history</source>
        <translation>Kennwortchronik erzwingen</translation>
    </message>
    <message>
        <source>Remember last:</source>
        <translation>Letzte merken:</translation>
    </message>
    <message>
        <source>Passwords</source>
        <translation>Kennwörter</translation>
    </message>
    <message>
        <source>%1 passwords remembered</source>
        <translation>%1 Kennwörter gespeichert</translation>
    </message>
    <message>
        <source>Maximum password age</source>
        <translation>Maximales Kennwortalter</translation>
    </message>
    <message>
        <source>Password expires in:</source>
        <translation>Kennwort läuft ab in:</translation>
    </message>
    <message>
        <source>Minimum password age</source>
        <translation>Minimales Kennwortalter</translation>
    </message>
    <message>
        <source>Password can be changed after:</source>
        <translation>Kennwort kann geändert werden nach:</translation>
    </message>
    <message>
        <source>Minimum password length</source>
        <translation>Minimale Kennwortlänge</translation>
    </message>
    <message>
        <source>Minimum length:</source>
        <translation>Mindestlänge:</translation>
    </message>
    <message>
        <source>characters</source>
        <translation>Zeichen</translation>
    </message>
    <message>
        <source>%1 characters</source>
        <translation>%1 Zeichen</translation>
    </message>
    <message>
        <source>Password must meet complexity requirements</source>
        <translation>Kennwort muss Komplexitätsanforderungen entsprechen</translation>
    </message>
    <message>
        <source>Local System</source>
        <translation>Lokales System</translation>
    </message>
    <message>
        <source>USB Removeable Devices</source>
        <translation>USB-Wechseldatenträger</translation>
    </message>
    <message>
        <source>Internet Servers</source>
        <translation>Internet-Server</translation>
    </message>
    <message>
        <source>Kelvane Enterprise Server</source>
        <translation>Kelvane Enterprise Server</translation>
    </message>
    <message>
        <source>Dropbox</source>
        <translation>Dropbox</translation>
    </message>
    <message>
        <source>Google Drive</source>
        <translation>Google Drive</translation>
    </message>
    <message>
        <source>OneDrive/OneDrive for Business</source>
        <translation>OneDrive/OneDrive for Business</translation>
    </message>
    <message>
        <source>Box</source>
        <translation>Box</translation>
    </message>
    <message>
        <source>HiDrive</source>
        <translation>HiDrive</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>Exportieren</translation>
    </message>
    <message>
        <source>Print</source>
        <translation>Drucken</translation>
    </message>
    <message>
        <source>Synchronize</source>
        <translation>Synchronisieren</translation>
    </message>
    <message>
        <source>Encrypt external files</source>
        <translation>Externe Dateien verschlüsseln</translation>
    </message>
    <message>
        <source>Decrypt external files</source>
        <translation>Externe Dateien entschlüsseln</translation>
    </message>
    <message>
        <source>Erase external files</source>
        <translation>Externe Dateien löschen</translation>
    </message>
    <message>
        <source>Copy data to clipboard</source>
        <translation>Daten in die Zwischenablage kopieren</translation>
    </message>
    <message>
        <source>Use TANs</source>
        <translation>TANs verwenden</translation>
    </message>
    <message>
        <source>Set second passwords</source>
        <translation>Zweitkennwörter festlegen</translation>
    </message>
    <message>
        <source>Open last used database at program start</source>
        <translation>Zuletzt verwendete Datenbank beim Programmstart öffnen</translation>
    </message>
    <message>
        <source>Store list of recent databases</source>
        <translation>Liste der zuletzt verwendeten Datenbanken speichern</translation>
    </message>
    <message>
        <source>Show passwords in the list view</source>
        <translation>Kennwörter in der Listenansicht anzeigen</translation>
    </message>
    <message>
        <source>When the computer is idle</source>
        <translation>Wenn der Computer untätig ist</translation>
    </message>
    <message>
        <source>When the computer is idle for:</source>
        <translation>Wenn der Computer untätig ist seit:</translation>
    </message>
    <message>
        <source>When the current user (session) changes</source>
        <translation>Wenn der aktuelle Benutzer (die Sitzung) wechselt</translation>
    </message>
    <message>
        <source>When the computer enters standby/hibernate mode</source>
        <translation>Wenn der Computer in den Standby- oder Ruhezustand wechselt</translation>
    </message>
    <message>
        <source>When the program is auto-minimized</source>
        <translation>Wenn das Programm automatisch minimiert wird</translation>
    </message>
    <message>
        <source>Always when the program is minimized</source>
        <translation>Immer, wenn das Programm minimiert wird</translation>
    </message>
    <message>
        <source>Automatic cleaning of clipboard</source>
        <translation>Automatisches Leeren der Zwischenablage</translation>
    </message>
    <message>
        <source>Delete password from clipboard after:</source>
        <translation>Kennwort aus der Zwischenablage löschen nach:</translation>
    </message>
    <message>
        <source>Hide clipboard changes from external viewers</source>
        <translation>Änderungen der Zwischenablage vor externen Anzeigeprogrammen verbergen</translation>
    </message>
    <message>
        <source>Auto save database on every change</source>
        <translation>Datenbank bei jeder Änderung automatisch speichern</translation>
    </message>
    <message>
        <source>Create a backup copy on database saving</source>
        <translation>Beim Speichern der Datenbank eine Sicherungskopie erstellen</translation>
    </message>
    <message>
        <source>Create a backup copy when opening a database</source>
        <translation>Beim Öffnen einer Datenbank eine Sicherungskopie erstellen</translation>
    </message>
    <message>
        <source>Number of stored backup copies</source>
        <translation>Anzahl gespeicherter Sicherungskopien</translation>
    </message>
    <message>
        <source>Copies:</source>
        <translation>Kopien:</translation>
    </message>
    <message>
        <source>Automatically delete local copy after closing remote file</source>
        <translation>Lokale Kopie nach dem Schließen einer entfernten Datei automatisch löschen</translation>
    </message>
    <message>
        <source>Store local copy of files from Kelvane Enterprise Server</source>
        <translation>Lokale Kopie von Dateien vom Kelvane Enterprise Server speichern</translation>
    </message>
    <message>
        <source>&lt;Never&gt;</source>
        <translation>&lt;Nie&gt;</translation>
    </message>
    <message>
        <source>1 Day</source>
        <translation>1 Tag</translation>
    </message>
    <message>
        <source>5 Days</source>
        <translation>5 Tage</translation>
    </message>
    <message>
        <source>1 Week</source>
        <translation>1 Woche</translation>
    </message>
    <message>
        <source>2 Weeks</source>
        <translation>2 Wochen</translation>
    </message>
    <message>
        <source>1 Month</source>
        <translation>1 Monat</translation>
    </message>
    <message>
        <source>3 Months</source>
        <translation>3 Monate</translation>
    </message>
    <message>
        <source>6 Months</source>
        <translation>6 Monate</translation>
    </message>
    <message>
        <source>1 Year</source>
        <translation>1 Jahr</translation>
    </message>
    <message>
        <source>Default expiration period for passwords</source>
        <translation>Standard-Ablaufzeitraum für Kennwörter</translation>
    </message>
    <message>
        <source>Automatic updates mode</source>
        <translation>Modus für automatische Aktualisierungen</translation>
    </message>
    <message>
        <source>Download updates and prompt to install</source>
        <translation>Aktualisierungen herunterladen und zur Installation auffordern</translation>
    </message>
    <message>
        <source>Notify when updates are available</source>
        <translation>Benachrichtigen, wenn Aktualisierungen verfügbar sind</translation>
    </message>
    <message>
        <source>Do not check for updates automatically</source>
        <translation>Nicht automatisch nach Aktualisierungen suchen</translation>
    </message>
    <message>
        <source>Download new updates and prompt to install</source>
        <translation>Neue Aktualisierungen herunterladen und zur Installation auffordern</translation>
    </message>
    <message>
        <source>Notify when new updates are available</source>
        <translation>Benachrichtigen, wenn neue Aktualisierungen verfügbar sind</translation>
    </message>
    <message>
        <source>Check for updates interval (days)</source>
        <translation>Intervall der Suche nach Aktualisierungen (Tage)</translation>
    </message>
    <message>
        <source>Updates interval:</source>
        <translation>Aktualisierungsintervall:</translation>
    </message>
    <message>
        <source>Integrated Windows Authentication (SSO)</source>
        <translation>Integrierte Windows-Authentifizierung (SSO)</translation>
    </message>
    <message>
        <source>Sign in with user name and password</source>
        <translation>Anmeldung mit Benutzername und Kennwort</translation>
    </message>
    <message>
        <source>Azure AD Authentication</source>
        <translation>Azure AD-Authentifizierung</translation>
    </message>
    <message>
        <source>Default authentication mode</source>
        <translation>Standard-Authentifizierungsmodus</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>Automatisch</translation>
    </message>
    <message>
        <source>IPv4</source>
        <translation>IPv4</translation>
    </message>
    <message>
        <source>IPv6</source>
        <translation>IPv6</translation>
    </message>
    <message>
        <source>Internet Protocol version</source>
        <translation>Version des Internetprotokolls</translation>
    </message>
    <message>
        <source>Protect access with a password</source>
        <translation>Zugriff mit einem Kennwort schützen</translation>
    </message>
    <message>
        <source>Password Policy</source>
        <translation>Kennwortrichtlinie</translation>
    </message>
    <message>
        <source>Allowed Storage Policy</source>
        <translation>Richtlinie für zulässige Speicherorte</translation>
    </message>
    <message>
        <source>Action Policy</source>
        <translation>Aktionsrichtlinie</translation>
    </message>
    <message>
        <source>Program Options</source>
        <translation>Programmoptionen</translation>
    </message>
    <message>
        <source>Security settings for database master passwords</source>
        <translation>Sicherheitseinstellungen für Master-Kennwörter von Datenbanken</translation>
    </message>
    <message>
        <source>Allowed locations for database storage</source>
        <translation>Zulässige Speicherorte für Datenbanken</translation>
    </message>
    <message>
        <source>Allowed client actions with data</source>
        <translation>Zulässige Aktionen der Clients mit Daten</translation>
    </message>
    <message>
        <source>Predefined values for client program options</source>
        <translation>Vorgegebene Werte für Programmoptionen der Clients</translation>
    </message>
    <message>
        <source>Client Security Policies</source>
        <translation>Client-Sicherheitsrichtlinien</translation>
    </message>
    <message>
        <source>Option</source>
        <translation>Option</translation>
    </message>
    <message>
        <source>Predefined Value</source>
        <translation>Vorgegebener Wert</translation>
    </message>
    <message>
        <source>Policy</source>
        <translation>Richtlinie</translation>
    </message>
    <message>
        <source>Security Setting</source>
        <translation>Sicherheitseinstellung</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Beschreibung</translation>
    </message>
    <message>
        <source>Undefined (Client can use any value)</source>
        <translation>Undefiniert (Client kann jeden Wert verwenden)</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>Aktiviert</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>Deaktiviert</translation>
    </message>
    <message>
        <source>%1 seconds</source>
        <translation>%1 Sekunden</translation>
    </message>
    <message>
        <source>Password must include %1 of %2 character types</source>
        <translation>Kennwort muss %1 von %2 Zeichentypen enthalten</translation>
    </message>
</context>
<context>
    <name>kx::TfrmAlertProps</name>
    <message>
        <source>Notification properties</source>
        <translation>Eigenschaften der Benachrichtigung</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>Event:</source>
        <translation>Ereignis:</translation>
    </message>
    <message>
        <source>Notes to include in notification:</source>
        <translation>Hinweise, die die Benachrichtigung enthalten soll:</translation>
    </message>
    <message>
        <source>Send email notification to recipients:</source>
        <translation>E-Mail-Benachrichtigung an diese Empfänger senden:</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Hinzufügen</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>Ersetzen</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Erweitert</translation>
    </message>
    <message>
        <source>Parameters:</source>
        <translation>Parameter:</translation>
    </message>
    <message>
        <source> Users and groups: </source>
        <translation> Benutzer und Gruppen: </translation>
    </message>
    <message>
        <source>All users and groups</source>
        <translation>Alle Benutzer und Gruppen</translation>
    </message>
    <message>
        <source>Selected users and groups:</source>
        <translation>Ausgewählte Benutzer und Gruppen:</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Typ</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Beschreibung</translation>
    </message>
    <message>
        <source> Objects: </source>
        <translation> Objekte: </translation>
    </message>
    <message>
        <source>All databases</source>
        <translation>Alle Datenbanken</translation>
    </message>
    <message>
        <source>Selected databases</source>
        <translation>Ausgewählte Datenbanken</translation>
    </message>
    <message>
        <source>Selected entries</source>
        <translation>Ausgewählte Einträge</translation>
    </message>
    <message>
        <source>Database</source>
        <translation>Datenbank</translation>
    </message>
    <message>
        <source>No advanced settings associated with this type of notification.</source>
        <translation>Für diese Art von Benachrichtigung gibt es keine erweiterten Einstellungen.</translation>
    </message>
    <message>
        <source>Add...</source>
        <translation>Hinzufügen...</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>New notification</source>
        <translation>Neue Benachrichtigung</translation>
    </message>
    <message>
        <source>Unknown database</source>
        <translation>Unbekannte Datenbank</translation>
    </message>
    <message>
        <source>Warning in advance (days):</source>
        <translation>Vorwarnzeit (Tage):</translation>
    </message>
    <message>
        <source>Entries deleted at once:</source>
        <translation>Auf einmal gelöschte Einträge:</translation>
    </message>
    <message>
        <source>DB size change (in %):</source>
        <translation>Änderung der DB-Größe (in %):</translation>
    </message>
</context>
<context>
    <name>kx::TfrmAlerts</name>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Typ</translation>
    </message>
    <message>
        <source>Notes</source>
        <translation>Hinweise</translation>
    </message>
    <message>
        <source>Recipients</source>
        <translation>Empfänger</translation>
    </message>
    <message>
        <source>Notifications</source>
        <translation>Benachrichtigungen</translation>
    </message>
    <message>
        <source>New notification</source>
        <translation>Neue Benachrichtigung</translation>
    </message>
    <message>
        <source>Properties</source>
        <translation>Eigenschaften</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Select all</source>
        <translation>Alle auswählen</translation>
    </message>
    <message>
        <source>Filtered notifications | %1 of %2 total</source>
        <translation>Gefilterte Benachrichtigungen | %1 von insgesamt %2</translation>
    </message>
    <message>
        <source>All notifications | %1 total</source>
        <translation>Alle Benachrichtigungen | insgesamt %1</translation>
    </message>
    <message>
        <source>No notifications available</source>
        <translation>Keine Benachrichtigungen vorhanden</translation>
    </message>
</context>
<context>
    <name>kx::TfrmCertificateTools</name>
    <message>
        <source>Show password</source>
        <translation>Kennwort anzeigen</translation>
    </message>
    <message>
        <source>Hide password</source>
        <translation>Kennwort verbergen</translation>
    </message>
    <message>
        <source>Create Server Certificate</source>
        <translation>Serverzertifikat erstellen</translation>
    </message>
    <message>
        <source>Create a self-signed root certificate</source>
        <translation>Ein selbstsigniertes Stammzertifikat erstellen</translation>
    </message>
    <message>
        <source>Use an existing root certificate (recommended)</source>
        <translation>Ein vorhandenes Stammzertifikat verwenden (empfohlen)</translation>
    </message>
    <message>
        <source>Welcome to the Create Server Certificate Wizard.</source>
        <translation>Willkommen beim Assistenten zum Erstellen eines Serverzertifikats.</translation>
    </message>
    <message>
        <source>This wizard has the server create a TLS certificate for its connections, signed by a root certificate authority. The server keeps every key and certificate file in its own folders; client computers must trust the root certificate.

Choose the root certificate that signs the server certificate:</source>
        <translation>Dieser Assistent lässt den Server ein TLS-Zertifikat für seine Verbindungen erstellen, signiert von einer Stammzertifizierungsstelle. Der Server bewahrt alle Schlüssel- und Zertifikatdateien in seinen eigenen Ordnern auf; Client-Computer müssen dem Stammzertifikat vertrauen.

Wählen Sie das Stammzertifikat, das das Serverzertifikat signiert:</translation>
    </message>
    <message>
        <source>Common name:</source>
        <translation>Allgemeiner Name:</translation>
    </message>
    <message>
        <source>Organization:</source>
        <translation>Organisation:</translation>
    </message>
    <message>
        <source>Organizational unit:</source>
        <translation>Organisationseinheit:</translation>
    </message>
    <message>
        <source>City:</source>
        <translation>Ort:</translation>
    </message>
    <message>
        <source>Province:</source>
        <translation>Bundesland:</translation>
    </message>
    <message>
        <source>Country:</source>
        <translation>Land:</translation>
    </message>
    <message>
        <source>Valid (years):</source>
        <translation>Gültig (Jahre):</translation>
    </message>
    <message>
        <source>Email:</source>
        <translation>E-Mail:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Kennwort:</translation>
    </message>
    <message>
        <source>Root CA Certificate Properties</source>
        <translation>Eigenschaften des Stammzertifikats</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>Durchsuchen</translation>
    </message>
    <message>
        <source>Path to the public key file on the server:</source>
        <translation>Pfad der Datei mit dem öffentlichen Schlüssel auf dem Server:</translation>
    </message>
    <message>
        <source>Path to the private key file on the server:</source>
        <translation>Pfad der Datei mit dem privaten Schlüssel auf dem Server:</translation>
    </message>
    <message>
        <source>Select an existing root CA certificate</source>
        <translation>Ein vorhandenes Stammzertifikat auswählen</translation>
    </message>
    <message>
        <source>The files must be in the server&apos;s CA folder: a file name alone means a file there, and a full path must lead directly into that folder.</source>
        <translation>Die Dateien müssen im CA-Ordner des Servers liegen: Ein Dateiname allein bezeichnet eine Datei dort, und ein vollständiger Pfad muss direkt in diesen Ordner führen.</translation>
    </message>
    <message>
        <source>Server certificate properties</source>
        <translation>Eigenschaften des Serverzertifikats</translation>
    </message>
    <message>
        <source>Domain Names and IP Addresses</source>
        <translation>Domänennamen und IP-Adressen</translation>
    </message>
    <message>
        <source>Domain names:</source>
        <translation>Domänennamen:</translation>
    </message>
    <message>
        <source>Server addresses:</source>
        <translation>Serveradressen:</translation>
    </message>
    <message>
        <source>Install as the main server certificate</source>
        <translation>Als Hauptzertifikat des Servers installieren</translation>
    </message>
    <message>
        <source>Install as the REST server certificate</source>
        <translation>Als Zertifikat des REST-Servers installieren</translation>
    </message>
    <message>
        <source>Wizard completed</source>
        <translation>Assistent abgeschlossen</translation>
    </message>
    <message>
        <source>&amp;Next &gt;</source>
        <translation>&amp;Weiter &gt;</translation>
    </message>
    <message>
        <source>&amp;Generate</source>
        <translation>&amp;Erstellen</translation>
    </message>
    <message>
        <source>&amp;Finish</source>
        <translation>&amp;Fertig stellen</translation>
    </message>
    <message>
        <source>&lt; &amp;Back</source>
        <translation>&lt; &amp;Zurück</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Root certificate - public key (this certificate must be installed on client machines in the Trusted Root Certificates store):</source>
        <translation>Stammzertifikat - öffentlicher Schlüssel (dieses Zertifikat muss auf den Client-Computern im Speicher „Vertrauenswürdige Stammzertifizierungsstellen“ installiert werden):</translation>
    </message>
    <message>
        <source>Run this command as an administrator on the client computer:</source>
        <translation>Führen Sie diesen Befehl als Administrator auf dem Client-Computer aus:</translation>
    </message>
    <message>
        <source>Root certificate - private key (keep this file safe for updating expiring server certificates):</source>
        <translation>Stammzertifikat - privater Schlüssel (bewahren Sie diese Datei sicher auf, um ablaufende Serverzertifikate zu erneuern):</translation>
    </message>
    <message>
        <source>Root certificate password: </source>
        <translation>Kennwort des Stammzertifikats: </translation>
    </message>
    <message>
        <source>Server certificate - private key:</source>
        <translation>Serverzertifikat - privater Schlüssel:</translation>
    </message>
    <message>
        <source>Server certificate - public key:</source>
        <translation>Serverzertifikat - öffentlicher Schlüssel:</translation>
    </message>
    <message>
        <source>Password: </source>
        <translation>Kennwort: </translation>
    </message>
    <message>
        <source>Certificates</source>
        <translation>Zertifikate</translation>
    </message>
    <message>
        <source>Key files</source>
        <translation>Schlüsseldateien</translation>
    </message>
    <message>
        <source>All files</source>
        <translation>Alle Dateien</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
</context>
<context>
    <name>kx::TfrmInstallCertificate</name>
    <message>
        <source>Browse</source>
        <translation>Durchsuchen</translation>
    </message>
    <message>
        <source>PEM Format</source>
        <translation>PEM-Format</translation>
    </message>
    <message>
        <source>PFX Format</source>
        <translation>PFX-Format</translation>
    </message>
    <message>
        <source>All files</source>
        <translation>Alle Dateien</translation>
    </message>
    <message>
        <source>Install Certificate</source>
        <translation>Zertifikat installieren</translation>
    </message>
    <message>
        <source>Install Certificate on Server</source>
        <translation>Zertifikat auf dem Server installieren</translation>
    </message>
    <message>
        <source>Certificate file in PFX or PEM format</source>
        <translation>Zertifikatdatei im PFX- oder PEM-Format</translation>
    </message>
    <message>
        <source>Required if the private key is stored in another file.</source>
        <translation>Erforderlich, wenn der private Schlüssel in einer anderen Datei gespeichert ist.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Path to certificate file on server:</source>
        <translation>Pfad der Zertifikatdatei auf dem Server:</translation>
    </message>
    <message>
        <source>Path to private key file on server:</source>
        <translation>Pfad der Datei mit dem privaten Schlüssel auf dem Server:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Kennwort:</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
</context>
<context>
    <name>kx::TfrmLocalPolicy</name>
    <message>
        <source>Client Security Policies for Kelvane Quill clients (QE Edition)</source>
        <translation>Client-Sicherheitsrichtlinien für Kelvane Quill-Clients (QE Edition)</translation>
    </message>
    <message>
        <source>NOTE: Settings below can be applied to the Quill Edition of Kelvane client software ONLY. Basic versions of Kelvane available for download do NOT support these policies.</source>
        <translation>HINWEIS: Die folgenden Einstellungen gelten NUR für die Quill Edition der Kelvane-Clientsoftware. Die zum Download verfügbaren Basisversionen von Kelvane unterstützen diese Richtlinien NICHT.</translation>
    </message>
    <message>
        <source>Enforce Quill Edition clients to follow Client Security Policy</source>
        <translation>Clients der Quill Edition zur Einhaltung der Client-Sicherheitsrichtlinie verpflichten</translation>
    </message>
    <message>
        <source>Restore default settings</source>
        <translation>Standardeinstellungen wiederherstellen</translation>
    </message>
    <message>
        <source>This will revert all settings to their default values. Are you sure you want to continue?</source>
        <translation>Damit werden alle Einstellungen auf ihre Standardwerte zurückgesetzt. Möchten Sie wirklich fortfahren?</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>kx::TfrmLog</name>
    <message>
        <source>Severity</source>
        <translation>Schweregrad</translation>
    </message>
    <message>
        <source>Date and time</source>
        <translation>Datum und Uhrzeit</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>Benutzername</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Adresse</translation>
    </message>
    <message>
        <source>Event ID</source>
        <translation>Ereignis-ID</translation>
    </message>
    <message>
        <source>Event description</source>
        <translation>Ereignisbeschreibung</translation>
    </message>
    <message>
        <source>Database</source>
        <translation>Datenbank</translation>
    </message>
    <message>
        <source>Object</source>
        <translation>Objekt</translation>
    </message>
    <message>
        <source>New object</source>
        <translation>Neues Objekt</translation>
    </message>
    <message>
        <source>Reason</source>
        <translation>Grund</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>Protokoll</translation>
    </message>
    <message>
        <source>Open log</source>
        <translation>Protokoll öffnen</translation>
    </message>
    <message>
        <source>Export log</source>
        <translation>Protokoll exportieren</translation>
    </message>
    <message>
        <source>Advanced filter</source>
        <translation>Erweiterter Filter</translation>
    </message>
    <message>
        <source>Clear log</source>
        <translation>Protokoll leeren</translation>
    </message>
    <message>
        <source>System log</source>
        <translation>Systemprotokoll</translation>
    </message>
    <message>
        <source>Error loading log:</source>
        <translation>Fehler beim Laden des Protokolls:</translation>
    </message>
    <message>
        <source>Log Files (*.log)</source>
        <translation>Protokolldateien (*.log)</translation>
    </message>
    <message>
        <source>CSV File (*.csv)</source>
        <translation>CSV-Datei (*.csv)</translation>
    </message>
    <message>
        <source>XML File (*.xml)</source>
        <translation>XML-Datei (*.xml)</translation>
    </message>
    <message>
        <source>%1 already exists.
Do you want to replace it?</source>
        <translation>%1 existiert bereits.
Möchten Sie die Datei ersetzen?</translation>
    </message>
</context>
<context>
    <name>kx::TfrmLogFilter</name>
    <message>
        <source>All records | %1 total</source>
        <translation>Alle Einträge | %1 insgesamt</translation>
    </message>
    <message>
        <source>No log records</source>
        <translation>Keine Protokolleinträge</translation>
    </message>
    <message>
        <source>Filtered records | %1 of %2 total</source>
        <translation>Gefilterte Einträge | %1 von %2 insgesamt</translation>
    </message>
    <message>
        <source>Filter</source>
        <translation>Filter</translation>
    </message>
    <message>
        <source>Filter Log Entries</source>
        <translation>Protokolleinträge filtern</translation>
    </message>
    <message>
        <source>Any</source>
        <translation>Alle</translation>
    </message>
    <message>
        <source>Emergency</source>
        <translation>Notfall</translation>
    </message>
    <message>
        <source>Alert</source>
        <translation>Alarm</translation>
    </message>
    <message>
        <source>Critical</source>
        <translation>Kritisch</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>Notice</source>
        <translation>Hinweis</translation>
    </message>
    <message>
        <source>Informational</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Debug</source>
        <translation>Debug</translation>
    </message>
    <message>
        <source>Severity:</source>
        <translation>Schweregrad:</translation>
    </message>
    <message>
        <source>Before:</source>
        <translation>Vor:</translation>
    </message>
    <message>
        <source>After:</source>
        <translation>Nach:</translation>
    </message>
    <message>
        <source>User name:</source>
        <translation>Benutzername:</translation>
    </message>
    <message>
        <source>IP address:</source>
        <translation>IP-Adresse:</translation>
    </message>
    <message>
        <source>Event ID:</source>
        <translation>Ereignis-ID:</translation>
    </message>
    <message>
        <source>Database:</source>
        <translation>Datenbank:</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>kx::TfrmMirrorSettings</name>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Adresse</translation>
    </message>
    <message>
        <source>Server mirroring</source>
        <translation>Serverspiegelung</translation>
    </message>
    <message>
        <source>No mirroring</source>
        <translation>Keine Spiegelung</translation>
    </message>
    <message>
        <source>Principal</source>
        <translation>Hauptserver</translation>
    </message>
    <message>
        <source>Mirror</source>
        <translation>Spiegelserver</translation>
    </message>
    <message>
        <source>Server role:</source>
        <translation>Serverrolle:</translation>
    </message>
    <message>
        <source>Server network addresses:</source>
        <translation>Netzwerkadressen der Server:</translation>
    </message>
    <message>
        <source>Principal:</source>
        <translation>Hauptserver:</translation>
    </message>
    <message>
        <source>Mirror:</source>
        <translation>Spiegelserver:</translation>
    </message>
    <message>
        <source>Status:</source>
        <translation>Status:</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
</context>
<context>
    <name>kx::TfrmPolicy</name>
    <message>
        <source>Not defined</source>
        <translation>Nicht definiert</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>Aktiviert</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>Deaktiviert</translation>
    </message>
    <message>
        <source>Server policies</source>
        <translation>Serverrichtlinien</translation>
    </message>
    <message>
        <source>Policy</source>
        <translation>Richtlinie</translation>
    </message>
    <message>
        <source>Setting</source>
        <translation>Einstellung</translation>
    </message>
    <message>
        <source>Permissions</source>
        <translation>Berechtigungen</translation>
    </message>
    <message>
        <source> Passwords policy: </source>
        <translation> Kennwortrichtlinie: </translation>
    </message>
    <message>
        <source>Check passwords quality against dictionary attacks</source>
        <translation>Kennwortqualität gegen Wörterbuchangriffe prüfen</translation>
    </message>
    <message>
        <source>Preferred rules for new/edited passwords:</source>
        <translation>Bevorzugte Regeln für neue/bearbeitete Kennwörter:</translation>
    </message>
    <message>
        <source>Minimum length:</source>
        <translation>Mindestlänge:</translation>
    </message>
    <message>
        <source>symbols</source>
        <translation>Zeichen</translation>
    </message>
    <message>
        <source>Password must include:</source>
        <translation>Kennwort muss enthalten:</translation>
    </message>
    <message>
        <source>Lower case</source>
        <translation>Kleinbuchstaben</translation>
    </message>
    <message>
        <source>Uppercase</source>
        <translation>Großbuchstaben</translation>
    </message>
    <message>
        <source>Numbers</source>
        <translation>Ziffern</translation>
    </message>
    <message>
        <source>Special</source>
        <translation>Sonderzeichen</translation>
    </message>
    <message>
        <source>All selected symbol types</source>
        <translation>Alle ausgewählten Zeichentypen</translation>
    </message>
    <message>
        <source>At least </source>
        <translation>Mindestens </translation>
    </message>
    <message>
        <source>Groups of selected symbol types</source>
        <translation>Gruppen der ausgewählten Zeichentypen</translation>
    </message>
    <message>
        <source>Note: A password policy is only applied to master passwords and generated random passwords. For standard password entries, users are encouraged but not forced to follow the policy due to potential conflicts with third-party requirements.</source>
        <translation>Hinweis: Eine Kennwortrichtlinie gilt nur für Master-Kennwörter und generierte Zufallskennwörter. Bei normalen Kennworteinträgen wird den Benutzern empfohlen, aber nicht vorgeschrieben, der Richtlinie zu folgen, da sie mit Anforderungen Dritter in Konflikt stehen kann.</translation>
    </message>
    <message>
        <source> Second password: </source>
        <translation> Zweites Kennwort: </translation>
    </message>
    <message>
        <source>Authorized users have to set a second password</source>
        <translation>Berechtigte Benutzer müssen ein zweites Kennwort festlegen</translation>
    </message>
    <message>
        <source>Security</source>
        <translation>Sicherheit</translation>
    </message>
    <message>
        <source> Supported entry types:</source>
        <translation> Unterstützte Eintragstypen:</translation>
    </message>
    <message>
        <source>Entries</source>
        <translation>Einträge</translation>
    </message>
    <message>
        <source>Restore default settings</source>
        <translation>Standardeinstellungen wiederherstellen</translation>
    </message>
    <message>
        <source>You must select at least one symbol type! </source>
        <translation>Sie müssen mindestens einen Zeichentyp auswählen! </translation>
    </message>
</context>
<context>
    <name>kx::TfrmPolicyEditor</name>
    <message>
        <source>Policy Editor</source>
        <translation>Richtlinien-Editor</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>Aktiviert</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>Deaktiviert</translation>
    </message>
    <message>
        <source>Password must meet complexity requirements</source>
        <translation>Kennwort muss Komplexitätsanforderungen entsprechen</translation>
    </message>
    <message>
        <source>Password must include:</source>
        <translation>Kennwort muss enthalten:</translation>
    </message>
    <message>
        <source>All selected symbol types</source>
        <translation>Alle ausgewählten Zeichentypen</translation>
    </message>
    <message>
        <source>At least </source>
        <translation>Mindestens </translation>
    </message>
    <message>
        <source>of selected types</source>
        <translation>der ausgewählten Typen</translation>
    </message>
    <message>
        <source>Lower case</source>
        <translation>Kleinbuchstaben</translation>
    </message>
    <message>
        <source>Uppercase</source>
        <translation>Großbuchstaben</translation>
    </message>
    <message>
        <source>Numbers</source>
        <translation>Ziffern</translation>
    </message>
    <message>
        <source>Special</source>
        <translation>Sonderzeichen</translation>
    </message>
    <message>
        <source>seconds</source>
        <translation>Sekunden</translation>
    </message>
</context>
<context>
    <name>kx::TfrmReport</name>
    <message>
        <source>Report Generator</source>
        <translation>Berichtsgenerator</translation>
    </message>
    <message>
        <source>Report</source>
        <translation>Bericht</translation>
    </message>
    <message>
        <source>To generate an HTML report, select objects to include and click Generate. The report will be displayed in the default browser.</source>
        <translation>Um einen HTML-Bericht zu erstellen, wählen Sie die aufzunehmenden Objekte aus und klicken Sie auf „Erstellen“. Der Bericht wird im Standardbrowser angezeigt.</translation>
    </message>
    <message>
        <source>Filter</source>
        <translation>Filter</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Größe</translation>
    </message>
    <message>
        <source>Modified</source>
        <translation>Geändert</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Typ</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Beschreibung</translation>
    </message>
    <message>
        <source>Department</source>
        <translation>Abteilung</translation>
    </message>
    <message>
        <source>Generate</source>
        <translation>Erstellen</translation>
    </message>
    <message>
        <source>Save as...</source>
        <translation>Speichern unter...</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>HTML Files (*.html *.htm)</source>
        <translation>HTML-Dateien (*.html *.htm)</translation>
    </message>
    <message>
        <source>All Files (*)</source>
        <translation>Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Databases report</source>
        <translation>Datenbankbericht</translation>
    </message>
    <message>
        <source>Users report</source>
        <translation>Benutzerbericht</translation>
    </message>
    <message>
        <source>Error generating report</source>
        <translation>Fehler beim Erstellen des Berichts</translation>
    </message>
    <message>
        <source>The console has no data folder.</source>
        <translation>Die Konsole hat keinen Datenordner.</translation>
    </message>
</context>
<context>
    <name>kx::TfrmServerOptions</name>
    <message>
        <source>Never</source>
        <translation>Nie</translation>
    </message>
    <message>
        <source>Server options (%1)</source>
        <translation>Serveroptionen (%1)</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>Connections</source>
        <translation>Verbindungen</translation>
    </message>
    <message>
        <source>Logging</source>
        <translation>Protokollierung</translation>
    </message>
    <message>
        <source>Backups</source>
        <translation>Sicherungen</translation>
    </message>
    <message>
        <source>Additional</source>
        <translation>Erweitert</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>E-Mail</translation>
    </message>
    <message>
        <source>2FA Settings</source>
        <translation>2FA-Einstellungen</translation>
    </message>
    <message>
        <source>Active Directory</source>
        <translation>Active Directory</translation>
    </message>
    <message>
        <source>Azure AD</source>
        <translation>Azure AD</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>Durchsuchen</translation>
    </message>
    <message>
        <source>Select folder</source>
        <translation>Ordner auswählen</translation>
    </message>
    <message>
        <source>English</source>
        <translation>Englisch</translation>
    </message>
    <message>
        <source>German</source>
        <translation>Deutsch</translation>
    </message>
    <message>
        <source>Use SSL/TLS for TCP Server</source>
        <translation>SSL/TLS für den TCP-Server verwenden</translation>
    </message>
    <message>
        <source>Install Certificate</source>
        <translation>Zertifikat installieren</translation>
    </message>
    <message>
        <source>IPv4, IPv6</source>
        <translation>IPv4, IPv6</translation>
    </message>
    <message>
        <source>IPv4</source>
        <translation>IPv4</translation>
    </message>
    <message>
        <source>IPv6</source>
        <translation>IPv6</translation>
    </message>
    <message>
        <source>Keepalive enabled</source>
        <translation>Keepalive aktiviert</translation>
    </message>
    <message>
        <source>Keepalive time (min.):</source>
        <translation>Keepalive-Zeit (Min.):</translation>
    </message>
    <message>
        <source>Keepalive interval  (sec.):</source>
        <translation>Keepalive-Intervall (Sek.):</translation>
    </message>
    <message>
        <source>Use SSL/TLS for REST Server</source>
        <translation>SSL/TLS für den REST-Server verwenden</translation>
    </message>
    <message>
        <source>For example: https://webclient.example.com</source>
        <translation>Zum Beispiel: https://webclient.example.com</translation>
    </message>
    <message>
        <source>Server language:</source>
        <translation>Serversprache:</translation>
    </message>
    <message>
        <source>Server port:</source>
        <translation>Serverport:</translation>
    </message>
    <message>
        <source>Internet Protocol:</source>
        <translation>Internetprotokoll:</translation>
    </message>
    <message>
        <source>Storage folder:</source>
        <translation>Speicherordner:</translation>
    </message>
    <message>
        <source>Origin URL:</source>
        <translation>Ursprungs-URL:</translation>
    </message>
    <message>
        <source>New connection from different device:</source>
        <translation>Neue Verbindung von einem anderen Gerät:</translation>
    </message>
    <message>
        <source>Deny new connections when user is already logged on</source>
        <translation>Neue Verbindungen ablehnen, wenn der Benutzer bereits angemeldet ist</translation>
    </message>
    <message>
        <source>Close existing connection and allow new one</source>
        <translation>Bestehende Verbindung schließen und neue zulassen</translation>
    </message>
    <message>
        <source>Allow multiple connections from different IP addresses</source>
        <translation>Mehrere Verbindungen von verschiedenen IP-Adressen zulassen</translation>
    </message>
    <message>
        <source>Disconnect clients after inactivity during (minutes): </source>
        <translation>Clients nach Inaktivität trennen (Minuten): </translation>
    </message>
    <message>
        <source>Close database and sign out client</source>
        <translation>Datenbank schließen und Client abmelden</translation>
    </message>
    <message>
        <source>Authentication methods:</source>
        <translation>Authentifizierungsmethoden:</translation>
    </message>
    <message>
        <source>User credentials (account and password)</source>
        <translation>Benutzeranmeldedaten (Konto und Kennwort)</translation>
    </message>
    <message>
        <source>Integrated Windows Authentication (Single Sign On)</source>
        <translation>Integrierte Windows-Authentifizierung (Single Sign-On)</translation>
    </message>
    <message>
        <source>Azure Active Directory</source>
        <translation>Azure Active Directory</translation>
    </message>
    <message>
        <source>Supported clients:</source>
        <translation>Unterstützte Clients:</translation>
    </message>
    <message>
        <source>Basic Edition for Windows</source>
        <translation>Basic Edition für Windows</translation>
    </message>
    <message>
        <source>Quill Edition for Windows</source>
        <translation>Quill Edition für Windows</translation>
    </message>
    <message>
        <source>Android App</source>
        <translation>Android-App</translation>
    </message>
    <message>
        <source>macOS App</source>
        <translation>macOS-App</translation>
    </message>
    <message>
        <source>Web Client</source>
        <translation>Web-Client</translation>
    </message>
    <message>
        <source>iOS App</source>
        <translation>iOS-App</translation>
    </message>
    <message>
        <source>Use the same file</source>
        <translation>Dieselbe Datei verwenden</translation>
    </message>
    <message>
        <source>On every server start</source>
        <translation>Bei jedem Serverstart</translation>
    </message>
    <message>
        <source>Daily</source>
        <translation>Täglich</translation>
    </message>
    <message>
        <source>Weekly</source>
        <translation>Wöchentlich</translation>
    </message>
    <message>
        <source>Monthly</source>
        <translation>Monatlich</translation>
    </message>
    <message>
        <source>Keep the latest files:</source>
        <translation>Die neuesten Dateien behalten:</translation>
    </message>
    <message>
        <source>Send log messages to a remote server:</source>
        <translation>Protokollmeldungen an einen entfernten Server senden:</translation>
    </message>
    <message>
        <source>Server:</source>
        <translation>Server:</translation>
    </message>
    <message>
        <source>UDP</source>
        <translation>UDP</translation>
    </message>
    <message>
        <source>Protocol:</source>
        <translation>Protokoll:</translation>
    </message>
    <message>
        <source>SysLog RFC 5424</source>
        <translation>SysLog RFC 5424</translation>
    </message>
    <message>
        <source>Log format:</source>
        <translation>Protokollformat:</translation>
    </message>
    <message>
        <source>Logs folder:</source>
        <translation>Protokollordner:</translation>
    </message>
    <message>
        <source>Max. file size (KB):</source>
        <translation>Max. Dateigröße (KB):</translation>
    </message>
    <message>
        <source>Create new log file:</source>
        <translation>Neue Protokolldatei anlegen:</translation>
    </message>
    <message>
        <source>Delete logs:</source>
        <translation>Protokolle löschen:</translation>
    </message>
    <message>
        <source>Backup databases on every startup</source>
        <translation>Datenbanken bei jedem Start sichern</translation>
    </message>
    <message>
        <source>Backup databases every</source>
        <translation>Datenbanken sichern alle</translation>
    </message>
    <message>
        <source>hours</source>
        <translation>Stunden</translation>
    </message>
    <message>
        <source>Delete backup files older than</source>
        <translation>Sicherungsdateien löschen, die älter sind als</translation>
    </message>
    <message>
        <source>months</source>
        <translation>Monate</translation>
    </message>
    <message>
        <source>Backup folder:</source>
        <translation>Sicherungsordner:</translation>
    </message>
    <message>
        <source>Log backup events to file:</source>
        <translation>Sicherungsereignisse in Datei protokollieren:</translation>
    </message>
    <message>
        <source>Automatically create private databases for new  users</source>
        <translation>Private Datenbanken für neue Benutzer automatisch anlegen</translation>
    </message>
    <message>
        <source>Automatically delete private databases for deleted users</source>
        <translation>Private Datenbanken gelöschter Benutzer automatisch löschen</translation>
    </message>
    <message>
        <source>WebSocket port:</source>
        <translation>WebSocket-Port:</translation>
    </message>
    <message>
        <source>Use default port number:</source>
        <translation>Standardportnummer verwenden:</translation>
    </message>
    <message>
        <source>Auto-generate unique port numbers (recommended for Terminal Servers)</source>
        <translation>Eindeutige Portnummern automatisch erzeugen (empfohlen für Terminalserver)</translation>
    </message>
    <message>
        <source>Maximum failed login attempts:</source>
        <translation>Maximale Anzahl fehlgeschlagener Anmeldeversuche:</translation>
    </message>
    <message>
        <source>Lock entry timeout (min.):</source>
        <translation>Zeitlimit für Eintragssperre (Min.):</translation>
    </message>
    <message>
        <source>Sender:</source>
        <translation>Absender:</translation>
    </message>
    <message>
        <source>Email Address:</source>
        <translation>E-Mail-Adresse:</translation>
    </message>
    <message>
        <source>Sender Name:</source>
        <translation>Absendername:</translation>
    </message>
    <message>
        <source>SMTP server:</source>
        <translation>SMTP-Server:</translation>
    </message>
    <message>
        <source>Authentication required:</source>
        <translation>Authentifizierung erforderlich:</translation>
    </message>
    <message>
        <source>Account:</source>
        <translation>Konto:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Kennwort:</translation>
    </message>
    <message>
        <source>Server requires encrypted connection (SSL)</source>
        <translation>Server erfordert verschlüsselte Verbindung (SSL)</translation>
    </message>
    <message>
        <source>No TLS Support</source>
        <translation>Keine TLS-Unterstützung</translation>
    </message>
    <message>
        <source>Implicit TLS</source>
        <translation>Implizites TLS</translation>
    </message>
    <message>
        <source>Require TLS </source>
        <translation>TLS erforderlich </translation>
    </message>
    <message>
        <source>Explicit TLS</source>
        <translation>Explizites TLS</translation>
    </message>
    <message>
        <source>TLS Level:</source>
        <translation>TLS-Stufe:</translation>
    </message>
    <message>
        <source>Address:</source>
        <translation>Adresse:</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>Send test e-mail</source>
        <translation>Test-E-Mail senden</translation>
    </message>
    <message>
        <source>Recipient:</source>
        <translation>Empfänger:</translation>
    </message>
    <message>
        <source>Enable Two-Factor Authentication</source>
        <translation>Zwei-Faktor-Authentifizierung aktivieren</translation>
    </message>
    <message>
        <source>Operation mode:</source>
        <translation>Betriebsart:</translation>
    </message>
    <message>
        <source>TOTP - codes are generated by mobile Authenticator apps</source>
        <translation>TOTP - Codes werden von mobilen Authenticator-Apps erzeugt</translation>
    </message>
    <message>
        <source>Email - codes are sent by Server to user&apos;s default address</source>
        <translation>E-Mail - Codes werden vom Server an die Standardadresse des Benutzers gesendet</translation>
    </message>
    <message>
        <source>Users may choose to remember their devices (days):</source>
        <translation>Benutzer dürfen ihre Geräte speichern lassen (Tage):</translation>
    </message>
    <message>
        <source>Email code expiration time (minutes):</source>
        <translation>Gültigkeitsdauer des E-Mail-Codes (Minuten):</translation>
    </message>
    <message>
        <source>Automatically run synchronization with AD every: </source>
        <translation>Synchronisierung mit AD automatisch ausführen alle: </translation>
    </message>
    <message>
        <source>Min.</source>
        <translation>Min.</translation>
    </message>
    <message>
        <source>Ignore</source>
        <translation>Ignorieren</translation>
    </message>
    <message>
        <source>Disable</source>
        <translation>Deaktivieren</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>User and groups not found in AD:</source>
        <translation>In AD nicht gefundene Benutzer und Gruppen:</translation>
    </message>
    <message>
        <source>Organization</source>
        <translation>Organisation</translation>
    </message>
    <message>
        <source>Tenant ID</source>
        <translation>Mandanten-ID</translation>
    </message>
    <message>
        <source>Validated on</source>
        <translation>Überprüft am</translation>
    </message>
    <message>
        <source>New...</source>
        <translation>Neu...</translation>
    </message>
    <message>
        <source>Update...</source>
        <translation>Aktualisieren...</translation>
    </message>
    <message>
        <source>Please enter a valid email address.</source>
        <translation>Bitte geben Sie eine gültige E-Mail-Adresse ein.</translation>
    </message>
    <message>
        <source>Password required</source>
        <translation>Kennwort erforderlich</translation>
    </message>
    <message>
        <source>Password of the mail account %1:</source>
        <translation>Kennwort des E-Mail-Kontos %1:</translation>
    </message>
    <message>
        <source>Kelvane Enterprise Server Test Email</source>
        <translation>Kelvane Enterprise Server Test-E-Mail</translation>
    </message>
    <message>
        <source>This email was sent by Kelvane Enterprise Server to test the connection settings.</source>
        <translation>Diese E-Mail wurde vom Kelvane Enterprise Server gesendet, um die Verbindungseinstellungen zu testen.</translation>
    </message>
    <message>
        <source>Error connecting to the server.</source>
        <translation>Fehler beim Verbinden mit dem Server.</translation>
    </message>
    <message>
        <source>Test email has been sent to &quot;%1&quot;. Please check your inbox in a few minutes.</source>
        <translation>Die Test-E-Mail wurde an &quot;%1&quot; gesendet. Bitte prüfen Sie in einigen Minuten Ihren Posteingang.</translation>
    </message>
    <message>
        <source>Do you really want to delete the selected items?</source>
        <translation>Möchten Sie die ausgewählten Elemente wirklich löschen?</translation>
    </message>
</context>
</TS>
