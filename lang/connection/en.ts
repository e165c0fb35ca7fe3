<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>ConnectServerHelper</name>
    <message>
        <source>unknow device</source>
        <translation>Unknown device</translation>
    </message>
</context>
</TS>
