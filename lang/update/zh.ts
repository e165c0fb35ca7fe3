<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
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
        <translation>忽略</translation>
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
        <translation>下载中</translation>
    </message>
    <message>
        <source>CheckingFile</source>
        <translation>正在检查文件</translation>
    </message>
    <message>
        <source>CheckingFileFailed</source>
        <translation>文件检查失败!</translation>
    </message>
    <message>
        <source>DownloadError</source>
        <translation>下载错误!</translation>
    </message>
    <message>
        <source>DownloadNoSpace</source>
        <translation>磁盘剩余空间不足，无法下载！</translation>
    </message>
    <message>
        <source>%L1 Bytes</source>
        <translation>%L1 字节</translation>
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
        <translation>尚未配置更新。</translation>
    </message>
</context>
</TS>
