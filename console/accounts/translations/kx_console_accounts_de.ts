<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>kx::TfrmAddByDepartment</name>
    <message>
        <source>Add users to &quot;%1&quot; by Department</source>
        <translation>Benutzer nach Abteilung zu &quot;%1&quot; hinzufügen</translation>
    </message>
    <message>
        <source>Department:</source>
        <translation>Abteilung:</translation>
    </message>
    <message>
        <source>Department members in the Group</source>
        <translation>Abteilungsmitglieder in der Gruppe</translation>
    </message>
    <message>
        <source>Other Department members</source>
        <translation>Weitere Abteilungsmitglieder</translation>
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
    <name>kx::TfrmGroupProps</name>
    <message>
        <source>Disabled</source>
        <translation>Deaktiviert</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>Type:</source>
        <translation>Typ:</translation>
    </message>
    <message>
        <source>Description:</source>
        <translation>Beschreibung:</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Konto</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Typ</translation>
    </message>
    <message>
        <source>Full name</source>
        <translation>Vollständiger Name</translation>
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
        <source>Add users</source>
        <translation>Benutzer hinzufügen</translation>
    </message>
    <message>
        <source>Add users by Department</source>
        <translation>Benutzer nach Abteilung hinzufügen</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Group</source>
        <translation>Gruppe</translation>
    </message>
    <message>
        <source>by Type</source>
        <translation>nach Typ</translation>
    </message>
    <message>
        <source>by Department</source>
        <translation>nach Abteilung</translation>
    </message>
    <message>
        <source>No grouping</source>
        <translation>Keine Gruppierung</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>Members</source>
        <translation>Mitglieder</translation>
    </message>
    <message>
        <source>No empty name allowed.</source>
        <translation>Ein leerer Name ist nicht zulässig.</translation>
    </message>
    <message>
        <source>A group with the same name already exists.</source>
        <translation>Eine Gruppe mit diesem Namen ist bereits vorhanden.</translation>
    </message>
    <message>
        <source>The member list is too long to be saved.</source>
        <translation>Die Mitgliederliste ist zu lang, um gespeichert zu werden.</translation>
    </message>
    <message>
        <source>New group</source>
        <translation>Neue Gruppe</translation>
    </message>
    <message>
        <source>%1 properties</source>
        <translation>Eigenschaften von %1</translation>
    </message>
    <message>
        <source>Server Administrator</source>
        <translation>Serveradministrator</translation>
    </message>
    <message>
        <source>Database Administrator</source>
        <translation>Datenbankadministrator</translation>
    </message>
    <message>
        <source>Restricted User</source>
        <translation>Eingeschränkter Benutzer</translation>
    </message>
    <message>
        <source>No Department</source>
        <translation>Keine Abteilung</translation>
    </message>
    <message>
        <source>Standard Group</source>
        <translation>Standardgruppe</translation>
    </message>
    <message>
        <source>AD Security Group</source>
        <translation>AD-Sicherheitsgruppe</translation>
    </message>
    <message>
        <source>Azure AD Group</source>
        <translation>Azure AD-Gruppe</translation>
    </message>
</context>
<context>
    <name>kx::TfrmGroups</name>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Typ</translation>
    </message>
    <message>
        <source>Domain</source>
        <translation>Domäne</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Beschreibung</translation>
    </message>
    <message>
        <source>Standard</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>Groups</source>
        <translation>Gruppen</translation>
    </message>
    <message>
        <source>New group</source>
        <translation>Neue Gruppe</translation>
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
        <source>Duplicate</source>
        <translation>Duplizieren</translation>
    </message>
    <message>
        <source>Assign database</source>
        <translation>Datenbank zuweisen</translation>
    </message>
    <message>
        <source>Select all</source>
        <translation>Alles auswählen</translation>
    </message>
    <message>
        <source>Synchronize</source>
        <translation>Synchronisieren</translation>
    </message>
    <message>
        <source>Synchronize with AD</source>
        <translation>Mit AD synchronisieren</translation>
    </message>
    <message>
        <source>Filtered groups | %1 of %2 total</source>
        <translation>Gefilterte Gruppen | %1 von insgesamt %2</translation>
    </message>
    <message>
        <source>All groups | %1 total</source>
        <translation>Alle Gruppen | insgesamt %1</translation>
    </message>
    <message>
        <source>No registered groups</source>
        <translation>Keine registrierten Gruppen</translation>
    </message>
    <message>
        <source>Synchronizing groups...</source>
        <translation>Gruppen werden synchronisiert...</translation>
    </message>
