<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR">
<context>
    <name>AnnotationSave</name>
    <message>
        <source>VimblyBoard</source>
        <translation>Quadro Nortavia</translation>
    </message>
    <message>
        <source>jpg File (*.jpg)</source>
        <translation>Imagem JPEG (*.jpg)</translation>
    </message>
</context>
<context>
    <name>DrawPenStyleToolBar</name>
    <message>
        <source>str_opacity</source>
        <translation>Opacidade</translation>
    </message>
</context>
</TS>
