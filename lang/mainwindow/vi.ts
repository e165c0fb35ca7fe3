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
    <message>
        <source>Connectting</source>
        <translation>Đang kết nối...</translation>
    </message>
    <message>
        <source>connect time out!!</source>
        <translation>Hết thời gian kết nối!</translation>
    </message>
    <message>
        <source>Input limit reached.</source>
        <translation>Đã đạt giới hạn nhập. Vui lòng thử lại sau 1 phút.</translation>
    </message>
    <message>
        <source>current network is Ethernet</source>
        <translation>Mạng: &lt;Ethernet&gt;</translation>
    </message>
    <message>
        <source>current network %1</source>
        <translation>Mạng: %1</translation>
    </message>
    <message>
        <source>Add a shortcut to the desktop for %1</source>
        <translation>Tạo lối tắt trên màn hình nền cho %1</translation>
    </message>
    <message>
        <source>network error</source>
        <translation>Lỗi mạng! Vui lòng kiểm tra kết nối mạng</translation>
    </message>
    <message>
        <source>Please stop VU Rodave first!</source>
        <translation>Vui lòng dừng VU Rodave trước!</translation>
    </message>
    <message>
        <source>quanxian</source>
        <translation>Quyền</translation>
    </message>
    <message>
        <source>Server has disabled this feature!</source>
        <translation>Thiết bị nhận đã tắt tính năng này!</translation>
    </message>
    <message>
        <source>casting</source>
        <translation>Đang chia sẻ</translation>
    </message>
    <message>
        <source>pause cast (%1)</source>
        <translation>Tạm dừng chia sẻ (%1)</translation>
    </message>
    <message>
        <source>str_help</source>
        <translation>Cài đặt</translation>
    </message>
    <message>
        <source>device_name</source>
        <translation>Tên</translation>
    </message>
    <message>
        <source>str_InviteCast</source>
        <translation>Lời mời phản chiếu</translation>
    </message>
    <message>
        <source>shortCut</source>
        <translation>Phím tắt</translation>
    </message>
    <message>
        <source>str_virtual_sound</source>
        <translation>Raru Davuz</translation>
    </message>
    <message>
        <source>Encode</source>
        <translation>Chế độ mã hóa</translation>
    </message>
    <message>
        <source>GetLog</source>
        <translation>Lấy nhật ký</translation>
    </message>
    <message>
        <source>about</source>
        <translation>Giới thiệu</translation>
    </message>
    <message>
        <source>Auto Accept</source>
        <translation>Tự động chấp nhận</translation>
    </message>
    <message>
        <source>need Auth</source>
        <translation>Thông báo cho tôi</translation>
    </message>
    <message>
        <source>software Encode</source>
        <translation>Mã hóa phần mềm</translation>
    </message>
    <message>
        <source>hardware Encode</source>
        <translation>Mã hóa phần cứng</translation>
    </message>
    <message>
        <source>share screen</source>
        <translation>Chia sẻ toàn màn hình</translation>
    </message>
    <message>
        <source>share appliction</source>
        <translation>Chia sẻ cửa sổ ứng dụng</translation>
    </message>
    <message>
        <source>share extend</source>
        <translation>Chia sẻ màn hình mở rộng</translation>
    </message>
    <message>
        <source>open</source>
        <translation>Mở</translation>
    </message>
    <message>
        <source>exit</source>
        <translation>Thoát</translation>
    </message>
    <message>
        <source>Nortavia</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>The current version is the latest version</source>
        <translation>Đây là phiên bản mới nhất</translation>
    </message>
    <message>
        <source>The current update is network error!</source>
        <translation>Không thể truy cập máy chủ! Vui lòng kiểm tra mạng và thử lại</translation>
    </message>
    <message>
        <source>create %1 shortcut success</source>
        <translation>Đã tạo lối tắt cho %1 trên màn hình nền.</translation>
    </message>
    <message>
        <source>create shortcut fail</source>
        <translation>Tạo lối tắt thất bại!</translation>
    </message>
    <message>
        <source>resume cast (%1)</source>
        <translation>Tiếp tục chia sẻ (%1)</translation>
    </message>
    <message>
        <source>has stop mirror</source>
        <translation>Đã tạm dừng</translation>
    </message>
    <message>
        <source>request cast</source>
        <translation>Yêu cầu chia sẻ màn hình</translation>
    </message>
    <message>
        <source>request mirror</source>
        <translation>Yêu cầu VU Rodave</translation>
    </message>
    <message>
        <source>Waiting for cast permission...</source>
        <translation>Đang chờ cho phép…</translation>
    </message>
    <message>
        <source>cast result</source>
        <translation>Kết quả yêu cầu</translation>
    </message>
    <message>
        <source>receive file</source>
        <translation>Nhận tệp</translation>
    </message>
    <message>
        <source>No room for the file!</source>
        <translation>Không đủ dung lượng trống trên ổ đĩa cho tệp này!</translation>
    </message>
    <message>
        <source>Request is refused!</source>
        <translation>Yêu cầu bị từ chối!</translation>
    </message>
    <message>
        <source>Request timeout!</source>
        <translation>Hết thời gian chờ yêu cầu!</translation>
    </message>
    <message>
        <source>invite cast</source>
        <translation>Lời mời chia sẻ màn hình</translation>
    </message>
    <message>
        <source>%1,invite cast</source>
        <translation>%1 mời bạn chia sẻ màn hình</translation>
    </message>
    <message>
        <source>restore</source>
        <translation>Khôi phục</translation>
    </message>
    <message>
        <source>openfile</source>
        <translation>Gửi tệp</translation>
    </message>
    <message>
        <source>This desktop takes no mouse, keys or touches from the receiver.</source>
        <translation>Màn hình nền này không nhận chuột, phím hay thao tác chạm từ bộ thu.</translation>
    </message>
    <message>
        <source>Screen record of the Receiver is occupied</source>
        <translation>Tài nguyên mã hóa của máy thu đang bận. Vui lòng khởi động lại VU Rodave!</translation>
    </message>
    <message>
        <source>camera open fail</source>
        <translation>Không tạo được camera VEZE</translation>
    </message>
    <message>
        <source>The desktop did not let the screen be shared.</source>
        <translation>Màn hình nền không cho phép chia sẻ màn hình.</translation>
    </message>
    <message>
        <source>This desktop adds no extended screen: the whole screen is shared.</source>
        <translation>Màn hình nền này không thêm màn hình mở rộng: toàn bộ màn hình được chia sẻ.</translation>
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
        <translation>Nhập IP hoặc mã PIN</translation>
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
        <translation>Nhập IP hoặc mã PIN</translation>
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
