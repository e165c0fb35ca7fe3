<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR">
<context>
    <name>ConnectServerHelper</name>
    <message>
        <source>unknow device</source>
        <translation>Dispositivo desconhecido</translation>
    </message>
</context>
</TS>
