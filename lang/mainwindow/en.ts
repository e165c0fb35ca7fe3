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
    <message>
        <source>Connectting</source>
        <translation>Connecting...</translation>
    </message>
    <message>
        <source>connect time out!!</source>
        <translation>Connection timeout!</translation>
    </message>
    <message>
        <source>Input limit reached.</source>
        <translation>Input limit reached. Please try again after 1 minutes.</translation>
    </message>
    <message>
        <source>current network is Ethernet</source>
        <translation>Network: &lt;Ethernet&gt;</translation>
    </message>
    <message>
        <source>current network %1</source>
        <translation>Network: %1</translation>
    </message>
    <message>
        <source>Add a shortcut to the desktop for %1</source>
        <translation>Create a shortcut to the desktop for %1</translation>
    </message>
    <message>
        <source>network error</source>
        <translation>Network error! Please check the network connection</translation>
    </message>
    <message>
        <source>Please stop VU Rodave first!</source>
        <translation>Please stop VU Rodave first!</translation>
    </message>
    <message>
        <source>quanxian</source>
        <translation>Permission</translation>
    </message>
    <message>
        <source>Server has disabled this feature!</source>
        <translation>Receiver has disabled this feature!</translation>
    </message>
    <message>
        <source>casting</source>
        <translation>Sharing</translation>
    </message>
    <message>
        <source>pause cast (%1)</source>
        <translation>Pause Sharing(%1)</translation>
    </message>
    <message>
        <source>str_help</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>device_name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>str_InviteCast</source>
        <translation>Invitation for Mirroring</translation>
    </message>
    <message>
        <source>shortCut</source>
        <translation>Shortcut Keys</translation>
    </message>
    <message>
        <source>str_virtual_sound</source>
        <translation>Raru Davuz</translation>
    </message>
    <message>
        <source>Encode</source>
        <translation>Encoding Mode</translation>
    </message>
    <message>
        <source>GetLog</source>
        <translation>Get Logs</translation>
    </message>
    <message>
        <source>about</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Auto Accept</source>
        <translation>Auto-accept</translation>
    </message>
    <message>
        <source>need Auth</source>
        <translation>Notify me</translation>
    </message>
    <message>
        <source>software Encode</source>
        <translation>Soft-coding</translation>
    </message>
    <message>
        <source>hardware Encode</source>
        <translation>Hard-coding</translation>
    </message>
    <message>
        <source>share screen</source>
        <translation>Share full screen</translation>
    </message>
    <message>
        <source>share appliction</source>
        <translation>Share app window</translation>
    </message>
    <message>
        <source>share extend</source>
        <translation>Share extend screen</translation>
    </message>
    <message>
        <source>open</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>exit</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>Nortavia</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>The current version is the latest version</source>
        <translation>This is the latest version</translation>
    </message>
    <message>
        <source>The current update is network error!</source>
        <translation>Failed to access the server! Please check your network and try again</translation>
    </message>
    <message>
        <source>create %1 shortcut success</source>
        <translation>The shortcut for %1 was created successfully on your desktop.</translation>
    </message>
    <message>
        <source>create shortcut fail</source>
        <translation>Shortcut creation failed!</translation>
    </message>
    <message>
        <source>resume cast (%1)</source>
        <translation>Restore Sharing(%1)</translation>
    </message>
    <message>
        <source>has stop mirror</source>
        <translation>Paused</translation>
    </message>
    <message>
        <source>request cast</source>
        <translation>Request for sharing screen</translation>
    </message>
    <message>
        <source>request mirror</source>
        <translation>Request for VU Rodave</translation>
    </message>
    <message>
        <source>Waiting for cast permission...</source>
        <translation>Wait for permission…</translation>
    </message>
    <message>
        <source>cast result</source>
        <translation>Request result</translation>
    </message>
    <message>
        <source>receive file</source>
        <translation>Receive file</translation>
    </message>
    <message>
        <source>No room for the file!</source>
        <translation>Not enough free space on the disk for the file!</translation>
    </message>
    <message>
        <source>Request is refused!</source>
        <translation>Request is denied!</translation>
    </message>
    <message>
        <source>Request timeout!</source>
        <translation>Request timeout!</translation>
    </message>
    <message>
        <source>invite cast</source>
        <translation>Invitation for sharing screen</translation>
    </message>
    <message>
        <source>%1,invite cast</source>
        <translation>%1 is inviting you to share screen</translation>
    </message>
    <message>
        <source>restore</source>
        <translation>Restore</translation>
    </message>
    <message>
        <source>openfile</source>
        <translation>Push File</translation>
    </message>
    <message>
        <source>This desktop takes no mouse, keys or touches from the receiver.</source>
        <translation>This desktop takes no mouse, keys or touches from the receiver.</translation>
    </message>
    <message>
        <source>Screen record of the Receiver is occupied</source>
        <translation>Hard-coding resources of the receiver are occupied.  Please start VU Rodave again!</translation>
    </message>
    <message>
        <source>camera open fail</source>
        <translation>Failed to create VEZE camera</translation>
    </message>
    <message>
        <source>The desktop did not let the screen be shared.</source>
        <translation>The desktop did not let the screen be shared.</translation>
    </message>
    <message>
        <source>This desktop adds no extended screen: the whole screen is shared.</source>
        <translation>This desktop adds no extended screen: the whole screen is shared.</translation>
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
