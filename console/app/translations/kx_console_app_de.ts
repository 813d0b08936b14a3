<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>kx::CertTrust</name>
    <message>
        <source>Invalid Server Certificate</source>
        <translation>Ungültiges Serverzertifikat</translation>
    </message>
    <message>
        <source>Cannot verify the peer certificate.</source>
        <translation>Das Zertifikat der Gegenstelle kann nicht überprüft werden.</translation>
    </message>
    <message>
        <source>Do you still want to connect to the Server?</source>
        <translation>Möchten Sie trotzdem eine Verbindung zum Server herstellen?</translation>
    </message>
    <message>
        <source>View Certificate</source>
        <translation>Zertifikat anzeigen</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Verbinden</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Trennen</translation>
    </message>
</context>
<context>
    <name>kx::CertificateViewer</name>
    <message>
        <source>Certificate</source>
        <translation>Zertifikat</translation>
    </message>
    <message>
        <source>Subject:</source>
        <translation>Antragsteller:</translation>
    </message>
    <message>
        <source>Issued by:</source>
        <translation>Ausgestellt von:</translation>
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
        <source>Alternative names:</source>
        <translation>Alternative Namen:</translation>
    </message>
    <message>
        <source>Serial number:</source>
        <translation>Seriennummer:</translation>
    </message>
    <message>
        <source>SHA-256 fingerprint:</source>
        <translation>SHA-256-Fingerabdruck:</translation>
    </message>
    <message>
        <source>Install certificate…</source>
        <translation>Zertifikat installieren…</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>The certificate is installed. Connections to a server with this certificate are trusted from now on.</source>
        <translation>Das Zertifikat ist installiert. Verbindungen zu einem Server mit diesem Zertifikat gelten ab jetzt als vertrauenswürdig.</translation>
    </message>
</context>
<context>
    <name>kx::MainForm</name>
    <message>
        <source>Kelvane Server Manager 16</source>
        <translation>Kelvane Server Manager 16</translation>
    </message>
    <message>
        <source>Kelvane Server Manager</source>
        <translation>Kelvane Server Manager</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Verbinden</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Trennen</translation>
    </message>
    <message>
        <source>Server settings</source>
        <translation>Servereinstellungen</translation>
    </message>
    <message>
        <source>Server policies</source>
        <translation>Serverrichtlinien</translation>
    </message>
    <message>
        <source>Client security policies</source>
        <translation>Sicherheitsrichtlinien der Clients</translation>
    </message>
    <message>
        <source>Server mirroring</source>
        <translation>Serverspiegelung</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Anhalten</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Fortsetzen</translation>
    </message>
    <message>
        <source>Restart</source>
        <translation>Neu starten</translation>
    </message>
    <message>
        <source>Program options</source>
        <translation>Programmoptionen</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>System log</source>
        <translation>Systemprotokoll</translation>
    </message>
    <message>
        <source>Active Directory synchronization</source>
        <translation>Active-Directory-Synchronisierung</translation>
    </message>
    <message>
        <source>Azure AD Synchronization</source>
        <translation>Azure-AD-Synchronisierung</translation>
    </message>
    <message>
        <source>Databases report</source>
        <translation>Bericht der Datenbanken</translation>
    </message>
    <message>
        <source>Users report</source>
        <translation>Bericht der Benutzer</translation>
    </message>
    <message>
        <source>Create server certificate</source>
        <translation>Serverzertifikat erstellen</translation>
    </message>
    <message>
        <source>Help topics</source>
        <translation>Hilfethemen</translation>
    </message>
    <message>
        <source>Technical support</source>
        <translation>Technischer Support</translation>
    </message>
    <message>
        <source>Home page</source>
        <translation>Homepage</translation>
    </message>
    <message>
        <source>Search for updates</source>
        <translation>Nach Updates suchen</translation>
    </message>
    <message>
        <source>About Kelvane Enterprise Server</source>
        <translation>Über Kelvane Enterprise Server</translation>
    </message>
    <message>
        <source>Manage</source>
        <translation>Verwalten</translation>
    </message>
    <message>
        <source>Tools</source>
        <translation>Werkzeuge</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>Log Out</source>
        <translation>Abmelden</translation>
    </message>
    <message>
        <source>Log In</source>
        <translation>Anmelden</translation>
    </message>
    <message>
        <source>Databases</source>
        <translation>Datenbanken</translation>
    </message>
    <message>
        <source>Permissions</source>
        <translation>Berechtigungen</translation>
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
        <source>Notifications</source>
        <translation>Benachrichtigungen</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>Protokoll</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
