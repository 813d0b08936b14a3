<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>AnswerLimits</name>
    <message>
        <source>The server&apos;s answer is larger than the console accepts (%1 bytes; at most %2).</source>
        <translation>Die Antwort des Servers ist größer, als die Konsole annimmt (%1 Bytes; höchstens %2).</translation>
    </message>
    <message>
        <source>The server&apos;s answer holds more elements than the console accepts (at most %1).</source>
        <translation>Die Antwort des Servers enthält mehr Elemente, als die Konsole annimmt (höchstens %1).</translation>
    </message>
</context>
<context>
    <name>DatabaseRequests</name>
    <message>
        <source>Could not receive database tree.</source>
        <translation>Die Datenbankstruktur konnte nicht empfangen werden.</translation>
    </message>
    <message>
        <source>File object not found.</source>
        <translation>Das Dateiobjekt wurde nicht gefunden.</translation>
    </message>
    <message>
        <source>Receiving the database metadata...</source>
        <translation>Die Metadaten der Datenbank werden empfangen...</translation>
    </message>
    <message>
        <source>Another database with the same name already exists.</source>
        <translation>Es gibt bereits eine andere Datenbank mit demselben Namen.</translation>
    </message>
</context>
<context>
    <name>DisplayTexts</name>
    <message>
        <source>Log on with a client application.</source>
        <translation>Anmeldung mit einer Client-Anwendung.</translation>
    </message>
    <message>
        <source>Log out of a client application.</source>
        <translation>Abmeldung von einer Client-Anwendung.</translation>
    </message>
    <message>
        <source>List of available databases sent.</source>
        <translation>Liste der verfügbaren Datenbanken gesendet.</translation>
    </message>
    <message>
        <source>User changed master password.</source>
        <translation>Der Benutzer hat sein Master-Passwort geändert.</translation>
    </message>
    <message>
        <source>Database sent to the user</source>
        <translation>Datenbank an den Benutzer gesendet</translation>
    </message>
    <message>
        <source>Database closed by user.</source>
        <translation>Datenbank vom Benutzer geschlossen.</translation>
    </message>
    <message>
        <source>Database opened by user.</source>
        <translation>Datenbank vom Benutzer geöffnet.</translation>
    </message>
    <message>
        <source>Exporting entries.</source>
        <translation>Einträge werden exportiert.</translation>
    </message>
    <message>
        <source>Printing entries.</source>
        <translation>Einträge werden gedruckt.</translation>
    </message>
    <message>
        <source>Entry locked.</source>
        <translation>Eintrag gesperrt.</translation>
    </message>
    <message>
        <source>Entry unlocked.</source>
        <translation>Eintrag entsperrt.</translation>
    </message>
    <message>
        <source>Entry updated.</source>
        <translation>Eintrag aktualisiert.</translation>
    </message>
    <message>
        <source>New entry created.</source>
        <translation>Neuer Eintrag erstellt.</translation>
    </message>
    <message>
        <source>Entry accessed.</source>
        <translation>Auf den Eintrag wurde zugegriffen.</translation>
    </message>
    <message>
        <source>Entry deleted.</source>
        <translation>Eintrag gelöscht.</translation>
    </message>
    <message>
        <source>Entry moved.</source>
        <translation>Eintrag verschoben.</translation>
    </message>
    <message>
        <source>Folder updated.</source>
        <translation>Ordner aktualisiert.</translation>
    </message>
    <message>
        <source>New folder created.</source>
        <translation>Neuer Ordner erstellt.</translation>
    </message>
    <message>
        <source>Folder deleted.</source>
        <translation>Ordner gelöscht.</translation>
    </message>
    <message>
        <source>Document content received from the user</source>
        <translation>Dokumentinhalt vom Benutzer empfangen</translation>
    </message>
    <message>
        <source>Document content sent to the user.</source>
        <translation>Dokumentinhalt an den Benutzer gesendet.</translation>
    </message>
    <message>
        <source>Document content deleted from the database.</source>
        <translation>Dokumentinhalt aus der Datenbank gelöscht.</translation>
    </message>
    <message>
        <source>Log on from the Server Manager.</source>
        <translation>Anmeldung über den Server Manager.</translation>
    </message>
    <message>
        <source>Log out from the Server Manager.</source>
        <translation>Abmeldung vom Server Manager.</translation>
    </message>
    <message>
        <source>New database installed on the server.</source>
        <translation>Neue Datenbank auf dem Server installiert.</translation>
    </message>
    <message>
        <source>Default Server Policies modified.</source>
        <translation>Standard-Serverrichtlinien geändert.</translation>
    </message>
    <message>
        <source>Database properties modified.</source>
        <translation>Datenbankeigenschaften geändert.</translation>
    </message>
    <message>
        <source>Group created or modified.</source>
        <translation>Gruppe erstellt oder geändert.</translation>
    </message>
    <message>
        <source>Notification created or modified.</source>
        <translation>Benachrichtigung erstellt oder geändert.</translation>
    </message>
    <message>
        <source>User created or modified.</source>
        <translation>Benutzer erstellt oder geändert.</translation>
    </message>
    <message>
        <source>Database deleted from the server.</source>
        <translation>Datenbank vom Server gelöscht.</translation>
    </message>
    <message>
        <source>User deleted from the server.</source>
        <translation>Benutzer vom Server gelöscht.</translation>
    </message>
    <message>
        <source>Group deleted from the server.</source>
        <translation>Gruppe vom Server gelöscht.</translation>
    </message>
    <message>
        <source>Notification deleted from the server.</source>
        <translation>Benachrichtigung vom Server gelöscht.</translation>
    </message>
    <message>
        <source>User disconnected from the server.</source>
        <translation>Benutzer vom Server getrennt.</translation>
    </message>
    <message>
        <source>Server stopped.</source>
        <translation>Server angehalten.</translation>
    </message>
    <message>
        <source>Server started.</source>
        <translation>Server gestartet.</translation>
    </message>
    <message>
        <source>Server options modified.</source>
        <translation>Serveroptionen geändert.</translation>
    </message>
    <message>
        <source>Database received from the server.</source>
        <translation>Datenbank vom Server empfangen.</translation>
    </message>
    <message>
        <source>Deleting a permission.</source>
        <translation>Eine Berechtigung wird gelöscht.</translation>
    </message>
    <message>
        <source>Sending users list.</source>
        <translation>Benutzerliste wird gesendet.</translation>
    </message>
    <message>
        <source>Sending groups list.</source>
        <translation>Gruppenliste wird gesendet.</translation>
    </message>
    <message>
        <source>Sending server information.</source>
        <translation>Serverinformationen werden gesendet.</translation>
    </message>
    <message>
        <source>Sending server log.</source>
        <translation>Serverprotokoll wird gesendet.</translation>
    </message>
    <message>
        <source>Sending list of databases.</source>
        <translation>Liste der Datenbanken wird gesendet.</translation>
    </message>
    <message>
        <source>Sending list of notifications.</source>
        <translation>Liste der Benachrichtigungen wird gesendet.</translation>
    </message>
    <message>
        <source>Sending client policies.</source>
        <translation>Client-Richtlinien werden gesendet.</translation>
    </message>
    <message>
        <source>Updating a tenant object.</source>
        <translation>Ein Mandantenobjekt wird aktualisiert.</translation>
    </message>
    <message>
        <source>Creating a new tenant object.</source>
        <translation>Ein neues Mandantenobjekt wird erstellt.</translation>
    </message>
    <message>
        <source>Deleting a tenant object.</source>
        <translation>Ein Mandantenobjekt wird gelöscht.</translation>
    </message>
    <message>
        <source>Starting synchronization with Active Directory...</source>
        <translation>Synchronisierung mit Active Directory wird gestartet...</translation>
    </message>
    <message>
        <source>Synchronizing with Active Directory completed.</source>
        <translation>Synchronisierung mit Active Directory abgeschlossen.</translation>
    </message>
    <message>
        <source>Error synchronizing with Active Directory.</source>
        <translation>Fehler bei der Synchronisierung mit Active Directory.</translation>
    </message>
    <message>
        <source>Object has been disabled by synchronizing with Active Directory.</source>
        <translation>Das Objekt wurde bei der Synchronisierung mit Active Directory deaktiviert.</translation>
    </message>
    <message>
        <source>Object has been deleted by synchronizing with Active Directory.</source>
        <translation>Das Objekt wurde bei der Synchronisierung mit Active Directory gelöscht.</translation>
    </message>
    <message>
        <source>New object has been added by synchronizing with Active Directory.</source>
        <translation>Ein neues Objekt wurde bei der Synchronisierung mit Active Directory hinzugefügt.</translation>
    </message>
    <message>
        <source>Error by adding a new object by synchronizing with Active Directory.</source>
        <translation>Fehler beim Hinzufügen eines neuen Objekts bei der Synchronisierung mit Active Directory.</translation>
    </message>
    <message>
        <source>Object has been updated by synchronizing with Active Directory.</source>
        <translation>Das Objekt wurde bei der Synchronisierung mit Active Directory aktualisiert.</translation>
    </message>
    <message>
        <source>Retrieving the mirror server status.</source>
        <translation>Der Status des Spiegelservers wird abgerufen.</translation>
    </message>
    <message>
        <source>Updating a file on the mirror server.</source>
        <translation>Eine Datei auf dem Spiegelserver wird aktualisiert.</translation>
    </message>
    <message>
        <source>Receiving a file from the mirror server.</source>
        <translation>Eine Datei wird vom Spiegelserver empfangen.</translation>
    </message>
    <message>
        <source>Super Administrator</source>
        <translation>Super-Administrator</translation>
    </message>
    <message>
        <source>Server Administrator</source>
        <translation>Serveradministrator</translation>
    </message>
    <message>
        <source>DB Administrator</source>
        <translation>DB-Administrator</translation>
    </message>
    <message>
        <source>Account Administrator</source>
        <translation>Kontoadministrator</translation>
    </message>
    <message>
        <source>AD Operator</source>
        <translation>AD-Operator</translation>
    </message>
    <message>
        <source>Log Reader</source>
        <translation>Protokollleser</translation>
    </message>
    <message>
        <source>AD Group</source>
        <translation>AD-Gruppe</translation>
    </message>
    <message>
        <source>Standard Group</source>
        <translation>Standardgruppe</translation>
    </message>
    <message>
        <source>Sealed</source>
        <translation>Versiegelt</translation>
    </message>
    <message>
        <source>Waiting for Approval</source>
        <translation>Wartet auf Genehmigung</translation>
    </message>
    <message>
        <source>Approval granted</source>
        <translation>Genehmigung erteilt</translation>
    </message>
    <message>
        <source>Broken</source>
        <translation>Gebrochen</translation>
    </message>
    <message>
        <source>Unsealed</source>
        <translation>Unversiegelt</translation>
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
        <source>The server data has been backed up.</source>
        <translation>Die Serverdaten wurden gesichert.</translation>
    </message>
    <message>
        <source>A folder has been modified.</source>
        <translation>Ein Ordner wurde geändert.</translation>
    </message>
    <message>
        <source>A folder has been deleted from a database.</source>
        <translation>Ein Ordner wurde aus einer Datenbank gelöscht.</translation>
    </message>
    <message>
        <source>A new folder has been added to a database.</source>
        <translation>Einer Datenbank wurde ein neuer Ordner hinzugefügt.</translation>
    </message>
    <message>
        <source>The server options have been modified.</source>
        <translation>Die Serveroptionen wurden geändert.</translation>
    </message>
    <message>
        <source>The server&apos;s default security policies have been modified.</source>
        <translation>Die Standard-Sicherheitsrichtlinien des Servers wurden geändert.</translation>
    </message>
    <message>
        <source>An entry in a database has been modified.</source>
        <translation>Ein Eintrag in einer Datenbank wurde geändert.</translation>
    </message>
    <message>
        <source>An entry has been deleted from a database.</source>
        <translation>Ein Eintrag wurde aus einer Datenbank gelöscht.</translation>
    </message>
    <message>
        <source>A new entry has been added to a database.</source>
        <translation>Einer Datenbank wurde ein neuer Eintrag hinzugefügt.</translation>
    </message>
    <message>
        <source>A database entry has been accessed.</source>
        <translation>Auf einen Datenbankeintrag wurde zugegriffen.</translation>
    </message>
    <message>
        <source>A database has been sent to a user.</source>
        <translation>Eine Datenbank wurde an einen Benutzer gesendet.</translation>
    </message>
    <message>
        <source>A user has logged in.</source>
        <translation>Ein Benutzer hat sich angemeldet.</translation>
    </message>
    <message>
        <source>A server administrator has logged in.</source>
        <translation>Ein Serveradministrator hat sich angemeldet.</translation>
    </message>
    <message>
        <source>The properties of a notification have been changed.</source>
        <translation>Die Eigenschaften einer Benachrichtigung wurden geändert.</translation>
    </message>
    <message>
        <source>A notification has been deleted.</source>
        <translation>Eine Benachrichtigung wurde gelöscht.</translation>
    </message>
    <message>
        <source>A new notification has been added.</source>
        <translation>Eine neue Benachrichtigung wurde hinzugefügt.</translation>
    </message>
    <message>
        <source>The group properties have been modified.</source>
        <translation>Die Gruppeneigenschaften wurden geändert.</translation>
    </message>
    <message>
        <source>A group has been deleted.</source>
        <translation>Eine Gruppe wurde gelöscht.</translation>
    </message>
    <message>
        <source>A new group has been added.</source>
        <translation>Eine neue Gruppe wurde hinzugefügt.</translation>
    </message>
    <message>
        <source>The user properties have been modified.</source>
        <translation>Die Benutzereigenschaften wurden geändert.</translation>
    </message>
    <message>
        <source>A user has been deleted.</source>
        <translation>Ein Benutzer wurde gelöscht.</translation>
    </message>
    <message>
        <source>A new user has been added.</source>
        <translation>Ein neuer Benutzer wurde hinzugefügt.</translation>
    </message>
    <message>
        <source>Access rights of a database have been modified.</source>
        <translation>Die Zugriffsrechte einer Datenbank wurden geändert.</translation>
    </message>
    <message>
        <source>An existing database has been deleted.</source>
        <translation>Eine vorhandene Datenbank wurde gelöscht.</translation>
    </message>
    <message>
        <source>A new database has been installed.</source>
        <translation>Eine neue Datenbank wurde installiert.</translation>
    </message>
    <message>
        <source>A failed login attempt by a user</source>
        <translation>Ein fehlgeschlagener Anmeldeversuch eines Benutzers</translation>
    </message>
    <message>
        <source>A failed login attempt by an administrator</source>
        <translation>Ein fehlgeschlagener Anmeldeversuch eines Administrators</translation>
    </message>
    <message>
        <source>A user has exceeded number of allowed login attempts.</source>
        <translation>Ein Benutzer hat die zulässige Anzahl von Anmeldeversuchen überschritten.</translation>
    </message>
    <message>
        <source>A new permission has been added</source>
        <translation>Eine neue Berechtigung wurde hinzugefügt</translation>
    </message>
    <message>
        <source>A permission has been modified</source>
        <translation>Eine Berechtigung wurde geändert</translation>
    </message>
    <message>
        <source>A permission has been deleted</source>
        <translation>Eine Berechtigung wurde gelöscht</translation>
    </message>
    <message>
        <source>Entries of database %s have been printed</source>
        <translation>Einträge der Datenbank %s wurden gedruckt</translation>
    </message>
    <message>
        <source>Entries of database %s have been exported</source>
        <translation>Einträge der Datenbank %s wurden exportiert</translation>
    </message>
    <message>
        <source>Critical change of database size</source>
        <translation>Kritische Änderung der Datenbankgröße</translation>
    </message>
    <message>
        <source>Bulk deletion of entries</source>
        <translation>Massenlöschung von Einträgen</translation>
    </message>
    <message>
        <source>Expiration of entries</source>
        <translation>Ablauf von Einträgen</translation>
    </message>
    <message>
        <source> - [Read-Only]</source>
        <translation> - [Schreibgeschützt]</translation>
    </message>
    <message>
        <source>Undefined</source>
        <translation>Undefiniert</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>Deaktiviert</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>Aktiviert</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Verbunden</translation>
    </message>
    <message>
        <source>Locked</source>
        <translation>Gesperrt</translation>
    </message>
    <message>
        <source>Ready</source>
        <translation>Bereit</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Ordner</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Identity</source>
        <translation>Identität</translation>
    </message>
    <message>
        <source>Software License</source>
        <translation>Softwarelizenz</translation>
    </message>
    <message>
        <source>Credit Card</source>
        <translation>Kreditkarte</translation>
    </message>
    <message>
        <source>Banking</source>
        <translation>Bankverbindung</translation>
    </message>
    <message>
        <source>Encrypted File</source>
        <translation>Verschlüsselte Datei</translation>
    </message>
    <message>
        <source>Remote Desktop Connection</source>
        <translation>Remotedesktopverbindung</translation>
    </message>
    <message>
        <source>Document</source>
        <translation>Dokument</translation>
    </message>
    <message>
        <source>Certificate</source>
        <translation>Zertifikat</translation>
    </message>
