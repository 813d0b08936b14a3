<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>kx::ConsoleState</name>
    <message>
        <source>Not available</source>
        <translation>Nicht verfügbar</translation>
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
</context>
</TS>