</context>
<context>
    <name>kx::TfrmUserProps</name>
    <message>
        <source>Full name:</source>
        <translation>Vollständiger Name:</translation>
    </message>
    <message>
        <source>Email:</source>
        <translation>E-Mail:</translation>
    </message>
    <message>
        <source>Department:</source>
        <translation>Abteilung:</translation>
    </message>
    <message>
        <source>Description:</source>
        <translation>Beschreibung:</translation>
    </message>
    <message>
        <source>Phone:</source>
        <translation>Telefon:</translation>
    </message>
    <message>
        <source> Authentication: </source>
        <translation> Authentifizierung: </translation>
    </message>
    <message>
        <source>Kelvane credentials</source>
        <translation>Kelvane-Anmeldedaten</translation>
    </message>
    <message>
        <source>User name:</source>
        <translation>Benutzername:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Kennwort:</translation>
    </message>
    <message>
        <source>On-Premises Active Directory</source>
        <translation>Lokales Active Directory</translation>
    </message>
    <message>
        <source>Azure Active Directory</source>
        <translation>Azure Active Directory</translation>
    </message>
    <message>
        <source>Account options:</source>
        <translation>Kontooptionen:</translation>
    </message>
    <message>
        <source>Account deactivated</source>
        <translation>Konto deaktiviert</translation>
    </message>
    <message>
        <source>User may not change password</source>
        <translation>Benutzer darf Kennwort nicht ändern</translation>
    </message>
    <message>
        <source>2-Factor Authentication deactivated</source>
        <translation>2-Faktor-Authentifizierung deaktiviert</translation>
    </message>
    <message>
        <source>User must change password at next logon</source>
        <translation>Benutzer muss Kennwort bei der nächsten Anmeldung ändern</translation>
    </message>
    <message>
        <source> Server roles: </source>
        <translation> Serverrollen: </translation>
    </message>
    <message>
        <source>Server Administrator</source>
        <translation>Serveradministrator</translation>
    </message>
    <message>
        <source>Database Administrator</source>
        <translation>Datenbankadministrator</translation>
    </message>
    <message>
        <source>Account Administrator</source>
        <translation>Kontoadministrator</translation>
    </message>
    <message>
        <source>Event Log Reader</source>
        <translation>Ereignisprotokollleser</translation>
    </message>
    <message>
        <source>Active Directory Operator</source>
        <translation>Active-Directory-Operator</translation>
    </message>
    <message>
        <source>Member of groups:</source>
        <translation>Mitglied der Gruppen:</translation>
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
        <source>Add group</source>
        <translation>Gruppe hinzufügen</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>User Principal Name:</source>
        <translation>Benutzerprinzipalname:</translation>
    </message>
    <message>
        <source>ADs Path:</source>
        <translation>ADs-Pfad:</translation>
    </message>
    <message>
        <source>Object GUID:</source>
        <translation>Objekt-GUID:</translation>
    </message>
    <message>
        <source>Logon Name:</source>
        <translation>Anmeldename:</translation>
    </message>
    <message>
        <source>Object ID:</source>
        <translation>Objekt-ID:</translation>
    </message>
    <message>
        <source>User Type:</source>
        <translation>Benutzertyp:</translation>
    </message>
    <message>
        <source> IP address verification: </source>
        <translation> IP-Adressprüfung: </translation>
    </message>
    <message>
        <source>Verify IP</source>
        <translation>IP prüfen</translation>
    </message>
    <message>
        <source>Fixed IP:</source>
        <translation>Feste IP:</translation>
    </message>
    <message>
        <source>IP Range:</source>
        <translation>IP-Bereich:</translation>
    </message>
    <message>
        <source>From:</source>
        <translation>Von:</translation>
    </message>
    <message>
        <source>To:</source>
        <translation>Bis:</translation>
    </message>
    <message>
        <source>WebSockets port for browser add-ons:</source>
        <translation>WebSockets-Port für Browser-Add-ons:</translation>
    </message>
    <message>
        <source>Use global settings</source>
        <translation>Globale Einstellungen verwenden</translation>
    </message>
    <message>
        <source>Auto-generate unique port number</source>
        <translation>Eindeutige Portnummer automatisch erzeugen</translation>
    </message>
    <message>
        <source>Use custom port number</source>
        <translation>Eigene Portnummer verwenden</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Konto</translation>
    </message>
    <message>
        <source>Roles</source>
        <translation>Rollen</translation>
    </message>
    <message>
        <source>Member of</source>
        <translation>Mitglied von</translation>
    </message>
    <message>
        <source>Active Directory DS</source>
        <translation>Active Directory DS</translation>
    </message>
    <message>
        <source>Azure AD</source>
        <translation>Azure AD</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Erweitert</translation>
    </message>
    <message>
        <source>The user account &quot;%1&quot; already exists.</source>
        <translation>Das Benutzerkonto „%1“ existiert bereits.</translation>
    </message>
    <message>
        <source>The &quot;Username&quot; field must not be empty.</source>
        <translation>Das Feld „Benutzername“ darf nicht leer sein.</translation>
    </message>
    <message>
        <source>This user name cannot be used to log in.</source>
        <translation>Mit diesem Benutzernamen ist keine Anmeldung möglich.</translation>
    </message>
    <message>
        <source>The &quot;Password&quot; field must not be empty.</source>
        <translation>Das Feld „Kennwort“ darf nicht leer sein.</translation>
    </message>
    <message>
        <source>This user name already exists.</source>
        <translation>Dieser Benutzername existiert bereits.</translation>
    </message>
    <message>
        <source>Invalid IP address.</source>
        <translation>Ungültige IP-Adresse.</translation>
    </message>
    <message>
        <source>unchanged</source>
        <translation>unverändert</translation>
    </message>
    <message>
        <source>&lt;Multiple values&gt;</source>
        <translation>&lt;Mehrere Werte&gt;</translation>
    </message>
    <message>
        <source>Add user</source>
        <translation>Benutzer hinzufügen</translation>
    </message>
    <message>
        <source>Properties of %1</source>
        <translation>Eigenschaften von %1</translation>
    </message>
    <message>
        <source>Multiple users selected.</source>
        <translation>Mehrere Benutzer ausgewählt.</translation>
    </message>
