<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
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
</TS>
