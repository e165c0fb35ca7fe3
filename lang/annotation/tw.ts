<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
<context>
    <name>AnnotationSave</name>
    <message>
        <source>VimblyBoard</source>
        <translation>Nortavia 白板</translation>
    </message>
    <message>
        <source>jpg File (*.jpg)</source>
        <translation>JPEG 圖片 (*.jpg)</translation>
    </message>
</context>
<context>
    <name>DrawPenStyleToolBar</name>
    <message>
        <source>str_opacity</source>
        <translation>不透明度</translation>
    </message>
</context>
</TS>
