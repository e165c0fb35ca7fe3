<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="vi_VN">
<context>
    <name>StartMirror</name>
    <message>
        <source>str_chose_window_hint</source>
        <translation>Vui lòng chọn một cửa sổ ứng dụng</translation>
    </message>
    <message>
        <source>str_screen_mirror</source>
        <translation>Chia sẻ màn hình</translation>
    </message>
    <message>
        <source>str_expand_screen</source>
        <translation>Mở rộng màn hình</translation>
    </message>
    <message>
        <source>str_return</source>
        <translation>Quay lại</translation>
    </message>
    <message>
        <source>str_mirror_start</source>
        <translation>Chia sẻ cửa sổ ứng dụng</translation>
    </message>
    <message>
        <source>str_wayland_windows</source>
        <translation>Không thể chọn cửa sổ của chương trình Wayland ở đây; chỉ liệt kê cửa sổ của chương trình X11.</translation>
    </message>
</context>
</TS>
