<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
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
