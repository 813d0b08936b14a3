<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>InfoClass</name>
    <message>
        <source>Password</source>
        <translation>Kennwort</translation>
    </message>
    <message>
        <source>Credit Card</source>
        <translation>Kreditkarte</translation>
    </message>
    <message>
        <source>Software License</source>
        <translation>Softwarelizenz</translation>
    </message>
    <message>
        <source>Identity</source>
        <translation>Identität</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Banking</source>
        <translation>Bankdaten</translation>
    </message>
    <message>
        <source>Encrypted File</source>
        <translation>Verschlüsselte Datei</translation>
    </message>
    <message>
        <source>Document</source>
        <translation>Dokument</translation>
    </message>
    <message>
        <source>Remote Desktop Connection</source>
        <translation>Remotedesktopverbindung</translation>
    </message>
    <message>
        <source>Certificate</source>
        <translation>Zertifikat</translation>
    </message>
    <message>
        <source>Other</source>
        <translation>Sonstiges</translation>
    </message>
</context>
<context>
    <name>kx::TfrmOptions</name>
    <message>
        <source>Program Options</source>
        <translation>Programmoptionen</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Sprache</translation>
    </message>
    <message>
        <source>Application language:</source>
        <translation>Sprache der Anwendung:</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Verbindung</translation>
    </message>
    <message>
        <source>Use SSL/TLS connection to Kelvane Enterprise Server</source>
        <translation>SSL/TLS-Verbindung zum Kelvane Enterprise Server verwenden</translation>
    </message>
    <message>
        <source>Verify Server Certificate</source>
        <translation>Serverzertifikat prüfen</translation>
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
    <name>kx::TfrmProgress</name>
    <message>
        <source>Please wait...</source>
        <translation>Bitte warten...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>kx::Ui</name>
    <message>
        <source>Details</source>
        <translation>Details</translation>
    </message>
    <message>
        <source>No program to open the file was found. The file is:
%1</source>
        <translation>Es wurde kein Programm gefunden, das die Datei öffnen kann. Die Datei liegt hier:
%1</translation>
    </message>
    <message>
        <source>No web browser to open the page was found. Its address is:
%1</source>
        <translation>Es wurde kein Webbrowser gefunden, der die Seite öffnen kann. Ihre Adresse lautet:
%1</translation>
    </message>
</context>
</TS>
