<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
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
        <translation>The first time run the Nortavia need to install the driver, otherwise the virtual expansion screen can't be used.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Install</source>
        <translation>Install</translation>
    </message>
</context>
</TS>
