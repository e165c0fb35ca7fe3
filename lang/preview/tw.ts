<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
<context>
    <name>PreviewWindowBase</name>
    <message>
        <source>Server has disabled this feature!</source>
        <translation>接收端已停用此功能!</translation>
    </message>
</context>
<context>
    <name>desktop_preview</name>
    <message>
        <source>Quellin</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>正在載入...</translation>
    </message>
</context>
<context>
    <name>desktop_preview_v2</name>
    <message>
        <source>Vimbly</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>Loading desktop...</source>
        <translation>正在載入桌面...</translation>
    </message>
</context>
</TS>
