<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>VimblyClientMain</name>
    <message>
        <source>Vimbly</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>Connect_to</source>
        <translation>Connected to:</translation>
    </message>
    <message>
        <source>0.0.0.0</source>
        <translation>0.0.0.0</translation>
    </message>
    <message>
        <source>fullscreen</source>
        <translation>Full screen</translation>
    </message>
    <message>
        <source>shortcut</source>
        <translation>Shortcut</translation>
    </message>
    <message>
        <source>dirsconnect</source>
        <translation>Disconnect</translation>
    </message>
    <message>
        <source>connected</source>
        <translation>Ready to share</translation>
    </message>
    <message>
        <source>share</source>
        <translation>Share Screen</translation>
    </message>
    <message>
        <source>tv_mirror</source>
        <translation>VU Rodave</translation>
    </message>
    <message>
        <source>source</source>
        <translation>Source: </translation>
    </message>
    <message>
        <source>str_loading</source>
        <translation>Connecting…</translation>
    </message>
    <message>
        <source>camera is disable</source>
        <translation>No camera found</translation>
    </message>
    <message>
        <source>stop cast (%1)</source>
        <translation>Stop Sharing(%1)</translation>
    </message>
</context>
<context>
    <name>DevicesWidget</name>
    <message>
        <source>History</source>
        <translation>History Device List</translation>
    </message>
    <message>
        <source>str_devices_list</source>
        <translation>Device List</translation>
    </message>
    <message>
        <source>Input cannot be empty!</source>
        <translation>Input cannot be empty!</translation>
    </message>
    <message>
        <source>str_input_ip_pincode</source>
        <translation>Enter IP or PIN code to connect</translation>
    </message>
</context>
<context>
    <name>DevieceNotFoundWidget</name>
    <message>
        <source>History</source>
        <translation>History Device List</translation>
    </message>
    <message>
        <source>str_connect_same_net</source>
        <translation>Make sure to connect to the same network as the receiver</translation>
    </message>
    <message>
        <source>Screening guide</source>
        <translation>Cast Guide</translation>
    </message>
    <message>
        <source>Input cannot be empty!</source>
        <translation>Input cannot be empty!</translation>
    </message>
    <message>
        <source>str_input_ip_pincode</source>
        <translation>Enter IP or PIN code to connect</translation>
    </message>
</context>
<context>
    <name>HistoryWidget</name>
    <message>
        <source>empty history</source>
        <translation>No device found</translation>
    </message>
</context>
<context>
    <name>VimblyDeviceItemWidget</name>
    <message>
        <source>connect</source>
        <translation>Connect</translation>
    </message>
</context>
</TS>
