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
    <message>
        <source>Connectting</source>
        <translation>連線中...</translation>
    </message>
    <message>
        <source>connect time out!!</source>
        <translation>連線逾時!</translation>
    </message>
    <message>
        <source>Input limit reached.</source>
        <translation>已達輸入次數上限,請於 1 分鐘後再試。</translation>
    </message>
    <message>
        <source>current network is Ethernet</source>
        <translation>網路:&lt;乙太網路&gt;</translation>
    </message>
    <message>
        <source>current network %1</source>
        <translation>網路:%1</translation>
    </message>
    <message>
        <source>Add a shortcut to the desktop for %1</source>
        <translation>在桌面建立 %1 的捷徑</translation>
    </message>
    <message>
        <source>network error</source>
        <translation>網路錯誤!請檢查網路連線</translation>
    </message>
    <message>
        <source>Please stop VU Rodave first!</source>
        <translation>請先停止 VU Rodave!</translation>
    </message>
    <message>
        <source>quanxian</source>
        <translation>權限</translation>
    </message>
    <message>
        <source>Server has disabled this feature!</source>
        <translation>接收端已停用此功能!</translation>
    </message>
    <message>
        <source>casting</source>
        <translation>分享中</translation>
    </message>
    <message>
        <source>pause cast (%1)</source>
        <translation>暫停分享 (%1)</translation>
    </message>
    <message>
        <source>str_help</source>
        <translation>設定</translation>
    </message>
    <message>
        <source>device_name</source>
        <translation>名稱</translation>
    </message>
    <message>
        <source>str_InviteCast</source>
        <translation>鏡像邀請</translation>
    </message>
    <message>
        <source>shortCut</source>
        <translation>快速鍵</translation>
    </message>
    <message>
        <source>str_virtual_sound</source>
        <translation>Raru Davuz</translation>
    </message>
    <message>
        <source>Encode</source>
        <translation>編碼模式</translation>
    </message>
    <message>
        <source>GetLog</source>
        <translation>取得記錄</translation>
    </message>
    <message>
        <source>about</source>
        <translation>關於</translation>
    </message>
    <message>
        <source>Auto Accept</source>
        <translation>自動接受</translation>
    </message>
    <message>
        <source>need Auth</source>
        <translation>通知我</translation>
    </message>
    <message>
        <source>software Encode</source>
        <translation>軟體編碼</translation>
    </message>
    <message>
        <source>hardware Encode</source>
        <translation>硬體編碼</translation>
    </message>
    <message>
        <source>share screen</source>
        <translation>分享全螢幕</translation>
    </message>
    <message>
        <source>share appliction</source>
        <translation>分享應用程式視窗</translation>
    </message>
    <message>
        <source>share extend</source>
        <translation>分享延伸螢幕</translation>
    </message>
    <message>
        <source>open</source>
        <translation>開啟</translation>
    </message>
    <message>
        <source>exit</source>
        <translation>結束</translation>
    </message>
    <message>
        <source>Nortavia</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>The current version is the latest version</source>
        <translation>目前已是最新版本</translation>
    </message>
    <message>
        <source>The current update is network error!</source>
        <translation>無法連線到伺服器！請檢查網路後再試一次</translation>
    </message>
    <message>
        <source>create %1 shortcut success</source>
        <translation>已在桌面建立 %1 的捷徑。</translation>
    </message>
    <message>
        <source>create shortcut fail</source>
        <translation>建立捷徑失敗！</translation>
    </message>
    <message>
        <source>resume cast (%1)</source>
        <translation>繼續分享 (%1)</translation>
    </message>
    <message>
        <source>has stop mirror</source>
        <translation>已暫停</translation>
    </message>
    <message>
        <source>request cast</source>
        <translation>分享螢幕請求</translation>
    </message>
    <message>
        <source>request mirror</source>
        <translation>VU Rodave 請求</translation>
    </message>
    <message>
        <source>Waiting for cast permission...</source>
        <translation>等待許可…</translation>
    </message>
    <message>
        <source>cast result</source>
        <translation>請求結果</translation>
    </message>
    <message>
        <source>receive file</source>
        <translation>接收檔案</translation>
    </message>
    <message>
        <source>No room for the file!</source>
        <translation>磁碟剩餘空間不足，無法儲存該檔案！</translation>
    </message>
    <message>
        <source>Request is refused!</source>
        <translation>請求已被拒絕!</translation>
    </message>
    <message>
        <source>Request timeout!</source>
        <translation>請求逾時!</translation>
    </message>
    <message>
        <source>invite cast</source>
        <translation>分享螢幕邀請</translation>
    </message>
    <message>
        <source>%1,invite cast</source>
        <translation>%1 邀請您分享螢幕</translation>
    </message>
    <message>
        <source>restore</source>
        <translation>還原</translation>
    </message>
    <message>
        <source>openfile</source>
        <translation>推送檔案</translation>
    </message>
    <message>
        <source>This desktop takes no mouse, keys or touches from the receiver.</source>
        <translation>此桌面不接受來自接收端的滑鼠、按鍵或觸控。</translation>
    </message>
    <message>
        <source>Screen record of the Receiver is occupied</source>
        <translation>接收端的編碼資源已被佔用,請重新啟動 VU Rodave!</translation>
    </message>
    <message>
        <source>camera open fail</source>
        <translation>建立 VEZE 攝影機失敗</translation>
    </message>
    <message>
        <source>The desktop did not let the screen be shared.</source>
        <translation>桌面不允許分享螢幕。</translation>
    </message>
    <message>
        <source>This desktop adds no extended screen: the whole screen is shared.</source>
        <translation>此桌面無法新增延伸螢幕：將分享整個螢幕。</translation>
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
