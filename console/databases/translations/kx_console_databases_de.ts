<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>kx::DatabasePickers</name>
    <message>
        <source>Filter:</source>
        <translation>Filter:</translation>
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
    <name>kx::TfrmAddFile</name>
    <message>
        <source>Add database to server</source>
        <translation>Datenbank zum Server hinzufügen</translation>
    </message>
    <message>
        <source>Add existing database</source>
        <translation>Vorhandene Datenbank hinzufügen</translation>
    </message>
    <message>
        <source>Create new database</source>
        <translation>Neue Datenbank erstellen</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>Durchsuchen</translation>
    </message>
    <message>
        <source>Show password</source>
        <translation>Kennwort anzeigen</translation>
    </message>
    <message>
        <source>Note: To add an existing database to the server, you need to enter its current master password. After the database has been added, the server will change the database’s master password for security reasons by making it correspond to the password of the administrator’s account.</source>
        <translation>Hinweis: Um eine vorhandene Datenbank zum Server hinzuzufügen, müssen Sie ihr aktuelles Master-Kennwort eingeben. Nachdem die Datenbank hinzugefügt wurde, ändert der Server das Master-Kennwort der Datenbank aus Sicherheitsgründen so, dass es dem Kennwort des Administratorkontos entspricht.</translation>
    </message>
    <message>
        <source>File name:</source>
        <translation>Dateiname:</translation>
    </message>
    <message>
        <source>Master password:</source>
        <translation>Master-Kennwort:</translation>
    </message>
    <message>
        <source>Note: The master password of databases on the server always corresponds to the password of the super admin account. </source>
        <translation>Hinweis: Das Master-Kennwort der Datenbanken auf dem Server entspricht immer dem Kennwort des Super-Admin-Kontos. </translation>
    </message>
    <message>
        <source>Comments:</source>
        <translation>Kommentare:</translation>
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
        <source>Hide password</source>
        <translation>Kennwort verbergen</translation>
    </message>
    <message>
        <source>Kelvane Database</source>
        <translation>Kelvane-Datenbank</translation>
    </message>
</context>
<context>
    <name>kx::TfrmAssignFile</name>
    <message>
        <source>Assign Database</source>
        <translation>Datenbank zuweisen</translation>
    </message>
    <message>
        <source>Database</source>
        <translation>Datenbank</translation>
    </message>
    <message>
        <source>Permissions</source>
        <translation>Berechtigungen</translation>
    </message>
    <message>
        <source>Selected accounts:</source>
        <translation>Ausgewählte Konten:</translation>
    </message>
    <message>
        <source>Select an existing database:</source>
        <translation>Vorhandene Datenbank auswählen:</translation>
    </message>
    <message>
        <source>Create a new database:</source>
        <translation>Neue Datenbank erstellen:</translation>
    </message>
    <message>
        <source>File name</source>
        <translation>Dateiname</translation>
    </message>
    <message>
        <source>Comments:</source>
        <translation>Kommentare:</translation>
    </message>
    <message>
        <source>Create a private database:</source>
        <translation>Private Datenbank erstellen:</translation>
    </message>
    <message>
        <source>Filename prefix</source>
        <translation>Präfix des Dateinamens</translation>
    </message>
    <message>
        <source>Permissions:</source>
        <translation>Berechtigungen:</translation>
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
        <source>If you grant a user admin rights to a database, they will as a result have full access to the data file. The user then will be able to add other users or deny them access. Please be aware that in order to do so, the respective user has to be a database administrator (server role in the user properties).</source>
        <translation>Wenn Sie einem Benutzer Administratorrechte für eine Datenbank gewähren, erhält er dadurch vollen Zugriff auf die Datendatei. Der Benutzer kann dann weitere Benutzer hinzufügen oder ihnen den Zugriff verweigern. Beachten Sie, dass der jeweilige Benutzer dazu Datenbankadministrator sein muss (Serverrolle in den Benutzereigenschaften).</translation>
    </message>
    <message>
        <source>Assign database to %1</source>
        <translation>Datenbank zuweisen an %1</translation>
    </message>
    <message>
        <source>New Database</source>
        <translation>Neue Datenbank</translation>
    </message>
    <message>
        <source>New Database (%1)</source>
        <translation>Neue Datenbank (%1)</translation>
    </message>
    <message>
        <source>&quot;%1&quot; already exists.</source>
        <translation>&quot;%1&quot; ist bereits vorhanden.</translation>
    </message>
    <message>
        <source>Please wait...</source>
        <translation>Bitte warten...</translation>
    </message>
    <message>
        <source>The database &quot;%1&quot; is no longer listed.</source>
        <translation>Die Datenbank &quot;%1&quot; ist nicht mehr aufgeführt.</translation>
    </message>
