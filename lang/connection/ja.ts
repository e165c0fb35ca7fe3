<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>ConnectServerHelper</name>
    <message>
        <source>unknow device</source>
        <translation>不明なデバイス</translation>
    </message>
</context>
</TS>
