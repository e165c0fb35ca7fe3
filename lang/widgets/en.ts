<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>IPCtrl</name>
    <message>
        <source>Frame</source>
        <translation>IP address</translation>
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
        <translation>Loading...</translation>
    </message>
</context>
</TS>
