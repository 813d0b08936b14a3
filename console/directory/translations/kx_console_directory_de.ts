<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>kx::AzureImport</name>
    <message>
        <source>Skipped disabled account.</source>
        <translation>Deaktiviertes Konto übersprungen.</translation>
    </message>
    <message>
        <source>Successfully added.</source>
        <translation>Erfolgreich hinzugefügt.</translation>
    </message>
    <message>
        <source>Successfully updated.</source>
        <translation>Erfolgreich aktualisiert.</translation>
    </message>
    <message>
        <source>Security Group</source>
        <translation>Sicherheitsgruppe</translation>
    </message>
    <message>
        <source>Importing users...</source>
        <translation>Benutzer werden importiert...</translation>
    </message>
    <message>
        <source>Processing deleted users...</source>
        <translation>Gelöschte Benutzer werden verarbeitet...</translation>
    </message>
</context>
<context>
    <name>kx::DirectoryImport</name>
    <message>
        <source>Successfully added.</source>
        <translation>Erfolgreich hinzugefügt.</translation>
    </message>
    <message>
        <source>Successfully updated.</source>
        <translation>Erfolgreich aktualisiert.</translation>
    </message>
    <message>
        <source>Skipped disabled account.</source>
        <translation>Deaktiviertes Konto übersprungen.</translation>
    </message>
    <message>
        <source>User</source>
        <translation>Benutzer</translation>
    </message>
    <message>
        <source>Group</source>
        <translation>Gruppe</translation>
    </message>
    <message>
        <source>User disabled.</source>
        <translation>Benutzer deaktiviert.</translation>
    </message>
    <message>
        <source>Group disabled.</source>
        <translation>Gruppe deaktiviert.</translation>
    </message>
    <message>
        <source>User deleted.</source>
        <translation>Benutzer gelöscht.</translation>
    </message>
    <message>
        <source>Group deleted.</source>
        <translation>Gruppe gelöscht.</translation>
    </message>
    <message>
        <source>Importing users...</source>
        <translation>Benutzer werden importiert...</translation>
    </message>
    <message>
        <source>Importing groups...</source>
        <translation>Gruppen werden importiert...</translation>
    </message>
    <message>
        <source>Processing deleted users...</source>
        <translation>Gelöschte Benutzer werden verarbeitet...</translation>
    </message>
</context>
<context>
    <name>kx::DirectoryQueries</name>
    <message>
        <source>Deleted objects could not be read: %1</source>
        <translation>Gelöschte Objekte konnten nicht gelesen werden: %1</translation>
    </message>
</context>
<context>
    <name>kx::DirectoryTexts</name>
    <message>
        <source>Invalid credentials</source>
        <translation>Ungültige Anmeldedaten</translation>
    </message>
    <message>
        <source>No directory server.</source>
        <translation>Kein Verzeichnisserver.</translation>
    </message>
    <message>
        <source>The directory names no default naming context.</source>
        <translation>Das Verzeichnis nennt keinen Standard-Namenskontext.</translation>
    </message>
    <message>
        <source>The certificate of the directory server %1 is not trusted. Set the console&apos;s setting [Directory] CAFile to the PEM file of the certificate authority that issued it; the certificate must also name the server as it was typed.</source>
        <translation>Dem Zertifikat des Verzeichnisservers %1 wird nicht vertraut. Setzen Sie die Einstellung [Directory] CAFile der Konsole auf die PEM-Datei der Zertifizierungsstelle, die es ausgestellt hat; das Zertifikat muss außerdem den Server so nennen, wie er eingegeben wurde.</translation>
    </message>
