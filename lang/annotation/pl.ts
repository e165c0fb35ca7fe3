<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pl_PL">
<context>
    <name>AnnotationSave</name>
    <message>
        <source>VimblyBoard</source>
        <translation>Tablica Nortavia</translation>
    </message>
    <message>
        <source>jpg File (*.jpg)</source>
        <translation>Obraz JPEG (*.jpg)</translation>
    </message>
</context>
<context>
    <name>DrawPenStyleToolBar</name>
    <message>
        <source>str_opacity</source>
        <translation>Krycie</translation>
    </message>
</context>
</TS>
