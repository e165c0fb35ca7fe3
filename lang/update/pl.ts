<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pl_PL">
<context>
    <name>UpdateMessageDialog</name>
    <message>
        <source>updateTip</source>
        <translation>Uwaga</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>Aktualizuj</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Anuluj</translation>
    </message>
    <message>
        <source>Ignore</source>
        <translation>Pomiń</translation>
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
        <translation>Anuluj</translation>
    </message>
    <message>
        <source>Updating</source>
        <translation>Pobieranie</translation>
    </message>
    <message>
        <source>CheckingFile</source>
        <translation>Sprawdzanie pliku</translation>
    </message>
    <message>
        <source>CheckingFileFailed</source>
        <translation>Sprawdzanie pliku nie powiodło się!</translation>
    </message>
    <message>
        <source>DownloadError</source>
        <translation>Błąd pobierania!</translation>
    </message>
    <message>
        <source>DownloadNoSpace</source>
        <translation>Za mało miejsca na dysku do pobrania!</translation>
    </message>
    <message>
        <source>%L1 Bytes</source>
        <translation>%L1 B</translation>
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
        <translation>Aktualizacje nie są skonfigurowane.</translation>
    </message>
</context>
</TS>
