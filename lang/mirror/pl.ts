<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pl_PL">
<context>
    <name>StartMirror</name>
    <message>
        <source>str_chose_window_hint</source>
        <translation>Wybierz okno aplikacji</translation>
    </message>
    <message>
        <source>str_screen_mirror</source>
        <translation>Udostępnij ekran</translation>
    </message>
    <message>
        <source>str_expand_screen</source>
        <translation>Rozszerz ekran</translation>
    </message>
    <message>
        <source>str_return</source>
        <translation>Wstecz</translation>
    </message>
    <message>
        <source>str_mirror_start</source>
        <translation>Udostępnij okno aplikacji</translation>
    </message>
    <message>
        <source>str_wayland_windows</source>
        <translation>Nie można tu wybrać okien programów Wayland; widoczne są tylko okna programów X11.</translation>
    </message>
</context>
</TS>
