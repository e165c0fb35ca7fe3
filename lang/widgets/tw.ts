<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
<context>
    <name>IPCtrl</name>
    <message>
        <source>Frame</source>
        <translation>IP 位址</translation>
    </message>
    <message>
        <source>.</source>
        <translation>.</translation>
    </message>
</context>
<context>
    <name>CircleLoadingProgressBar</name>
    <message>
        <source>str_loading</source>
        <translation>載入中...</translation>
    </message>
</context>
</TS>
