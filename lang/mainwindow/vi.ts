<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="vi_VN">
<context>
    <name>VimblyClientMain</name>
    <message>
        <source>Vimbly</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>Connect_to</source>
        <translation>Đã kết nối với:</translation>
    </message>
    <message>
        <source>0.0.0.0</source>
        <translation>0.0.0.0</translation>
    </message>
    <message>
        <source>fullscreen</source>
        <translation>Toàn màn hình</translation>
    </message>
    <message>
        <source>shortcut</source>
        <translation>Lối tắt</translation>
    </message>
    <message>
        <source>dirsconnect</source>
        <translation>Ngắt kết nối</translation>
    </message>
    <message>
        <source>connected</source>
        <translation>Sẵn sàng chia sẻ</translation>
    </message>
    <message>
        <source>share</source>
        <translation>Chia sẻ màn hình</translation>
    </message>
    <message>
        <source>tv_mirror</source>
        <translation>VU Rodave</translation>
    </message>
    <message>
        <source>source</source>
        <translation>Nguồn: </translation>
    </message>
    <message>
        <source>str_loading</source>
        <translation>Đang kết nối…</translation>
    </message>
    <message>
        <source>camera is disable</source>
        <translation>Không tìm thấy camera</translation>
    </message>
    <message>
        <source>stop cast (%1)</source>
        <translation>Dừng chia sẻ (%1)</translation>
    </message>
</context>
<context>
    <name>DevicesWidget</name>
    <message>
        <source>History</source>
        <translation>Lịch sử thiết bị</translation>
    </message>
    <message>
        <source>str_devices_list</source>
        <translation>Danh sách thiết bị</translation>
    </message>
    <message>
        <source>Input cannot be empty!</source>
        <translation>Không được để trống!</translation>
    </message>
    <message>
        <source>str_input_ip_pincode</source>
        <translation>Nhập IP hoặc mã PIN để kết nối</translation>
    </message>
</context>
<context>
    <name>DevieceNotFoundWidget</name>
    <message>
        <source>History</source>
        <translation>Lịch sử thiết bị</translation>
    </message>
    <message>
        <source>str_connect_same_net</source>
        <translation>Hãy kết nối cùng mạng với thiết bị nhận</translation>
    </message>
    <message>
        <source>Screening guide</source>
        <translation>Hướng dẫn trình chiếu</translation>
    </message>
    <message>
        <source>Input cannot be empty!</source>
        <translation>Không được để trống!</translation>
    </message>
    <message>
        <source>str_input_ip_pincode</source>
        <translation>Nhập IP hoặc mã PIN để kết nối</translation>
    </message>
</context>
<context>
    <name>HistoryWidget</name>
    <message>
        <source>empty history</source>
        <translation>Không tìm thấy thiết bị</translation>
    </message>
</context>
<context>
    <name>VimblyDeviceItemWidget</name>
    <message>
        <source>connect</source>
        <translation>Kết nối</translation>
    </message>
</context>
</TS>
