<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
<context>
    <name>UpdateMessageDialog</name>
    <message>
        <source>updateTip</source>
        <translation>注意</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Ignore</source>
        <translation>略過</translation>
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
        <translation>取消</translation>
    </message>
    <message>
        <source>Updating</source>
        <translation>下載中</translation>
    </message>
    <message>
        <source>CheckingFile</source>
        <translation>正在檢查檔案</translation>
    </message>
    <message>
        <source>CheckingFileFailed</source>
        <translation>檔案檢查失敗!</translation>
    </message>
    <message>
        <source>DownloadError</source>
        <translation>下載錯誤!</translation>
    </message>
    <message>
        <source>DownloadNoSpace</source>
        <translation>磁碟剩餘空間不足，無法下載！</translation>
    </message>
    <message>
        <source>%L1 Bytes</source>
        <translation>%L1 位元組</translation>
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
        <translation>尚未設定更新。</translation>
    </message>
</context>
</TS>
