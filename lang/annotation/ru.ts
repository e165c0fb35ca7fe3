<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>AnnotationSave</name>
    <message>
        <source>VimblyBoard</source>
        <translation>Доска Nortavia</translation>
    </message>
    <message>
        <source>jpg File (*.jpg)</source>
        <translation>Изображение JPEG (*.jpg)</translation>
    </message>
</context>
<context>
    <name>DrawPenStyleToolBar</name>
    <message>
        <source>str_opacity</source>
        <translation>Непрозрачность</translation>
    </message>
</context>
</TS>