</context>
<context>
    <name>kx::TfrmAbout</name>
    <message>
        <source>About the program</source>
        <translation>Über das Programm</translation>
    </message>
    <message>
        <source>Server Manager Version: %1</source>
        <translation>Server-Manager-Version: %1</translation>
    </message>
    <message>
        <source>Server Version: %1</source>
        <translation>Server-Version: %1</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>kx::TfrmDashboard</name>
    <message>
        <source>LOG IN TO SERVER</source>
        <translation>AM SERVER ANMELDEN</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Adresse</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Benutzername</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>Use SSL/TLS</source>
        <translation>SSL/TLS verwenden</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>LOG IN</source>
        <translation>ANMELDEN</translation>
    </message>
    <message>
        <source>Key</source>
        <translation>Schlüssel</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Wert</translation>
    </message>
    <message>
        <source>First start: log in as &quot;admin&quot; with the initial password &quot;%1&quot; of the deployment settings (InitialAdminPassword in deployment.ini), then set a new strong password at once.</source>
        <translation>Erster Start: Melden Sie sich als „admin“ mit dem Anfangspasswort „%1“ der Installationseinstellungen an (InitialAdminPassword in deployment.ini) und legen Sie sofort ein neues, starkes Passwort fest.</translation>
    </message>
    <message>
        <source>First start: log in as &quot;admin&quot; with the initial password set as InitialAdminPassword in the deployment.ini of the server&apos;s home folder, then set a new strong password at once.</source>
        <translation>Erster Start: Melden Sie sich als „admin“ mit dem Anfangspasswort an, das InitialAdminPassword in der deployment.ini im Stammordner des Servers festlegt, und legen Sie sofort ein neues, starkes Passwort fest.</translation>
    </message>
    <message>
        <source>Warnings</source>
        <translation>Warnungen</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Informationen</translation>
    </message>
    <message>
        <source>Status:</source>
        <translation>Status:</translation>
    </message>
    <message>
        <source>Server is paused</source>
        <translation>Server ist angehalten</translation>
    </message>
    <message>
        <source>Server is running</source>
        <translation>Server läuft</translation>
    </message>
    <message>
        <source>Server address:</source>
        <translation>Serveradresse:</translation>
    </message>
    <message>
        <source>Server port:</source>
        <translation>Serverport:</translation>
    </message>
    <message>
        <source>Running since:</source>
        <translation>Läuft seit:</translation>
    </message>
    <message>
        <source>Server version:</source>
        <translation>Serverversion:</translation>
    </message>
    <message>
        <source>Updates available:</source>
        <translation>Updates verfügbar:</translation>
    </message>
    <message>
        <source>Registered users:</source>
        <translation>Registrierte Benutzer:</translation>
    </message>
    <message>
        <source>Connected users:</source>
        <translation>Verbundene Benutzer:</translation>
    </message>
    <message>
        <source>Installed databases:</source>
        <translation>Installierte Datenbanken:</translation>
    </message>
    <message>
        <source>Mirroring:</source>
        <translation>Spiegelung:</translation>
    </message>
    <message>
        <source>Log In</source>
        <translation>Anmelden</translation>
    </message>
    <message>
        <source>No active server connection.</source>
        <translation>Keine aktive Serververbindung.</translation>
    </message>
    <message>
        <source>Kelvane Enterprise Server</source>
        <translation>Kelvane Enterprise Server</translation>
    </message>
    <message>
        <source>Signed in as %1</source>
        <translation>Angemeldet als %1</translation>
    </message>
</context>
<context>
    <name>kx::UpdateChecker</name>
    <message>
        <source>Not an https address: %1</source>
        <translation>Keine https-Adresse: %1</translation>
    </message>
    <message>
        <source>HTTP Error: %1 (%2)</source>
        <translation>HTTP-Fehler: %1 (%2)</translation>
    </message>
    <message>
        <source>Could not get update information.</source>
        <translation>Die Update-Informationen konnten nicht abgerufen werden.</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Software is up to date</source>
        <translation>Die Software ist auf dem neuesten Stand</translation>
    </message>
    <message>
        <source>Version %1 of the Enterprise Server is available.</source>
        <translation>Version %1 des Enterprise Servers ist verfügbar.</translation>
    </message>
    <message>
        <source>We need your help:</source>
        <translation>Wir brauchen Ihre Hilfe:</translation>
    </message>
    <message>
        <source>Please take 5 minutes to complete our survey.</source>
        <translation>Bitte nehmen Sie sich 5 Minuten Zeit für unsere Umfrage.</translation>
    </message>
    <message>
        <source>Take survey</source>
        <translation>An der Umfrage teilnehmen</translation>
    </message>
    <message>
        <source>Remind me later</source>
        <translation>Später erinnern</translation>
    </message>
    <message>
        <source>Do not ask again</source>
        <translation>Nicht mehr fragen</translation>
    </message>
</context>
</TS>
