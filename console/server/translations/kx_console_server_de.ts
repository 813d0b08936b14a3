<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>kx::TfrmCertificateTools</name>
    <message>
        <source>Show password</source>
        <translation>Kennwort anzeigen</translation>
    </message>
    <message>
        <source>Hide password</source>
        <translation>Kennwort verbergen</translation>
    </message>
    <message>
        <source>Create Server Certificate</source>
        <translation>Serverzertifikat erstellen</translation>
    </message>
    <message>
        <source>Create a self-signed root certificate</source>
        <translation>Ein selbstsigniertes Stammzertifikat erstellen</translation>
    </message>
    <message>
        <source>Use an existing root certificate (recommended)</source>
        <translation>Ein vorhandenes Stammzertifikat verwenden (empfohlen)</translation>
    </message>
    <message>
        <source>Welcome to the Create Server Certificate Wizard.</source>
        <translation>Willkommen beim Assistenten zum Erstellen eines Serverzertifikats.</translation>
    </message>
    <message>
        <source>This wizard has the server create a TLS certificate for its connections, signed by a root certificate authority. The server keeps every key and certificate file in its own folders; client computers must trust the root certificate.

Choose the root certificate that signs the server certificate:</source>
        <translation>Dieser Assistent lässt den Server ein TLS-Zertifikat für seine Verbindungen erstellen, signiert von einer Stammzertifizierungsstelle. Der Server bewahrt alle Schlüssel- und Zertifikatdateien in seinen eigenen Ordnern auf; Client-Computer müssen dem Stammzertifikat vertrauen.

Wählen Sie das Stammzertifikat, das das Serverzertifikat signiert:</translation>
    </message>
    <message>
        <source>Common name:</source>
        <translation>Allgemeiner Name:</translation>
    </message>
    <message>
        <source>Organization:</source>
        <translation>Organisation:</translation>
    </message>
    <message>
        <source>Organizational unit:</source>
        <translation>Organisationseinheit:</translation>
    </message>
    <message>
        <source>City:</source>
        <translation>Ort:</translation>
    </message>
    <message>
        <source>Province:</source>
        <translation>Bundesland:</translation>
    </message>
    <message>
        <source>Country:</source>
        <translation>Land:</translation>
    </message>
    <message>
        <source>Valid (years):</source>
        <translation>Gültig (Jahre):</translation>
    </message>
    <message>
        <source>Email:</source>
        <translation>E-Mail:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Kennwort:</translation>
    </message>
    <message>
        <source>Root CA Certificate Properties</source>
        <translation>Eigenschaften des Stammzertifikats</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>Durchsuchen</translation>
    </message>
    <message>
        <source>Path to the public key file on the server:</source>
        <translation>Pfad der Datei mit dem öffentlichen Schlüssel auf dem Server:</translation>
    </message>
    <message>
        <source>Path to the private key file on the server:</source>
        <translation>Pfad der Datei mit dem privaten Schlüssel auf dem Server:</translation>
    </message>
    <message>
        <source>Select an existing root CA certificate</source>
        <translation>Ein vorhandenes Stammzertifikat auswählen</translation>
    </message>
    <message>
        <source>The files must be in the server&apos;s CA folder: a file name alone means a file there, and a full path must lead directly into that folder.</source>
        <translation>Die Dateien müssen im CA-Ordner des Servers liegen: Ein Dateiname allein bezeichnet eine Datei dort, und ein vollständiger Pfad muss direkt in diesen Ordner führen.</translation>
    </message>
    <message>
        <source>Server certificate properties</source>
        <translation>Eigenschaften des Serverzertifikats</translation>
    </message>
    <message>
        <source>Domain Names and IP Addresses</source>
        <translation>Domänennamen und IP-Adressen</translation>
    </message>
    <message>
        <source>Domain names:</source>
        <translation>Domänennamen:</translation>
    </message>
    <message>
        <source>Server addresses:</source>
        <translation>Serveradressen:</translation>
    </message>
    <message>
        <source>Install as the main server certificate</source>
        <translation>Als Hauptzertifikat des Servers installieren</translation>
    </message>
    <message>
        <source>Install as the REST server certificate</source>
        <translation>Als Zertifikat des REST-Servers installieren</translation>
    </message>
    <message>
        <source>Wizard completed</source>
        <translation>Assistent abgeschlossen</translation>
    </message>
    <message>
        <source>&amp;Next &gt;</source>
        <translation>&amp;Weiter &gt;</translation>
    </message>
    <message>
        <source>&amp;Generate</source>
        <translation>&amp;Erstellen</translation>
    </message>
    <message>
        <source>&amp;Finish</source>
        <translation>&amp;Fertig stellen</translation>
    </message>
    <message>
        <source>&lt; &amp;Back</source>
        <translation>&lt; &amp;Zurück</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Root certificate - public key (this certificate must be installed on client machines in the Trusted Root Certificates store):</source>
        <translation>Stammzertifikat - öffentlicher Schlüssel (dieses Zertifikat muss auf den Client-Computern im Speicher „Vertrauenswürdige Stammzertifizierungsstellen“ installiert werden):</translation>
    </message>
    <message>
        <source>Run this command as an administrator on the client computer:</source>
        <translation>Führen Sie diesen Befehl als Administrator auf dem Client-Computer aus:</translation>
    </message>
    <message>
        <source>Root certificate - private key (keep this file safe for updating expiring server certificates):</source>
        <translation>Stammzertifikat - privater Schlüssel (bewahren Sie diese Datei sicher auf, um ablaufende Serverzertifikate zu erneuern):</translation>
    </message>
    <message>
        <source>Root certificate password: </source>
        <translation>Kennwort des Stammzertifikats: </translation>
    </message>
    <message>
        <source>Server certificate - private key:</source>
        <translation>Serverzertifikat - privater Schlüssel:</translation>
    </message>
    <message>
        <source>Server certificate - public key:</source>
        <translation>Serverzertifikat - öffentlicher Schlüssel:</translation>
    </message>
    <message>
        <source>Password: </source>
        <translation>Kennwort: </translation>
    </message>
    <message>
        <source>Certificates</source>
        <translation>Zertifikate</translation>
    </message>
    <message>
        <source>Key files</source>
        <translation>Schlüsseldateien</translation>
    </message>
    <message>
        <source>All files</source>
        <translation>Alle Dateien</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
</context>
<context>
    <name>kx::TfrmMirrorSettings</name>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Adresse</translation>
    </message>
    <message>
        <source>Server mirroring</source>
        <translation>Serverspiegelung</translation>
    </message>
    <message>
        <source>No mirroring</source>
        <translation>Keine Spiegelung</translation>
    </message>
    <message>
        <source>Principal</source>
        <translation>Hauptserver</translation>
    </message>
    <message>
        <source>Mirror</source>
        <translation>Spiegelserver</translation>
    </message>
    <message>
        <source>Server role:</source>
        <translation>Serverrolle:</translation>
    </message>
    <message>
        <source>Server network addresses:</source>
        <translation>Netzwerkadressen der Server:</translation>
    </message>
    <message>
        <source>Principal:</source>
        <translation>Hauptserver:</translation>
    </message>
    <message>
        <source>Mirror:</source>
        <translation>Spiegelserver:</translation>
    </message>
    <message>
        <source>Status:</source>
        <translation>Status:</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
</context>
</TS>
