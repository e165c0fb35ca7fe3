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
    <message>
        <source>Connectting</source>
        <translation>接続中...</translation>
    </message>
    <message>
        <source>connect time out!!</source>
        <translation>接続がタイムアウトしました!</translation>
    </message>
    <message>
        <source>Input limit reached.</source>
        <translation>入力回数の上限に達しました。1 分後にもう一度お試しください。</translation>
    </message>
    <message>
        <source>current network is Ethernet</source>
        <translation>ネットワーク: &lt;イーサネット&gt;</translation>
    </message>
    <message>
        <source>current network %1</source>
        <translation>ネットワーク: %1</translation>
    </message>
    <message>
        <source>Add a shortcut to the desktop for %1</source>
        <translation>%1 のショートカットをデスクトップに作成</translation>
    </message>
    <message>
        <source>network error</source>
        <translation>ネットワークエラー! ネットワーク接続を確認してください</translation>
    </message>
    <message>
        <source>Please stop VU Rodave first!</source>
        <translation>先に VU Rodave を停止してください!</translation>
    </message>
    <message>
        <source>quanxian</source>
        <translation>権限</translation>
    </message>
    <message>
        <source>Server has disabled this feature!</source>
        <translation>受信機がこの機能を無効にしています!</translation>
    </message>
    <message>
        <source>casting</source>
        <translation>共有中</translation>
    </message>
    <message>
        <source>pause cast (%1)</source>
        <translation>共有を一時停止 (%1)</translation>
    </message>
    <message>
        <source>str_help</source>
        <translation>設定</translation>
    </message>
    <message>
        <source>device_name</source>
        <translation>名前</translation>
    </message>
    <message>
        <source>str_InviteCast</source>
        <translation>ミラーリングの招待</translation>
    </message>
    <message>
        <source>shortCut</source>
        <translation>ショートカットキー</translation>
    </message>
    <message>
        <source>str_virtual_sound</source>
        <translation>Raru Davuz</translation>
    </message>
    <message>
        <source>Encode</source>
        <translation>エンコード方式</translation>
    </message>
    <message>
        <source>GetLog</source>
        <translation>ログを取得</translation>
    </message>
    <message>
        <source>about</source>
        <translation>バージョン情報</translation>
    </message>
    <message>
        <source>Auto Accept</source>
        <translation>自動で承諾</translation>
    </message>
    <message>
        <source>need Auth</source>
        <translation>通知する</translation>
    </message>
    <message>
        <source>software Encode</source>
        <translation>ソフトウェアエンコード</translation>
    </message>
    <message>
        <source>hardware Encode</source>
        <translation>ハードウェアエンコード</translation>
    </message>
    <message>
        <source>share screen</source>
        <translation>全画面を共有</translation>
    </message>
    <message>
        <source>share appliction</source>
        <translation>アプリのウィンドウを共有</translation>
    </message>
    <message>
        <source>share extend</source>
        <translation>拡張画面を共有</translation>
    </message>
    <message>
        <source>open</source>
        <translation>開く</translation>
    </message>
    <message>
        <source>exit</source>
        <translation>終了</translation>
    </message>
    <message>
        <source>Nortavia</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>The current version is the latest version</source>
        <translation>最新バージョンです</translation>
    </message>
    <message>
        <source>The current update is network error!</source>
        <translation>サーバーにアクセスできません。ネットワークを確認してもう一度お試しください</translation>
    </message>
    <message>
        <source>create %1 shortcut success</source>
        <translation>%1 のショートカットをデスクトップに作成しました。</translation>
    </message>
    <message>
        <source>create shortcut fail</source>
        <translation>ショートカットを作成できませんでした</translation>
    </message>
    <message>
        <source>resume cast (%1)</source>
        <translation>共有を再開 (%1)</translation>
    </message>
    <message>
        <source>has stop mirror</source>
        <translation>一時停止中</translation>
    </message>
    <message>
        <source>request cast</source>
        <translation>画面共有のリクエスト</translation>
    </message>
    <message>
        <source>request mirror</source>
        <translation>VU Rodave のリクエスト</translation>
    </message>
    <message>
        <source>Waiting for cast permission...</source>
        <translation>許可を待っています…</translation>
    </message>
    <message>
        <source>cast result</source>
        <translation>リクエストの結果</translation>
    </message>
    <message>
        <source>receive file</source>
        <translation>ファイルの受信</translation>
    </message>
    <message>
        <source>No room for the file!</source>
        <translation>ディスクの空き容量が足りないため、ファイルを保存できません!</translation>
    </message>
    <message>
        <source>Request is refused!</source>
        <translation>リクエストが拒否されました!</translation>
    </message>
    <message>
        <source>Request timeout!</source>
        <translation>リクエストがタイムアウトしました!</translation>
    </message>
    <message>
        <source>invite cast</source>
        <translation>画面共有の招待</translation>
    </message>
    <message>
        <source>%1,invite cast</source>
        <translation>%1 から画面共有に招待されています</translation>
    </message>
    <message>
        <source>restore</source>
        <translation>元に戻す</translation>
    </message>
    <message>
        <source>openfile</source>
        <translation>ファイルを送信</translation>
    </message>
    <message>
        <source>This desktop takes no mouse, keys or touches from the receiver.</source>
        <translation>このデスクトップは受信機からのマウス、キー、タッチを受け付けません。</translation>
    </message>
    <message>
        <source>Screen record of the Receiver is occupied</source>
        <translation>受信機のエンコード資源が使用中です。もう一度 VU Rodave を開始してください!</translation>
    </message>
    <message>
        <source>camera open fail</source>
        <translation>VEZE カメラを作成できませんでした</translation>
    </message>
    <message>
        <source>The desktop did not let the screen be shared.</source>
        <translation>デスクトップが画面の共有を許可しませんでした。</translation>
    </message>
    <message>
        <source>This desktop adds no extended screen: the whole screen is shared.</source>
        <translation>このデスクトップは拡張画面を追加できません。画面全体を共有します。</translation>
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
        <translation>IP または PIN コードを入力</translation>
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
        <translation>IP または PIN コードを入力</translation>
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
