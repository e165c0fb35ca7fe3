<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
<context>
    <name>StartMirror</name>
    <message>
        <source>str_chose_window_hint</source>
        <translation>Seleccione una ventana de aplicación</translation>
    </message>
    <message>
        <source>str_screen_mirror</source>
        <translation>Compartir pantalla</translation>
    </message>
    <message>
        <source>str_expand_screen</source>
        <translation>Ampliar pantalla</translation>
    </message>
    <message>
        <source>str_return</source>
        <translation>Volver</translation>
    </message>
    <message>
        <source>str_mirror_start</source>
        <translation>Compartir ventana de aplicación</translation>
    </message>
    <message>
        <source>str_wayland_windows</source>
        <translation>Aquí no se pueden elegir ventanas de programas Wayland; solo se muestran las de programas X11.</translation>
    </message>
</context>
</TS>
