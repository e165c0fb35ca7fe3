<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>StartMirror</name>
    <message>
        <source>str_chose_window_hint</source>
        <translation>Выберите окно приложения</translation>
    </message>
    <message>
        <source>str_screen_mirror</source>
        <translation>Показать экран</translation>
    </message>
    <message>
        <source>str_expand_screen</source>
        <translation>Расширить экран</translation>
    </message>
    <message>
        <source>str_return</source>
        <translation>Назад</translation>
    </message>
    <message>
        <source>str_mirror_start</source>
        <translation>Показать окно приложения</translation>
    </message>
    <message>
        <source>str_wayland_windows</source>
        <translation>Окна программ Wayland здесь выбрать нельзя; показаны только окна программ X11.</translation>
    </message>
</context>
</TS>