</context>
<context>
    <name>kx::ConnectionErrors</name>
    <message>
        <source>Cannot connect to %1: %2</source>
        <translation>Verbindung zu %1 nicht möglich: %2</translation>
    </message>
    <message>
        <source>Cannot resolve %1: %2</source>
        <translation>%1 kann nicht aufgelöst werden: %2</translation>
    </message>
    <message>
        <source>Cannot bind to %1: %2</source>
        <translation>Bindung an %1 nicht möglich: %2</translation>
    </message>
    <message>
        <source>Cannot read the trusted certificates: %1</source>
        <translation>Die vertrauenswürdigen Zertifikate können nicht gelesen werden: %1</translation>
    </message>
    <message>
        <source>Cannot resolve %1</source>
        <translation>%1 kann nicht aufgelöst werden</translation>
    </message>
    <message>
        <source>Invalid local address: %1</source>
        <translation>Ungültige lokale Adresse: %1</translation>
    </message>
    <message>
        <source>Invalid server address: %1</source>
        <translation>Ungültige Serveradresse: %1</translation>
    </message>
    <message>
        <source>Invalid address to verify: %1</source>
        <translation>Ungültige zu prüfende Adresse: %1</translation>
    </message>
    <message>
        <source>Invalid host name to verify: %1</source>
        <translation>Ungültiger zu prüfender Hostname: %1</translation>
    </message>
    <message>
        <source>No server address</source>
        <translation>Keine Serveradresse</translation>
    </message>
    <message>
        <source>Connection timed out</source>
        <translation>Zeitüberschreitung der Verbindung</translation>
    </message>
    <message>
        <source>No answer from the server</source>
        <translation>Keine Antwort vom Server</translation>
    </message>
    <message>
        <source>Connection refused</source>
        <translation>Verbindung abgelehnt</translation>
    </message>
    <message>
        <source>Connection reset by peer</source>
        <translation>Verbindung von der Gegenstelle zurückgesetzt</translation>
    </message>
    <message>
        <source>No route to host</source>
        <translation>Keine Route zum Zielrechner</translation>
    </message>
    <message>
        <source>Network is unreachable</source>
        <translation>Netzwerk ist nicht erreichbar</translation>
    </message>
    <message>
        <source>Cannot assign requested address</source>
        <translation>Die angeforderte Adresse kann nicht zugewiesen werden</translation>
    </message>
    <message>
        <source>Address already in use</source>
        <translation>Die Adresse wird bereits verwendet</translation>
    </message>
    <message>
        <source>Permission denied</source>
        <translation>Keine Berechtigung</translation>
    </message>
    <message>
        <source>No such file or directory</source>
        <translation>Datei oder Verzeichnis nicht gefunden</translation>
    </message>
    <message>
        <source>Host not found (authoritative)</source>
        <translation>Host nicht gefunden (verbindlich)</translation>
    </message>
    <message>
        <source>Host not found (non-authoritative), try again later</source>
        <translation>Host nicht gefunden (nicht verbindlich), später erneut versuchen</translation>
    </message>
    <message>
        <source>The query is valid, but it does not have associated data</source>
        <translation>Die Anfrage ist gültig, hat aber keine zugehörigen Daten</translation>
    </message>
    <message>
        <source>A non-recoverable error occurred during database lookup</source>
        <translation>Bei der Namensauflösung ist ein nicht behebbarer Fehler aufgetreten</translation>
    </message>
