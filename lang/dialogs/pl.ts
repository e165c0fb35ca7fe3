<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pl_PL">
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
        <translation>Przy pierwszym uruchomieniu Nortavia musi zainstalować sterownik, w przeciwnym razie wirtualny ekran rozszerzony nie będzie dostępny.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Anuluj</translation>
    </message>
    <message>
        <source>Install</source>
        <translation>Zainstaluj</translation>
    </message>
</context>
</TS>