</context>
<context>
    <name>kx::TfrmChangePassword</name>
    <message>
        <source>%1 encryption settings</source>
        <translation>Verschlüsselungseinstellungen von %1</translation>
    </message>
    <message>
        <source>Change Database encryption settings</source>
        <translation>Verschlüsselungseinstellungen der Datenbank ändern</translation>
    </message>
    <message>
        <source>Administrator password (Automatic access to permissions management)</source>
        <translation>Administratorkennwort (automatischer Zugriff auf die Berechtigungsverwaltung)</translation>
    </message>
    <message>
        <source>Custom password (Permissions management requires verification)</source>
        <translation>Eigenes Kennwort (Berechtigungsverwaltung erfordert Bestätigung)</translation>
    </message>
    <message>
        <source>Encrypt Database on Server with:</source>
        <translation>Datenbank auf dem Server verschlüsseln mit:</translation>
    </message>
    <message>
        <source>Old password:</source>
        <translation>Altes Kennwort:</translation>
    </message>
    <message>
        <source>New password:</source>
        <translation>Neues Kennwort:</translation>
    </message>
    <message>
        <source>Confirm password:</source>
        <translation>Kennwort bestätigen:</translation>
    </message>
    <message>
        <source>WARNING: This password is used for actual encryption of the database in the server storage. If you forget the password, it will be not possible to open or manage the database!</source>
        <translation>WARNUNG: Mit diesem Kennwort wird die Datenbank im Speicher des Servers tatsächlich verschlüsselt. Wenn Sie das Kennwort vergessen, kann die Datenbank weder geöffnet noch verwaltet werden!</translation>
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
        <source>Please enter the current password for the database.</source>
        <translation>Bitte geben Sie das aktuelle Kennwort der Datenbank ein.</translation>
    </message>
    <message>
        <source>Please enter a non-empty password for the database.</source>
        <translation>Bitte geben Sie ein nicht leeres Kennwort für die Datenbank ein.</translation>
    </message>
    <message>
        <source>The entered passwords do not match.</source>
        <translation>Die eingegebenen Kennwörter stimmen nicht überein.</translation>
    </message>
</context>
<context>
    <name>kx::TfrmDatabases</name>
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
        <source>Connections</source>
        <translation>Verbindungen</translation>
    </message>
    <message>
        <source>Entries</source>
        <translation>Einträge</translation>
    </message>
    <message>
        <source>Databases</source>
        <translation>Datenbanken</translation>
    </message>
    <message>
        <source>New database</source>
        <translation>Neue Datenbank</translation>
    </message>
    <message>
        <source>Permissions</source>
        <translation>Berechtigungen</translation>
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
        <source>Rename</source>
        <translation>Umbenennen</translation>
    </message>
    <message>
        <source>Select all</source>
        <translation>Alles auswählen</translation>
    </message>
    <message>
        <source>Filtered databases | %1 of %2 total</source>
        <translation>Gefilterte Datenbanken | %1 von insgesamt %2</translation>
    </message>
    <message>
        <source>All databases | %1 total</source>
        <translation>Alle Datenbanken | insgesamt %1</translation>
    </message>
    <message>
        <source>No databases installed</source>
        <translation>Keine Datenbanken installiert</translation>
    </message>
</context>
<context>
    <name>kx::TfrmFileProps</name>
    <message>
        <source>%1 Properties</source>
        <translation>Eigenschaften von %1</translation>
    </message>
    <message>
        <source>Users currently connected to &quot;%1&quot;:</source>
        <translation>Derzeit mit &quot;%1&quot; verbundene Benutzer:</translation>
    </message>
    <message>
        <source>File type:</source>
        <translation>Dateityp:</translation>
    </message>
    <message>
        <source>Size:</source>
        <translation>Größe:</translation>
    </message>
    <message>
        <source>Modified:</source>
        <translation>Geändert:</translation>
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
        <source>Department</source>
        <translation>Abteilung</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Beschreibung</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Zeit</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Trennen</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>Monitor and log all cases of user access to entries.</source>
        <translation>Jeden Zugriff von Benutzern auf Einträge überwachen und protokollieren.</translation>
    </message>
    <message>
        <source>Users must specify a reason when deleting any entry.</source>
        <translation>Benutzer müssen beim Löschen eines Eintrags einen Grund angeben.</translation>
    </message>
    <message>
        <source> Security: </source>
        <translation> Sicherheit: </translation>
    </message>
    <message>
        <source>Encrypt Database on Server with:</source>
        <translation>Datenbank auf dem Server verschlüsseln mit:</translation>
    </message>
    <message>
        <source>Administrator password (Automatic access to permissions management)</source>
        <translation>Administratorkennwort (automatischer Zugriff auf die Berechtigungsverwaltung)</translation>
    </message>
    <message>
        <source>Custom password (Permissions management requires verification)</source>
        <translation>Eigenes Kennwort (Berechtigungsverwaltung erfordert Bestätigung)</translation>
    </message>
    <message>
        <source>Change settings</source>
        <translation>Einstellungen ändern</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Erweitert</translation>
    </message>
    <message>
        <source>KVBE Database</source>
        <translation>KVBE-Datenbank</translation>
    </message>
    <message>
        <source>%1 Bytes</source>
        <translation>%1 Bytes</translation>
    </message>
    <message>
        <source>Activating this feature may significantly increase the size of the log and loading of server and clients. Use monitoring only when really required. Continue?</source>
        <translation>Diese Funktion kann das Protokoll sowie die Last von Server und Clients deutlich vergrößern. Verwenden Sie die Überwachung nur, wenn sie wirklich nötig ist. Fortfahren?</translation>
    </message>
    <message>
        <source>Receiving the database metadata...</source>
        <translation>Die Metadaten der Datenbank werden empfangen...</translation>
    </message>
    <message>
        <source>Could not access the file object.</source>
        <translation>Auf das Dateiobjekt konnte nicht zugegriffen werden.</translation>
    </message>
</context>
<context>
    <name>kx::TfrmSelectDatabase</name>
    <message>
        <source>Select database</source>
        <translation>Datenbank auswählen</translation>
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
</context>
<context>
    <name>kx::TfrmSelectEntries</name>
    <message>
        <source>Select entries</source>
        <translation>Einträge auswählen</translation>
    </message>
    <message>
        <source>Database:</source>
        <translation>Datenbank:</translation>
    </message>
    <message>
        <source>Receiving the database metadata...</source>
        <translation>Die Metadaten der Datenbank werden empfangen...</translation>
    </message>
</context>
</TS>
