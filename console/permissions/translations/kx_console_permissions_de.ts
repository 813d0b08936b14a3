<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>kx::EntryRightsHost</name>
    <message>
        <source>Entries and folders</source>
        <translation>Einträge und Ordner</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>kx::EntryRightsTab</name>
    <message>
        <source>Database content:</source>
        <translation>Datenbankinhalt:</translation>
    </message>
    <message>
        <source>Permissions:</source>
        <translation>Berechtigungen:</translation>
    </message>
    <message>
        <source>Allow</source>
        <translation>Zulassen</translation>
    </message>
    <message>
        <source>Deny</source>
        <translation>Verweigern</translation>
    </message>
    <message>
        <source>View effective rights</source>
        <translation>Effektive Rechte anzeigen</translation>
    </message>
</context>
<context>
    <name>kx::SealTab</name>
    <message>
        <source>Valid</source>
        <translation>Gültig</translation>
    </message>
    <message>
        <source>from %1</source>
        <translation>von %1</translation>
    </message>
    <message>
        <source>to %1</source>
        <translation>bis %1</translation>
    </message>
    <message>
        <source>%1 has no Email address defined and will not receive notification. Do you really want to add the user?</source>
        <translation>Für %1 ist keine E-Mail-Adresse hinterlegt; der Benutzer wird nicht benachrichtigt. Möchten Sie den Benutzer wirklich hinzufügen?</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Nein</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>No to All</source>
        <translation>Nein für alle</translation>
    </message>
    <message>
        <source>Yes to All</source>
        <translation>Ja für alle</translation>
    </message>
    <message>
        <source>Status:</source>
        <translation>Status:</translation>
    </message>
    <message>
        <source>Change seal status</source>
        <translation>Versiegelungsstatus ändern</translation>
    </message>
    <message>
        <source> Approval required from one of these users:</source>
        <translation> Freigabe durch einen dieser Benutzer erforderlich:</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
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
        <source>Add...</source>
        <translation>Hinzufügen...</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Are you sure you want to delete the selected users?</source>
        <translation>Möchten Sie die ausgewählten Benutzer wirklich löschen?</translation>
    </message>
</context>
<context>
    <name>kx::TfrmChangeSeal</name>
    <message>
        <source>Change Seal Status</source>
        <translation>Versiegelungsstatus ändern</translation>
    </message>
    <message>
        <source>Permission issuer:</source>
        <translation>Aussteller der Berechtigung:</translation>
    </message>
    <message>
        <source>Time span:</source>
        <translation>Zeitraum:</translation>
    </message>
    <message>
        <source>Principal:</source>
        <translation>Berechtigter:</translation>
    </message>
    <message>
        <source>Current status:</source>
        <translation>Aktueller Status:</translation>
    </message>
    <message>
        <source>New status:</source>
        <translation>Neuer Status:</translation>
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
    <name>kx::TfrmPermissionProps</name>
    <message>
        <source>User or group:</source>
        <translation>Benutzer oder Gruppe:</translation>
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
        <source>Type</source>
        <translation>Typ</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Beschreibung</translation>
    </message>
    <message>
        <source>Valid from:</source>
        <translation>Gültig ab:</translation>
    </message>
    <message>
        <source>Valid to:</source>
        <translation>Gültig bis:</translation>
    </message>
    <message>
        <source>Permissions:</source>
        <translation>Berechtigungen:</translation>
    </message>
    <message>
        <source>View effective rights</source>
        <translation>Effektive Rechte anzeigen</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>Entries and folders</source>
        <translation>Einträge und Ordner</translation>
    </message>
    <message>
        <source>Sealed access</source>
        <translation>Versiegelter Zugriff</translation>
    </message>
    <message>
        <source>&apos;Valid to&apos; lies before &apos;Valid from&apos;.</source>
        <translation>&apos;Gültig bis&apos; liegt vor &apos;Gültig ab&apos;.</translation>
    </message>
    <message>
        <source>If you grant a user admin rights to a database, they will as a result have full access to the data file. The user then will be able to add other users or deny them access. Please be aware that in order to do so, the respective user must be a database administrator (server role in the user properties).</source>
        <translation>Wenn Sie einem Benutzer Administratorrechte für eine Datenbank erteilen, erhält er damit vollen Zugriff auf die Datendatei. Der Benutzer kann dann weitere Benutzer hinzufügen oder ihnen den Zugriff verweigern. Beachten Sie, dass der Benutzer dafür Datenbankadministrator sein muss (Serverrolle in den Benutzereigenschaften).</translation>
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
        <source>Permissions for %1</source>
        <translation>Berechtigungen für %1</translation>
    </message>
</context>
<context>
    <name>kx::TfrmPermissions</name>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Valid from</source>
        <translation>Gültig ab</translation>
    </message>
    <message>
        <source>Valid to</source>
        <translation>Gültig bis</translation>
    </message>
    <message>
        <source>Rights</source>
        <translation>Rechte</translation>
    </message>
    <message>
        <source>Issuer</source>
        <translation>Aussteller</translation>
    </message>
    <message>
        <source>Seal status</source>
        <translation>Versiegelungsstatus</translation>
    </message>
    <message>
        <source>PERMISSIONS - %1</source>
        <translation>BERECHTIGUNGEN - %1</translation>
    </message>
    <message>
        <source>PERMISSIONS</source>
        <translation>BERECHTIGUNGEN</translation>
    </message>
    <message>
        <source>New</source>
        <translation>Neu</translation>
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
        <source>Select All</source>
        <translation>Alle auswählen</translation>
    </message>
    <message>
        <source>Effective rights for %1</source>
        <translation>Effektive Rechte für %1</translation>
    </message>
    <message>
        <source>Effective rights</source>
        <translation>Effektive Rechte</translation>
    </message>
    <message>
        <source>&lt;Not found&gt;</source>
        <translation>&lt;Nicht gefunden&gt;</translation>
    </message>
    <message>
        <source>&lt;Unknown&gt;</source>
        <translation>&lt;Unbekannt&gt;</translation>
    </message>
    <message>
        <source>Filtered permissions | %1 of %2 total</source>
        <translation>Gefilterte Berechtigungen | %1 von insgesamt %2</translation>
    </message>
    <message>
        <source>All permissions | %1 total</source>
        <translation>Alle Berechtigungen | insgesamt %1</translation>
    </message>
    <message>
        <source>No permissions granted</source>
        <translation>Keine Berechtigungen erteilt</translation>
    </message>
    <message>
        <source>Database</source>
        <translation>Datenbank</translation>
    </message>
    <message>
        <source>Are you sure you want to delete the selected permissions?</source>
        <translation>Möchten Sie die ausgewählten Berechtigungen wirklich löschen?</translation>
    </message>
</context>
<context>
    <name>kx::TfrmSelectUsers</name>
    <message>
        <source>Users and Groups</source>
        <translation>Benutzer und Gruppen</translation>
    </message>
    <message>
        <source>Users</source>
        <translation>Benutzer</translation>
    </message>
    <message>
        <source>Groups</source>
        <translation>Gruppen</translation>
    </message>
    <message>
        <source>Full Name or Description</source>
        <translation>Vollständiger Name oder Beschreibung</translation>
    </message>
    <message>
        <source>Full Name</source>
        <translation>Vollständiger Name</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Beschreibung</translation>
    </message>
    <message>
        <source>Filter:</source>
        <translation>Filter:</translation>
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
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
</TS>