</context>
<context>
    <name>kx::TfrmUsers</name>
    <message>
        <source>Standard</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Konto</translation>
    </message>
    <message>
        <source>Authentication</source>
        <translation>Authentifizierung</translation>
    </message>
    <message>
        <source>User Principal Name</source>
        <translation>Benutzerprinzipalname</translation>
    </message>
    <message>
        <source>State</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Roles</source>
        <translation>Rollen</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Adresse</translation>
    </message>
    <message>
        <source>Full name</source>
        <translation>Vollständiger Name</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>E-Mail</translation>
    </message>
    <message>
        <source>Department</source>
        <translation>Abteilung</translation>
    </message>
    <message>
        <source>Open database</source>
        <translation>Geöffnete Datenbank</translation>
    </message>
    <message>
        <source>Users</source>
        <translation>Benutzer</translation>
    </message>
    <message>
        <source>New user</source>
        <translation>Neuer Benutzer</translation>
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
        <source>Duplicate</source>
        <translation>Duplizieren</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Trennen</translation>
    </message>
    <message>
        <source>Assign database</source>
        <translation>Datenbank zuweisen</translation>
    </message>
    <message>
        <source>Select all</source>
        <translation>Alles auswählen</translation>
    </message>
    <message>
        <source>Reset 2FA</source>
        <translation>2FA zurücksetzen</translation>
    </message>
    <message>
        <source>Synchronize</source>
        <translation>Synchronisieren</translation>
    </message>
    <message>
        <source>Filtered users | %1 of %2 total</source>
        <translation>Gefilterte Benutzer | %1 von insgesamt %2</translation>
    </message>
    <message>
        <source>All users | %1 total</source>
        <translation>Alle Benutzer | insgesamt %1</translation>
    </message>
    <message>
        <source>No registered users</source>
        <translation>Keine registrierten Benutzer</translation>
    </message>
    <message>
        <source>Reset Two-Factor Authentication options</source>
        <translation>Optionen der Zwei-Faktor-Authentifizierung zurücksetzen</translation>
    </message>
    <message>
        <source>This will generate new secret key and delete all trusted devices for the selected users.</source>
        <translation>Dadurch wird für die ausgewählten Benutzer ein neuer geheimer Schlüssel erzeugt, und alle vertrauenswürdigen Geräte werden gelöscht.</translation>
    </message>
    <message>
        <source>Are you sure you want to continue?</source>
        <translation>Möchten Sie wirklich fortfahren?</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Resetting two-factor authentication...</source>
        <translation>Zwei-Faktor-Authentifizierung wird zurückgesetzt...</translation>
    </message>
    <message>
        <source>Synchronizing users...</source>
        <translation>Benutzer werden synchronisiert...</translation>
    </message>
</context>
</TS>
