<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>PreviewWindowBase</name>
    <message>
        <source>Server has disabled this feature!</source>
        <translation>受信機がこの機能を無効にしています!</translation>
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
        <translation>読み込み中...</translation>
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
        <translation>デスクトップを読み込み中...</translation>
    </message>
</context>
</TS>
