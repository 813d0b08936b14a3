<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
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
</context>
<context>
    <name>kx::DirectoryQueries</name>
    <message>
        <source>Deleted objects could not be read: %1</source>
        <translation>Gelöschte Objekte konnten nicht gelesen werden: %1</translation>
    </message>
</context>
</TS>
