<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>kx::TfrmCertificateTools</name>
    <message>
        <source>Show password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create Server Certificate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create a self-signed root certificate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use an existing root certificate (recommended)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Welcome to the Create Server Certificate Wizard.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This wizard has the server create a TLS certificate for its connections, signed by a root certificate authority. The server keeps every key and certificate file in its own folders; client computers must trust the root certificate.

Choose the root certificate that signs the server certificate:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Common name:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Organization:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Organizational unit:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>City:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Province:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Country:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Valid (years):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Email:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Root CA Certificate Properties</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Browse</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Path to the public key file on the server:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Path to the private key file on the server:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select an existing root CA certificate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The files must be in the server&apos;s CA folder: a file name alone means a file there, and a full path must lead directly into that folder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server certificate properties</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Domain Names and IP Addresses</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Domain names:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server addresses:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Install as the main server certificate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Install as the REST server certificate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wizard completed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Next &gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Generate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Finish</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt; &amp;Back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Root certificate - public key (this certificate must be installed on client machines in the Trusted Root Certificates store):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Run this command as an administrator on the client computer:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Root certificate - private key (keep this file safe for updating expiring server certificates):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Root certificate password: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server certificate - private key:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server certificate - public key:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Certificates</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Key files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kx::TfrmMirrorSettings</name>
    <message>
        <source>Port</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server mirroring</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No mirroring</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Principal</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mirror</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server role:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server network addresses:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Principal:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mirror:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Status:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>General</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
