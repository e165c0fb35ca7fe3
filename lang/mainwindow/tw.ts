<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
<context>
    <name>VimblyClientMain</name>
    <message>
        <source>Vimbly</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>Connect_to</source>
        <translation>已連線到:</translation>
    </message>
    <message>
        <source>0.0.0.0</source>
        <translation>0.0.0.0</translation>
    </message>
    <message>
        <source>fullscreen</source>
        <translation>全螢幕</translation>
    </message>
    <message>
        <source>shortcut</source>
        <translation>捷徑</translation>
    </message>
    <message>
        <source>dirsconnect</source>
        <translation>中斷連線</translation>
    </message>
    <message>
        <source>connected</source>
        <translation>準備分享</translation>
    </message>
    <message>
        <source>share</source>
        <translation>分享螢幕</translation>
    </message>
    <message>
        <source>tv_mirror</source>
        <translation>VU Rodave</translation>
    </message>
    <message>
        <source>source</source>
        <translation>來源：</translation>
    </message>
    <message>
        <source>str_loading</source>
        <translation>連線中…</translation>
    </message>
    <message>
        <source>camera is disable</source>
        <translation>找不到攝影機</translation>
    </message>
    <message>
        <source>stop cast (%1)</source>
        <translation>停止分享 (%1)</translation>
    </message>
</context>
<context>
    <name>DevicesWidget</name>
    <message>
        <source>History</source>
        <translation>裝置歷史記錄</translation>
    </message>
    <message>
        <source>str_devices_list</source>
        <translation>裝置清單</translation>
    </message>
    <message>
        <source>Input cannot be empty!</source>
        <translation>輸入不能為空！</translation>
    </message>
    <message>
        <source>str_input_ip_pincode</source>
        <translation>輸入 IP 或 PIN 碼以連線</translation>
    </message>
</context>
<context>
    <name>DevieceNotFoundWidget</name>
    <message>
        <source>History</source>
        <translation>裝置歷史記錄</translation>
    </message>
    <message>
        <source>str_connect_same_net</source>
        <translation>請確認與接收端連線至同一網路</translation>
    </message>
    <message>
        <source>Screening guide</source>
        <translation>投放指南</translation>
    </message>
    <message>
        <source>Input cannot be empty!</source>
        <translation>輸入不能為空！</translation>
    </message>
    <message>
        <source>str_input_ip_pincode</source>
        <translation>輸入 IP 或 PIN 碼以連線</translation>
    </message>
</context>
<context>
    <name>HistoryWidget</name>
    <message>
        <source>empty history</source>
        <translation>找不到裝置</translation>
    </message>
</context>
<context>
    <name>VimblyDeviceItemWidget</name>
    <message>
        <source>connect</source>
        <translation>連線</translation>
    </message>
</context>
</TS>
