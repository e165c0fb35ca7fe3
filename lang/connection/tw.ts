<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
<context>
    <name>ConnectServerHelper</name>
    <message>
        <source>unknow device</source>
        <translation>未知裝置</translation>
    </message>
</context>
</TS>