</context>
<context>
    <name>kx::TfrmImportAD</name>
    <message>
        <source>Active Directory Synchronization</source>
        <translation>Active-Directory-Synchronisierung</translation>
    </message>
    <message>
        <source>Welcome to the Wizard for Active Directory Synchronization!</source>
        <translation>Willkommen beim Assistenten für die Active-Directory-Synchronisierung!</translation>
    </message>
    <message>
        <source>Please specify a LDAP path and account settings.</source>
        <translation>Bitte geben Sie einen LDAP-Pfad und die Kontoeinstellungen an.</translation>
    </message>
    <message>
        <source>LDAP Path:</source>
        <translation>LDAP-Pfad:</translation>
    </message>
    <message>
        <source>Sign In:</source>
        <translation>Anmeldung:</translation>
    </message>
    <message>
        <source>Sign in as current user</source>
        <translation>Als aktueller Benutzer anmelden</translation>
    </message>
    <message>
        <source>Use this account:</source>
        <translation>Dieses Konto verwenden:</translation>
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
        <source>Additional options:</source>
        <translation>Weitere Optionen:</translation>
    </message>
    <message>
        <source>Recursively scan all containers</source>
        <translation>Alle Container rekursiv durchsuchen</translation>
    </message>
    <message>
        <source>Check deleted objects</source>
        <translation>Gelöschte Objekte prüfen</translation>
    </message>
    <message>
        <source>Use SSL</source>
        <translation>SSL verwenden</translation>
    </message>
    <message>
        <source>Explorer mode</source>
        <translation>Explorer-Modus</translation>
    </message>
    <message>
        <source>Search mode</source>
        <translation>Suchmodus</translation>
    </message>
    <message>
        <source>Active Directory Explorer</source>
        <translation>Active-Directory-Explorer</translation>
    </message>
    <message>
        <source>Select users and groups you want to import or update.</source>
        <translation>Wählen Sie die Benutzer und Gruppen aus, die Sie importieren oder aktualisieren möchten.</translation>
    </message>
    <message>
        <source>Attribute</source>
        <translation>Attribut</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Wert</translation>
    </message>
    <message>
        <source>Search in Active Directory</source>
        <translation>Im Active Directory suchen</translation>
    </message>
    <message>
        <source>Specify search criteria to find users and groups.</source>
        <translation>Geben Sie Suchkriterien an, um Benutzer und Gruppen zu finden.</translation>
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
        <source>Search</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Leeren</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>Description:</source>
        <translation>Beschreibung:</translation>
    </message>
    <message>
        <source>Search results:</source>
        <translation>Suchergebnisse:</translation>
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
        <source>Users and groups not found in Active Directory</source>
        <translation>Im Active Directory nicht gefundene Benutzer und Gruppen</translation>
    </message>
    <message>
        <source>The following users or groups have not been found in the Active Directory. How would you like to proceed?</source>
        <translation>Die folgenden Benutzer oder Gruppen wurden im Active Directory nicht gefunden. Wie möchten Sie fortfahren?</translation>
    </message>
    <message>
        <source>Department</source>
        <translation>Abteilung</translation>
    </message>
    <message>
        <source>Action</source>
        <translation>Aktion</translation>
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
        <source>Click &quot;Synchronize&quot; to continue.</source>
        <translation>Klicken Sie auf &quot;Synchronisieren&quot;, um fortzufahren.</translation>
    </message>
    <message>
        <source>Synchronization results.</source>
        <translation>Ergebnisse der Synchronisierung.</translation>
    </message>
    <message>
        <source>Synchronization completed. Additionally, you can define settings for regular automatic synchronization with the Active Directory.</source>
        <translation>Die Synchronisierung ist abgeschlossen. Zusätzlich können Sie Einstellungen für eine regelmäßige automatische Synchronisierung mit dem Active Directory festlegen.</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Synchronizing needs the server or user administrator role on a server that is not a mirror. You can browse and search the directory.</source>
        <translation>Zum Synchronisieren ist die Rolle Server- oder Benutzeradministrator auf einem Server nötig, der kein Spiegel ist. Sie können das Verzeichnis durchsuchen und darin suchen.</translation>
    </message>
    <message>
        <source>Sign In</source>
        <translation>Anmelden</translation>
    </message>
    <message>
        <source>Synchronize</source>
        <translation>Synchronisieren</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Error accessing Active Directory.</source>
        <translation>Fehler beim Zugriff auf das Active Directory.</translation>
    </message>
    <message>
        <source>Error reading Active Directory.</source>
        <translation>Fehler beim Lesen des Active Directory.</translation>
    </message>
    <message>
        <source>Check All</source>
        <translation>Alle markieren</translation>
    </message>
    <message>
        <source>Uncheck All</source>
        <translation>Alle Markierungen aufheben</translation>
    </message>
    <message>
        <source>Invert selection</source>
        <translation>Auswahl umkehren</translation>
    </message>
    <message>
        <source>Querying Active Directory...</source>
        <translation>Active Directory wird abgefragt...</translation>
    </message>
    <message>
        <source>Enumerating AD objects...</source>
        <translation>AD-Objekte werden aufgelistet...</translation>
    </message>
    <message>
        <source>Importing users and groups...</source>
        <translation>Benutzer und Gruppen werden importiert...</translation>
    </message>
    <message>
        <source>Filter</source>
        <translation>Filter</translation>
    </message>
    <message>
        <source>Next &gt;</source>
        <translation>Weiter &gt;</translation>
    </message>
    <message>
        <source>Converting AD objects into the new format...</source>
        <translation>AD-Objekte werden in das neue Format umgewandelt...</translation>
    </message>
    <message>
        <source>No such object</source>
        <translation>Kein solches Objekt</translation>
    </message>
