<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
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
