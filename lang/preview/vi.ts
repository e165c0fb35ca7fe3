<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="vi_VN">
<context>
    <name>PreviewWindowBase</name>
    <message>
        <source>Server has disabled this feature!</source>
        <translation>Thiết bị nhận đã tắt tính năng này!</translation>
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
        <translation>Đang tải...</translation>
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
        <translation>Đang tải màn hình...</translation>
    </message>
</context>
</TS>
