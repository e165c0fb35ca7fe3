<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="id_ID">
<context>
    <name>AnnotationSave</name>
    <message>
        <source>VimblyBoard</source>
        <translation>Papan Nortavia</translation>
    </message>
    <message>
        <source>jpg File (*.jpg)</source>
        <translation>Gambar JPEG (*.jpg)</translation>
    </message>
</context>
<context>
    <name>DrawPenStyleToolBar</name>
    <message>
        <source>str_opacity</source>
        <translation>Opasitas</translation>
    </message>
</context>
</TS>
