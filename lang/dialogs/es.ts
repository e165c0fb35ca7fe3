<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
<context>
    <name>DialogInstallDriver</name>
    <message>
        <source>Dialog</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>Vimbly</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>install_driver</source>
        <translation>La primera vez que se ejecuta Nortavia hay que instalar el controlador; de lo contrario, no se podrá usar la pantalla extendida virtual.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Install</source>
        <translation>Instalar</translation>
    </message>
</context>
</TS>
