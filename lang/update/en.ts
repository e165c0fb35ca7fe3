<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>UpdateMessageDialog</name>
    <message>
        <source>updateTip</source>
        <translation>Attention</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Ignore</source>
        <translation>Ignore</translation>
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
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Updating</source>
        <translation>Downloading</translation>
    </message>
    <message>
        <source>CheckingFile</source>
        <translation>Checking file</translation>
    </message>
    <message>
        <source>CheckingFileFailed</source>
        <translation>Check file failed!</translation>
    </message>
    <message>
        <source>DownloadError</source>
        <translation>Download error!</translation>
    </message>
    <message>
        <source>DownloadNoSpace</source>
        <translation>Not enough free space on the disk for the download!</translation>
    </message>
    <message>
        <source>%L1 Bytes</source>
        <translation>%L1 Bytes</translation>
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
        <translation>Updates are not configured.</translation>
    </message>
</context>
</TS>
