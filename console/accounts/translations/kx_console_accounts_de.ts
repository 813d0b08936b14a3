<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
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
