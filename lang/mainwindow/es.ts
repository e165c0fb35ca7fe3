<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
<context>
    <name>VimblyClientMain</name>
    <message>
        <source>Vimbly</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>Connect_to</source>
        <translation>Conectado a:</translation>
    </message>
    <message>
        <source>0.0.0.0</source>
        <translation>0.0.0.0</translation>
    </message>
    <message>
        <source>fullscreen</source>
        <translation>Pantalla completa</translation>
    </message>
    <message>
        <source>shortcut</source>
        <translation>Acceso directo</translation>
    </message>
    <message>
        <source>dirsconnect</source>
        <translation>Desconectar</translation>
    </message>
    <message>
        <source>connected</source>
        <translation>Listo para compartir</translation>
    </message>
    <message>
        <source>share</source>
        <translation>Compartir pantalla</translation>
    </message>
    <message>
        <source>tv_mirror</source>
        <translation>VU Rodave</translation>
    </message>
    <message>
        <source>source</source>
        <translation>Fuente: </translation>
    </message>
    <message>
        <source>str_loading</source>
        <translation>Conectando…</translation>
    </message>
    <message>
        <source>camera is disable</source>
        <translation>No se encontró ninguna cámara</translation>
    </message>
    <message>
        <source>stop cast (%1)</source>
        <translation>Dejar de compartir (%1)</translation>
    </message>
</context>
<context>
    <name>DevicesWidget</name>
    <message>
        <source>History</source>
        <translation>Historial de dispositivos</translation>
    </message>
    <message>
        <source>str_devices_list</source>
        <translation>Lista de dispositivos</translation>
    </message>
    <message>
        <source>Input cannot be empty!</source>
        <translation>¡La entrada no puede estar vacía!</translation>
    </message>
    <message>
        <source>str_input_ip_pincode</source>
        <translation>Introduzca la IP o el código PIN para conectar</translation>
    </message>
</context>
<context>
    <name>DevieceNotFoundWidget</name>
    <message>
        <source>History</source>
        <translation>Historial de dispositivos</translation>
    </message>
    <message>
        <source>str_connect_same_net</source>
        <translation>Asegúrese de estar conectado a la misma red que el receptor</translation>
    </message>
    <message>
        <source>Screening guide</source>
        <translation>Guía de proyección</translation>
    </message>
    <message>
        <source>Input cannot be empty!</source>
        <translation>¡La entrada no puede estar vacía!</translation>
    </message>
    <message>
        <source>str_input_ip_pincode</source>
        <translation>Introduzca la IP o el código PIN para conectar</translation>
    </message>
</context>
<context>
    <name>HistoryWidget</name>
    <message>
        <source>empty history</source>
        <translation>No se encontró ningún dispositivo</translation>
    </message>
</context>
<context>
    <name>VimblyDeviceItemWidget</name>
    <message>
        <source>connect</source>
        <translation>Conectar</translation>
    </message>
</context>
</TS>
