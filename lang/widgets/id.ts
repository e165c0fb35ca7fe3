<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="id_ID">
<context>
    <name>IPCtrl</name>
    <message>
        <source>Frame</source>
        <translation>Alamat IP</translation>
    </message>
    <message>
        <source>.</source>
        <translation>.</translation>
    </message>
</context>
<context>
    <name>CircleLoadingProgressBar</name>
    <message>
        <source>str_loading</source>
        <translation>Memuat...</translation>
    </message>
</context>
</TS>
