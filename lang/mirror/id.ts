<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="id_ID">
<context>
    <name>StartMirror</name>
    <message>
        <source>str_chose_window_hint</source>
        <translation>Silakan pilih jendela aplikasi</translation>
    </message>
    <message>
        <source>str_screen_mirror</source>
        <translation>Bagikan layar</translation>
    </message>
    <message>
        <source>str_expand_screen</source>
        <translation>Perluas layar</translation>
    </message>
    <message>
        <source>str_return</source>
        <translation>Kembali</translation>
    </message>
    <message>
        <source>str_mirror_start</source>
        <translation>Bagikan jendela aplikasi</translation>
    </message>
    <message>
        <source>str_wayland_windows</source>
        <translation>Jendela program Wayland tidak dapat dipilih di sini; hanya jendela program X11 yang ditampilkan.</translation>
    </message>
</context>
</TS>
