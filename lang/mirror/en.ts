<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>StartMirror</name>
    <message>
        <source>str_chose_window_hint</source>
        <translation>Please select an app window</translation>
    </message>
    <message>
        <source>str_screen_mirror</source>
        <translation>Share screen</translation>
    </message>
    <message>
        <source>str_expand_screen</source>
        <translation>Extend screen</translation>
    </message>
    <message>
        <source>str_return</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>str_mirror_start</source>
        <translation>Share app window</translation>
    </message>
    <message>
        <source>str_wayland_windows</source>
        <translation>Windows of Wayland programs cannot be picked here; only those of X11 programs are listed.</translation>
    </message>
</context>
</TS>
