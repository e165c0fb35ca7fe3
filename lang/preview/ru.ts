<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>PreviewWindowBase</name>
    <message>
        <source>Server has disabled this feature!</source>
        <translation>Приёмник отключил эту функцию!</translation>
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
        <translation>Загрузка...</translation>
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
        <translation>Загрузка рабочего стола...</translation>
    </message>
</context>
</TS>
