<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="vi_VN">
<context>
    <name>AnnotationSave</name>
    <message>
        <source>VimblyBoard</source>
        <translation>Bảng Nortavia</translation>
    </message>
    <message>
        <source>jpg File (*.jpg)</source>
        <translation>Ảnh JPEG (*.jpg)</translation>
    </message>
</context>
<context>
    <name>DrawPenStyleToolBar</name>
    <message>
        <source>str_opacity</source>
        <translation>Độ mờ đục</translation>
    </message>
</context>
</TS>
