<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>UpdateMessageDialog</name>
    <message>
        <source>updateTip</source>
        <translation>お知らせ</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
    <message>
        <source>Ignore</source>
        <translation>スキップ</translation>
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
        <translation>キャンセル</translation>
    </message>
    <message>
        <source>Updating</source>
        <translation>ダウンロード中</translation>
    </message>
    <message>
        <source>CheckingFile</source>
        <translation>ファイルを確認しています</translation>
    </message>
    <message>
        <source>CheckingFileFailed</source>
        <translation>ファイルの確認に失敗しました!</translation>
    </message>
    <message>
        <source>DownloadError</source>
        <translation>ダウンロードエラー!</translation>
    </message>
    <message>
        <source>DownloadNoSpace</source>
        <translation>ディスクの空き容量が足りません!</translation>
    </message>
    <message>
        <source>%L1 Bytes</source>
        <translation>%L1 バイト</translation>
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
        <translation>アップデートが設定されていません。</translation>
    </message>
</context>
</TS>
