<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
<context>
    <name>StartMirror</name>
    <message>
        <source>str_chose_window_hint</source>
        <translation>請選擇應用程式視窗</translation>
    </message>
    <message>
        <source>str_screen_mirror</source>
        <translation>分享螢幕</translation>
    </message>
    <message>
        <source>str_expand_screen</source>
        <translation>延伸螢幕</translation>
    </message>
    <message>
        <source>str_return</source>
        <translation>返回</translation>
    </message>
    <message>
        <source>str_mirror_start</source>
        <translation>分享應用程式視窗</translation>
    </message>
    <message>
        <source>str_wayland_windows</source>
        <translation>此處無法選擇 Wayland 程式的視窗，僅列出 X11 程式的視窗。</translation>
    </message>
</context>
</TS>
