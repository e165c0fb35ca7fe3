<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>VimblyClientMain</name>
    <message>
        <source>Vimbly</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>Connect_to</source>
        <translation>接続先:</translation>
    </message>
    <message>
        <source>0.0.0.0</source>
        <translation>0.0.0.0</translation>
    </message>
    <message>
        <source>fullscreen</source>
        <translation>全画面</translation>
    </message>
    <message>
        <source>shortcut</source>
        <translation>ショートカット</translation>
    </message>
    <message>
        <source>dirsconnect</source>
        <translation>切断</translation>
    </message>
    <message>
        <source>connected</source>
        <translation>共有の準備ができました</translation>
    </message>
    <message>
        <source>share</source>
        <translation>画面を共有</translation>
    </message>
    <message>
        <source>tv_mirror</source>
        <translation>VU Rodave</translation>
    </message>
    <message>
        <source>source</source>
        <translation>ソース: </translation>
    </message>
    <message>
        <source>str_loading</source>
        <translation>接続中…</translation>
    </message>
    <message>
        <source>camera is disable</source>
        <translation>カメラが見つかりません</translation>
    </message>
    <message>
        <source>stop cast (%1)</source>
        <translation>共有を停止 (%1)</translation>
    </message>
</context>
<context>
    <name>DevicesWidget</name>
    <message>
        <source>History</source>
        <translation>接続履歴</translation>
    </message>
    <message>
        <source>str_devices_list</source>
        <translation>デバイス一覧</translation>
    </message>
    <message>
        <source>Input cannot be empty!</source>
        <translation>入力してください！</translation>
    </message>
    <message>
        <source>str_input_ip_pincode</source>
        <translation>接続するには IP または PIN コードを入力</translation>
    </message>
</context>
<context>
    <name>DevieceNotFoundWidget</name>
    <message>
        <source>History</source>
        <translation>接続履歴</translation>
    </message>
    <message>
        <source>str_connect_same_net</source>
        <translation>受信機と同じネットワークに接続してください</translation>
    </message>
    <message>
        <source>Screening guide</source>
        <translation>キャストガイド</translation>
    </message>
    <message>
        <source>Input cannot be empty!</source>
        <translation>入力してください！</translation>
    </message>
    <message>
        <source>str_input_ip_pincode</source>
        <translation>接続するには IP または PIN コードを入力</translation>
    </message>
</context>
<context>
    <name>HistoryWidget</name>
    <message>
        <source>empty history</source>
        <translation>デバイスが見つかりません</translation>
    </message>
</context>
<context>
    <name>VimblyDeviceItemWidget</name>
    <message>
        <source>connect</source>
        <translation>接続</translation>
    </message>
</context>
</TS>
