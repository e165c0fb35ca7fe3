<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="id_ID">
<context>
    <name>UpdateMessageDialog</name>
    <message>
        <source>updateTip</source>
        <translation>Perhatian</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>Perbarui</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Batal</translation>
    </message>
    <message>
        <source>Ignore</source>
        <translation>Abaikan</translation>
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
        <translation>Batal</translation>
    </message>
    <message>
        <source>Updating</source>
        <translation>Mengunduh</translation>
    </message>
    <message>
        <source>CheckingFile</source>
        <translation>Memeriksa file</translation>
    </message>
    <message>
        <source>CheckingFileFailed</source>
        <translation>Pemeriksaan file gagal!</translation>
    </message>
    <message>
        <source>DownloadError</source>
        <translation>Kesalahan unduhan!</translation>
    </message>
    <message>
        <source>DownloadNoSpace</source>
        <translation>Ruang disk tidak cukup untuk unduhan!</translation>
    </message>
    <message>
        <source>%L1 Bytes</source>
        <translation>%L1 byte</translation>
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
        <translation>Pembaruan belum dikonfigurasi.</translation>
    </message>
</context>
</TS>
