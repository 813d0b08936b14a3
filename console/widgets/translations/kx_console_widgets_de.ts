<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>PropertyGridModel</name>
    <message>
        <source>Setting</source>
        <translation>Einstellung</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Wert</translation>
    </message>
</context>
<context>
    <name>RightsTables</name>
    <message>
        <source>Access to database</source>
        <translation>Zugriff auf die Datenbank</translation>
    </message>
    <message>
        <source>Access</source>
        <translation>Zugriff</translation>
    </message>
    <message>
        <source>Read entries</source>
        <translation>Einträge lesen</translation>
    </message>
    <message>
        <source>Read</source>
        <translation>Lesen</translation>
    </message>
    <message>
        <source>Modify entries</source>
        <translation>Einträge ändern</translation>
    </message>
    <message>
        <source>Modify</source>
        <translation>Ändern</translation>
    </message>
    <message>
        <source>Add entries</source>
        <translation>Einträge hinzufügen</translation>
    </message>
    <message>
        <source>Insert</source>
        <translation>Hinzufügen</translation>
    </message>
    <message>
        <source>Delete entries</source>
        <translation>Einträge löschen</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Use the function &quot;Auto-Complete&quot;</source>
        <translation>Die Funktion „Auto-Vervollständigen“ verwenden</translation>
    </message>
    <message>
        <source>Autocomplete</source>
        <translation>Auto-Vervollständigen</translation>
    </message>
    <message>
        <source>Auto-fill web forms using browser add-ons</source>
        <translation>Webformulare über Browser-Add-ons automatisch ausfüllen</translation>
    </message>
    <message>
        <source>Fill Add-on</source>
        <translation>Add-on-Ausfüllen</translation>
    </message>
    <message>
        <source>Accept new entries from browser add-ons</source>
        <translation>Neue Einträge von Browser-Add-ons annehmen</translation>
    </message>
    <message>
        <source>Accept from Add-On</source>
        <translation>Von Add-on annehmen</translation>
    </message>
    <message>
        <source>Print entries</source>
        <translation>Einträge drucken</translation>
    </message>
    <message>
        <source>Print</source>
        <translation>Drucken</translation>
    </message>
    <message>
        <source>Export entries</source>
        <translation>Einträge exportieren</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>Exportieren</translation>
    </message>
    <message>
        <source>Save local copy</source>
        <translation>Lokale Kopie speichern</translation>
    </message>
    <message>
        <source>Local save</source>
        <translation>Lokal speichern</translation>
    </message>
    <message>
        <source>Synchronize database</source>
        <translation>Datenbank synchronisieren</translation>
    </message>
    <message>
        <source>Synchronize</source>
        <translation>Synchronisieren</translation>
    </message>
    <message>
        <source>Grant access to other users</source>
        <translation>Anderen Benutzern Zugriff gewähren</translation>
    </message>
    <message>
        <source>Share</source>
        <translation>Teilen</translation>
    </message>
    <message>
        <source>Seal entries</source>
        <translation>Einträge versiegeln</translation>
    </message>
    <message>
        <source>Seal</source>
        <translation>Versiegeln</translation>
    </message>
    <message>
        <source>Set second password</source>
        <translation>Zweites Kennwort festlegen</translation>
    </message>
    <message>
        <source>Second password</source>
        <translation>Zweites Kennwort</translation>
    </message>
    <message>
        <source>Grant admin rights</source>
        <translation>Administratorrechte gewähren</translation>
    </message>
    <message>
        <source>Admin rights</source>
        <translation>Administratorrechte</translation>
    </message>
    <message>
        <source>Save database locally</source>
        <translation>Datenbank lokal speichern</translation>
    </message>
    <message>
        <source>Grant admin rights for database</source>
        <translation>Administratorrechte für die Datenbank gewähren</translation>
    </message>
    <message>
        <source>Grant access</source>
        <translation>Zugriff gewähren</translation>
    </message>
    <message>
        <source>Access to entries</source>
        <translation>Zugriff auf Einträge</translation>
    </message>
    <message>
        <source>Receive and use the database from server.</source>
        <translation>Die Datenbank vom Server erhalten und verwenden.</translation>
    </message>
    <message>
        <source>Read content of the database, folders, and entries.</source>
        <translation>Inhalt der Datenbank, der Ordner und der Einträge lesen.</translation>
    </message>
    <message>
        <source>Modify properties of the database, folders, and entries.</source>
        <translation>Eigenschaften der Datenbank, der Ordner und der Einträge ändern.</translation>
    </message>
    <message>
        <source>Add new folders and entries to the database.</source>
        <translation>Der Datenbank neue Ordner und Einträge hinzufügen.</translation>
    </message>
    <message>
        <source>Delete existing folders and entries from the database.</source>
        <translation>Vorhandene Ordner und Einträge aus der Datenbank löschen.</translation>
    </message>
    <message>
        <source>Use the function &quot;Auto-Complete&quot;.</source>
        <translation>Die Funktion „Auto-Vervollständigen“ verwenden.</translation>
    </message>
    <message>
        <source>Auto-fill web forms using browser add-ons.</source>
        <translation>Webformulare über Browser-Add-ons automatisch ausfüllen.</translation>
    </message>
    <message>
        <source>Accept new entries from browser add-ons.</source>
        <translation>Neue Einträge von Browser-Add-ons annehmen.</translation>
    </message>
    <message>
        <source>Print content of the database in readable form.</source>
        <translation>Inhalt der Datenbank in lesbarer Form drucken.</translation>
    </message>
    <message>
        <source>Export content of the database in readable form.</source>
        <translation>Inhalt der Datenbank in lesbarer Form exportieren.</translation>
    </message>
    <message>
        <source>Save local or backup copies of the database.</source>
        <translation>Lokale Kopien oder Sicherungskopien der Datenbank speichern.</translation>
    </message>
    <message>
        <source>Share entries with other users.</source>
        <translation>Einträge mit anderen Benutzern teilen.</translation>
    </message>
    <message>
        <source>Set the seal on entries.</source>
        <translation>Einträge versiegeln.</translation>
    </message>
    <message>
        <source>Protect entries with a second password.</source>
        <translation>Einträge mit einem zweiten Kennwort schützen.</translation>
    </message>
    <message>
        <source>Grant admin rights on this database to other users.</source>
        <translation>Anderen Benutzern Administratorrechte für diese Datenbank gewähren.</translation>
    </message>
    <message>
        <source>Share entries</source>
        <translation>Einträge teilen</translation>
    </message>