</context>
<context>
    <name>kx::ConsoleState</name>
    <message>
        <source>Not available</source>
        <translation>Nicht verfügbar</translation>
    </message>
    <message>
        <source>&lt;Undefined&gt;</source>
        <translation>&lt;Nicht definiert&gt;</translation>
    </message>
</context>
<context>
    <name>kx::SessionClient</name>
    <message>
        <source>Error generating clients list.</source>
        <translation>Fehler beim Erstellen der Benutzerliste.</translation>
    </message>
    <message>
        <source>Error generating groups list.</source>
        <translation>Fehler beim Erstellen der Gruppenliste.</translation>
    </message>
    <message>
        <source>Error generating databases list.</source>
        <translation>Fehler beim Erstellen der Datenbankliste.</translation>
    </message>
    <message>
        <source>Error creating the notification list</source>
        <translation>Fehler beim Erstellen der Benachrichtigungsliste</translation>
    </message>
    <message>
        <source>Error generating policy tree.</source>
        <translation>Fehler beim Erstellen der Richtlinienstruktur.</translation>
    </message>
    <message>
        <source>Error generating shared key:</source>
        <translation>Fehler beim Erzeugen des gemeinsamen Schlüssels:</translation>
    </message>
    <message>
        <source>Please make sure that your firewall allows the connection to Kelvane Enterprise Server. Both the client and server should use the same SSL/TLS settings.</source>
        <translation>Bitte stellen Sie sicher, dass Ihre Firewall die Verbindung zu Kelvane Enterprise Server zulässt. Client und Server müssen dieselben SSL/TLS-Einstellungen verwenden.</translation>
    </message>
    <message>
        <source>The server sent a number out of range for %1.</source>
        <translation>Der Server hat für %1 eine Zahl außerhalb des gültigen Bereichs gesendet.</translation>
    </message>
