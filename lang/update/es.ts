<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
<context>
    <name>UpdateMessageDialog</name>
    <message>
        <source>updateTip</source>
        <translation>Atención</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>Actualizar</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Ignore</source>
        <translation>Omitir</translation>
    </message>
</context>
<context>
    <name>UpdateProgressDialog</name>
    <message>
        <source>Dialog</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Updating</source>
        <translation>Descargando</translation>
    </message>
    <message>
        <source>CheckingFile</source>
        <translation>Comprobando el archivo</translation>
    </message>
    <message>
        <source>CheckingFileFailed</source>
        <translation>¡No se pudo comprobar el archivo!</translation>
    </message>
    <message>
        <source>DownloadError</source>
        <translation>¡Error de descarga!</translation>
    </message>
    <message>
        <source>DownloadNoSpace</source>
        <translation>¡Falta espacio en el disco para la descarga!</translation>
    </message>
    <message>
        <source>%L1 Bytes</source>
        <translation>%L1 bytes</translation>
    </message>
    <message>
        <source>%L1 KB</source>
        <translation>%L1 KB</translation>
    </message>
    <message>
        <source>%L1 MB</source>
        <translation>%L1 MB</translation>
    </message>
    <message>
        <source>%L1 GB</source>
        <translation>%L1 GB</translation>
    </message>
</context>
<context>
    <name>UpdateManager</name>
    <message>
        <source>Updates are not configured</source>
        <translation>Las actualizaciones no están configuradas.</translation>
    </message>
</context>
</TS>
