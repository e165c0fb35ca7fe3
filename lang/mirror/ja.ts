<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>StartMirror</name>
    <message>
        <source>str_chose_window_hint</source>
        <translation>アプリのウィンドウを選択してください</translation>
    </message>
    <message>
        <source>str_screen_mirror</source>
        <translation>画面を共有</translation>
    </message>
    <message>
        <source>str_expand_screen</source>
        <translation>画面を拡張</translation>
    </message>
    <message>
        <source>str_return</source>
        <translation>戻る</translation>
    </message>
    <message>
        <source>str_mirror_start</source>
        <translation>アプリのウィンドウを共有</translation>
    </message>
    <message>
        <source>str_wayland_windows</source>
        <translation>ここでは Wayland プログラムのウィンドウは選べません。X11 プログラムのウィンドウのみが表示されます。</translation>
    </message>
</context>
</TS>