</context>
<context>
    <name>kx::TfrmAskPassword</name>
    <message>
        <source>Password required</source>
        <translation>Kennwort erforderlich</translation>
    </message>
    <message>
        <source>Database password:</source>
        <translation>Datenbankkennwort:</translation>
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
    <name>kx::TfrmTwoFactorActivate</name>
    <message>
        <source>Kelvane Server</source>
        <translation>Kelvane Server</translation>
    </message>
    <message>
        <source>Activate Two-Factor Authentication</source>
        <translation>Zwei-Faktor-Authentifizierung aktivieren</translation>
    </message>
    <message>
        <source>Kelvane Enterprise Server requires Two-Factor Authentication to access your account. To enable the feature, open your authenticator app and scan the QR code:</source>
        <translation>Kelvane Enterprise Server erfordert für den Zugriff auf Ihr Konto eine Zwei-Faktor-Authentifizierung. Um die Funktion zu aktivieren, öffnen Sie Ihre Authenticator-App und scannen Sie den QR-Code:</translation>
    </message>
    <message>
        <source>If you cannot use QR scanner, enter the secret key manually:</source>
        <translation>Wenn Sie keinen QR-Scanner verwenden können, geben Sie den geheimen Schlüssel manuell ein:</translation>
    </message>
    <message>
        <source>To confirm activation, enter the 6-digit code from the app:</source>
        <translation>Geben Sie zur Bestätigung der Aktivierung den 6-stelligen Code aus der App ein:</translation>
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
    <name>kx::TfrmTwoFactorCode</name>
    <message>
        <source>Kelvane Server</source>
        <translation>Kelvane Server</translation>
    </message>
    <message>
        <source>Two-Factor Authentication</source>
        <translation>Zwei-Faktor-Authentifizierung</translation>
    </message>
    <message>
        <source>Authentication code:</source>
        <translation>Authentifizierungscode:</translation>
    </message>
    <message>
        <source>Trust this computer</source>
        <translation>Diesem Computer vertrauen</translation>
    </message>
    <message>
        <source>If you cannot receive the code mentioned above, please contact your administrator of Kelvane Enterprise Server.</source>
        <translation>Wenn Sie den oben genannten Code nicht erhalten können, wenden Sie sich bitte an Ihren Administrator von Kelvane Enterprise Server.</translation>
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
</TS>