</context>
<context>
    <name>kx::EffectiveRightsDialog</name>
    <message>
        <source>View effective rights</source>
        <translation>Effektive Rechte anzeigen</translation>
    </message>
    <message>
        <source>&quot;%1&quot; has been granted the following rights on the object &quot;%2&quot;:</source>
        <translation>„%1“ wurden folgende Rechte für das Objekt „%2“ gewährt:</translation>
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
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>kx::EntryTreeModel</name>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Typ</translation>
    </message>
    <message>
        <source>User</source>
        <translation>Benutzer</translation>
    </message>
    <message>
        <source>URL</source>
        <translation>URL</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Ordner</translation>
    </message>
    <message>
        <source>Rights</source>
        <translation>Rechte</translation>
    </message>
</context>
<context>
    <name>kx::FilterEdit</name>
    <message>
        <source>Filter</source>
        <translation>Filter</translation>
    </message>
</context>
<context>
    <name>kx::KxWizard</name>
    <message>
        <source>Next &gt;</source>
        <translation>Weiter &gt;</translation>
    </message>
    <message>
        <source>&lt; Back</source>
        <translation>&lt; Zurück</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
</context>
<context>
    <name>kx::PropertyDialog</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source> - [Read-Only]</source>
        <translation> - [Schreibgeschützt]</translation>
    </message>
</context>
</TS>
