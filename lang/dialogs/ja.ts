<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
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
        <translation>Nortavia を初めて実行するときはドライバーのインストールが必要です。インストールしないと仮想拡張画面を使用できません。</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
    <message>
        <source>Install</source>
        <translation>インストール</translation>
    </message>
</context>
</TS>