</context>
<context>
    <name>kx::TfrmImportAzure</name>
    <message>
        <source>Azure AD Synchronization</source>
        <translation>Azure-AD-Synchronisierung</translation>
    </message>
    <message>
        <source>Welcome to the Wizard for Azure AD Synchronization!</source>
        <translation>Willkommen beim Assistenten für die Azure-AD-Synchronisierung!</translation>
    </message>
    <message>
        <source>Select the tenant to sign in to, or sign in to a new one.</source>
        <translation>Wählen Sie den Mandanten, bei dem Sie sich anmelden möchten, oder melden Sie sich bei einem neuen an.</translation>
    </message>
    <message>
        <source>Tenant:</source>
        <translation>Mandant:</translation>
    </message>
    <message>
        <source>&amp;New...</source>
        <translation>&amp;Neu...</translation>
    </message>
    <message>
        <source>Check deleted objects</source>
        <translation>Gelöschte Objekte prüfen</translation>
    </message>
    <message>
        <source>Search in Azure AD</source>
        <translation>In Azure AD suchen</translation>
    </message>
    <message>
        <source>Search for users and security groups, and tick the ones to import.</source>
        <translation>Suchen Sie nach Benutzern und Sicherheitsgruppen, und markieren Sie die zu importierenden.</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Name:</translation>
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
        <source>Search</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Leeren</translation>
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
        <source>Object Id</source>
        <translation>Objekt-ID</translation>
    </message>
    <message>
        <source>UPN</source>
        <translation>UPN</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Check All</source>
        <translation>Alle markieren</translation>
    </message>
    <message>
        <source>Uncheck All</source>
        <translation>Alle Markierungen aufheben</translation>
    </message>
    <message>
        <source>Invert selection</source>
        <translation>Auswahl umkehren</translation>
    </message>
    <message>
        <source>Users and groups not found in Azure AD</source>
        <translation>In Azure AD nicht gefundene Benutzer und Gruppen</translation>
    </message>
    <message>
        <source>The following users or groups have been deleted in Azure AD. How would you like to proceed?</source>
        <translation>Die folgenden Benutzer oder Gruppen wurden in Azure AD gelöscht. Wie möchten Sie fortfahren?</translation>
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
        <source>Action</source>
        <translation>Aktion</translation>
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
        <source>Synchronization results.</source>
        <translation>Ergebnisse der Synchronisierung.</translation>
    </message>
    <message>
        <source>The users and groups handled:</source>
        <translation>Die bearbeiteten Benutzer und Gruppen:</translation>
    </message>
    <message>
        <source>Synchronize</source>
        <translation>Synchronisieren</translation>
    </message>
    <message>
        <source>Next &gt;</source>
        <translation>Weiter &gt;</translation>
    </message>
    <message>
        <source>Sign In</source>
        <translation>Anmelden</translation>
    </message>
    <message>
        <source>Querying Azure AD. Please wait...</source>
        <translation>Azure AD wird abgefragt. Bitte warten...</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>Querying Azure AD...</source>
        <translation>Azure AD wird abgefragt...</translation>
    </message>
    <message>
        <source>Security Group</source>
        <translation>Sicherheitsgruppe</translation>
    </message>
    <message>
        <source>Importing users...</source>
        <translation>Benutzer werden importiert...</translation>
    </message>
    <message>
        <source>Importing groups...</source>
        <translation>Gruppen werden importiert...</translation>
    </message>
</context>
</TS>
