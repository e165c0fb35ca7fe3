<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>StartMirror</name>
    <message>
        <source>str_chose_window_hint</source>
        <translation>请选择应用窗口</translation>
    </message>
    <message>
        <source>str_screen_mirror</source>
        <translation>共享屏幕</translation>
    </message>
    <message>
        <source>str_expand_screen</source>
        <translation>扩展屏幕</translation>
    </message>
    <message>
        <source>str_return</source>
        <translation>返回</translation>
    </message>
    <message>
        <source>str_mirror_start</source>
        <translation>共享应用窗口</translation>
    </message>
    <message>
        <source>str_wayland_windows</source>
        <translation>此处无法选择 Wayland 程序的窗口，仅列出 X11 程序的窗口。</translation>
    </message>
</context>
</TS>
