<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>kx::DirectoryQueries</name>
    <message>
        <source>Deleted objects could not be read: %1</source>
        <translation>Gelöschte Objekte konnten nicht gelesen werden: %1</translation>
    </message>
</context>
</TS>
