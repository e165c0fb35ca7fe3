<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>VimblyClientMain</name>
    <message>
        <source>Vimbly</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>Connect_to</source>
        <translation>已连接到:</translation>
    </message>
    <message>
        <source>0.0.0.0</source>
        <translation>0.0.0.0</translation>
    </message>
    <message>
        <source>fullscreen</source>
        <translation>全屏</translation>
    </message>
    <message>
        <source>shortcut</source>
        <translation>快捷方式</translation>
    </message>
    <message>
        <source>dirsconnect</source>
        <translation>断开连接</translation>
    </message>
    <message>
        <source>connected</source>
        <translation>准备共享</translation>
    </message>
    <message>
        <source>share</source>
        <translation>共享屏幕</translation>
    </message>
    <message>
        <source>tv_mirror</source>
        <translation>VU Rodave</translation>
    </message>
    <message>
        <source>source</source>
        <translation>来源：</translation>
    </message>
    <message>
        <source>str_loading</source>
        <translation>正在连接…</translation>
    </message>
    <message>
        <source>camera is disable</source>
        <translation>未找到摄像头</translation>
    </message>
    <message>
        <source>stop cast (%1)</source>
        <translation>停止共享 (%1)</translation>
    </message>
</context>
<context>
    <name>DevicesWidget</name>
    <message>
        <source>History</source>
        <translation>设备历史记录</translation>
    </message>
    <message>
        <source>str_devices_list</source>
        <translation>设备列表</translation>
    </message>
    <message>
        <source>Input cannot be empty!</source>
        <translation>输入不能为空！</translation>
    </message>
    <message>
        <source>str_input_ip_pincode</source>
        <translation>输入 IP 或 PIN 码进行连接</translation>
    </message>
</context>
<context>
    <name>DevieceNotFoundWidget</name>
    <message>
        <source>History</source>
        <translation>设备历史记录</translation>
    </message>
    <message>
        <source>str_connect_same_net</source>
        <translation>请确保与接收端连接同一网络</translation>
    </message>
    <message>
        <source>Screening guide</source>
        <translation>投屏指南</translation>
    </message>
    <message>
        <source>Input cannot be empty!</source>
        <translation>输入不能为空！</translation>
    </message>
    <message>
        <source>str_input_ip_pincode</source>
        <translation>输入 IP 或 PIN 码进行连接</translation>
    </message>
</context>
<context>
    <name>HistoryWidget</name>
    <message>
        <source>empty history</source>
        <translation>未找到设备</translation>
    </message>
</context>
<context>
    <name>VimblyDeviceItemWidget</name>
    <message>
        <source>connect</source>
        <translation>连接</translation>
    </message>
</context>
</TS>
