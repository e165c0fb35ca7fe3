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
    <message>
        <source>Connectting</source>
        <translation>正在连接...</translation>
    </message>
    <message>
        <source>connect time out!!</source>
        <translation>连接超时!</translation>
    </message>
    <message>
        <source>Input limit reached.</source>
        <translation>已达到输入次数上限,请 1 分钟后再试。</translation>
    </message>
    <message>
        <source>current network is Ethernet</source>
        <translation>网络:&lt;以太网&gt;</translation>
    </message>
    <message>
        <source>current network %1</source>
        <translation>网络:%1</translation>
    </message>
    <message>
        <source>Add a shortcut to the desktop for %1</source>
        <translation>在桌面创建 %1 的快捷方式</translation>
    </message>
    <message>
        <source>network error</source>
        <translation>网络错误!请检查网络连接</translation>
    </message>
    <message>
        <source>Please stop VU Rodave first!</source>
        <translation>请先停止 VU Rodave!</translation>
    </message>
    <message>
        <source>quanxian</source>
        <translation>权限</translation>
    </message>
    <message>
        <source>Server has disabled this feature!</source>
        <translation>接收端已禁用此功能!</translation>
    </message>
    <message>
        <source>casting</source>
        <translation>共享中</translation>
    </message>
    <message>
        <source>pause cast (%1)</source>
        <translation>暂停共享 (%1)</translation>
    </message>
    <message>
        <source>str_help</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>device_name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>str_InviteCast</source>
        <translation>镜像邀请</translation>
    </message>
    <message>
        <source>shortCut</source>
        <translation>快捷键</translation>
    </message>
    <message>
        <source>str_virtual_sound</source>
        <translation>Raru Davuz</translation>
    </message>
    <message>
        <source>Encode</source>
        <translation>编码模式</translation>
    </message>
    <message>
        <source>GetLog</source>
        <translation>获取日志</translation>
    </message>
    <message>
        <source>about</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Auto Accept</source>
        <translation>自动接受</translation>
    </message>
    <message>
        <source>need Auth</source>
        <translation>通知我</translation>
    </message>
    <message>
        <source>software Encode</source>
        <translation>软件编码</translation>
    </message>
    <message>
        <source>hardware Encode</source>
        <translation>硬件编码</translation>
    </message>
    <message>
        <source>share screen</source>
        <translation>共享全屏</translation>
    </message>
    <message>
        <source>share appliction</source>
        <translation>共享应用窗口</translation>
    </message>
    <message>
        <source>share extend</source>
        <translation>共享扩展屏幕</translation>
    </message>
    <message>
        <source>open</source>
        <translation>打开</translation>
    </message>
    <message>
        <source>exit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>Nortavia</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>The current version is the latest version</source>
        <translation>当前已是最新版本</translation>
    </message>
    <message>
        <source>The current update is network error!</source>
        <translation>无法访问服务器！请检查网络后重试</translation>
    </message>
    <message>
        <source>create %1 shortcut success</source>
        <translation>已在桌面创建 %1 的快捷方式。</translation>
    </message>
    <message>
        <source>create shortcut fail</source>
        <translation>创建快捷方式失败！</translation>
    </message>
    <message>
        <source>resume cast (%1)</source>
        <translation>继续共享 (%1)</translation>
    </message>
    <message>
        <source>has stop mirror</source>
        <translation>已暂停</translation>
    </message>
    <message>
        <source>request cast</source>
        <translation>共享屏幕请求</translation>
    </message>
    <message>
        <source>request mirror</source>
        <translation>VU Rodave 请求</translation>
    </message>
    <message>
        <source>Waiting for cast permission...</source>
        <translation>等待许可…</translation>
    </message>
    <message>
        <source>cast result</source>
        <translation>请求结果</translation>
    </message>
    <message>
        <source>receive file</source>
        <translation>接收文件</translation>
    </message>
    <message>
        <source>No room for the file!</source>
        <translation>磁盘剩余空间不足，无法保存该文件！</translation>
    </message>
    <message>
        <source>Request is refused!</source>
        <translation>请求被拒绝!</translation>
    </message>
    <message>
        <source>Request timeout!</source>
        <translation>请求超时!</translation>
    </message>
    <message>
        <source>invite cast</source>
        <translation>共享屏幕邀请</translation>
    </message>
    <message>
        <source>%1,invite cast</source>
        <translation>%1 邀请您共享屏幕</translation>
    </message>
    <message>
        <source>restore</source>
        <translation>还原</translation>
    </message>
    <message>
        <source>openfile</source>
        <translation>推送文件</translation>
    </message>
    <message>
        <source>This desktop takes no mouse, keys or touches from the receiver.</source>
        <translation>此桌面不接受来自接收端的鼠标、按键或触控。</translation>
    </message>
    <message>
        <source>Screen record of the Receiver is occupied</source>
        <translation>接收端的编码资源已被占用,请重新启动 VU Rodave!</translation>
    </message>
    <message>
        <source>camera open fail</source>
        <translation>创建 VEZE 摄像头失败</translation>
    </message>
    <message>
        <source>The desktop did not let the screen be shared.</source>
        <translation>桌面不允许共享屏幕。</translation>
    </message>
    <message>
        <source>This desktop adds no extended screen: the whole screen is shared.</source>
        <translation>此桌面无法添加扩展屏幕：将共享整个屏幕。</translation>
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
