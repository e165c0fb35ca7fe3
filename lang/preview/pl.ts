<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pl_PL">
<context>
    <name>PreviewWindowBase</name>
    <message>
        <source>Server has disabled this feature!</source>
        <translation>Odbiornik wyłączył tę funkcję!</translation>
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
        <translation>Wczytywanie...</translation>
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
        <translation>Wczytywanie pulpitu...</translation>
    </message>
</context>
</TS>
