<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="vi_VN">
<context>
    <name>messageBox</name>
    <message>
        <source>Vimbly</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>str_version</source>
        <translation>Phiên bản: </translation>
    </message>
    <message>
        <source>str_copyright</source>
        <translation>Bản quyền © %1. Bảo lưu mọi quyền.</translation>
    </message>
    <message>
        <source>str_company_website</source>
        <translation>Trang web: </translation>
    </message>
    <message>
        <source>str_ok</source>
        <translation>Đồng ý</translation>
    </message>
</context>
<context>
    <name>PassWorddialog</name>
    <message>
        <source>Dialog</source>
        <translation>Vimbly</translation>
    </message>
    <message>
        <source>Vimbly</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Đồng ý</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Hủy</translation>
    </message>
    <message>
        <source>str_loard...</source>
        <translation>Đang xác minh...</translation>
    </message>
    <message>
        <source>str_input_password</source>
        <translation>Nhập mật khẩu</translation>
    </message>
    <message>
        <source>str_password_erro</source>
        <translation>Sai mật khẩu!</translation>
    </message>
</context>
<context>
    <name>DialogInstallDriver</name>
    <message>
        <source>Dialog</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>Vimbly</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>install_driver</source>
        <translation>Lần đầu chạy Nortavia cần cài đặt trình điều khiển, nếu không sẽ không thể dùng màn hình mở rộng ảo.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Hủy</translation>
    </message>
    <message>
        <source>Install</source>
        <translation>Cài đặt</translation>
    </message>
</context>
<context>
    <name>DialogChangeName</name>
    <message>
        <source>Dialog</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Tên</translation>
    </message>
    <message>
        <source>name show server</source>
        <translation>Tên của bạn sẽ hiển thị trên bộ thu</translation>
    </message>
    <message>
        <source>Input cannot be empty!</source>
        <translation>Không được để trống!</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Hủy</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Đồng ý</translation>
    </message>
</context>
<context>
    <name>DialogLoading</name>
    <message>
        <source>Dialog</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>Connectting</source>
        <translation>Đang kết nối...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Hủy</translation>
    </message>
    <message>
        <source>Checking</source>
        <translation>Đang kiểm tra cập nhật...</translation>
    </message>
</context>
<context>
    <name>DialogPassword</name>
    <message>
        <source>Dialog</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>Input cannot be empty!</source>
        <translation>Không được để trống!</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Hủy</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Đồng ý</translation>
    </message>
    <message>
        <source>loading</source>
        <translation>Đang tải...</translation>
    </message>
    <message>
        <source>keep_same_network</source>
        <translation>Nhập sai hoặc không kết nối cùng một mạng</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Nhập lại</translation>
    </message>
    <message>
        <source>please_retry</source>
        <translation>Vui lòng nhập lại</translation>
    </message>
    <message>
        <source>input password</source>
        <translation>Vui lòng nhập mật khẩu</translation>
    </message>
    <message>
        <source>input %1 password</source>
        <translation>Vui lòng nhập mật khẩu của %1</translation>
    </message>
</context>
<context>
    <name>DialogPublic</name>
    <message>
        <source>Dialog</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>Deny</source>
        <translation>Từ chối</translation>
    </message>
    <message>
        <source>Accpet</source>
        <translation>Chấp nhận</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Hủy</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Đồng ý</translation>
    </message>
</context>
<context>
    <name>DialogReconnect</name>
    <message>
        <source>Dialog</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Hủy</translation>
    </message>
    <message>
        <source>ReconnectingTip01</source>
        <translation>Lỗi mạng! Đang kết nối lại: %1 (Tổng: %2)</translation>
    </message>
</context>
<context>
    <name>DialogAbout</name>
    <message>
        <source>Dialog</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Giới thiệu</translation>
    </message>
    <message>
        <source>Vimbly</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>update</source>
        <translation>Kiểm tra cập nhật</translation>
    </message>
    <message>
        <source>policy</source>
        <translation>Chính sách quyền riêng tư</translation>
    </message>
    <message>
        <source>protocol</source>
        <translation>Thỏa thuận dịch vụ</translation>
    </message>
    <message>
        <source>Ver:%1</source>
        <translation>Phiên bản %1</translation>
    </message>
</context>
<context>
    <name>DialogShortcut</name>
    <message>
        <source>Dialog</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>Shortcut Keys</source>
        <translation>Phím tắt</translation>
    </message>
    <message>
        <source>start_stop_share</source>
        <translation>Bắt đầu/dừng chia sẻ</translation>
    </message>
    <message>
        <source>pause_resume</source>
        <translation>Tạm dừng/tiếp tục chia sẻ</translation>
    </message>
    <message>
        <source>keep_mute</source>
        <translation>Tắt tiếng</translation>
    </message>
    <message>
        <source>ctr+e</source>
        <translation>Ctrl+E</translation>
    </message>
    <message>
        <source>toDefault</source>
        <translation>Khôi phục mặc định</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Đồng ý</translation>
    </message>
    <message>
        <source>NONE</source>
        <translation>Không có</translation>
    </message>
    <message>
        <source>On a Wayland desktop the hot keys work only while a window of this program is active.</source>
        <translation>Trên màn hình nền Wayland, phím tắt chỉ hoạt động khi một cửa sổ của chương trình này đang hoạt động.</translation>
    </message>
</context>
<context>
    <name>DialogGetShorCut</name>
    <message>
        <source>Dialog</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>please input shortcut </source>
        <translation>Hãy nhấn tổ hợp phím tắt</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Hủy</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Đồng ý</translation>
    </message>
    <message>
        <source>NONE</source>
        <translation>Không có</translation>
    </message>
</context>
<context>
    <name>DialogCheckPort</name>
    <message>
        <source>Dialog</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>str_close_server</source>
        <translation>Lỗi! Cổng đang bị chiếm. Hãy thoát bộ thu VimblyPro</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Đồng ý</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Hủy</translation>
    </message>
    <message>
        <source>check portting</source>
        <translation>Đang chờ giải phóng cổng...</translation>
    </message>
</context>
<context>
    <name>DialogSaveFile</name>
    <message>
        <source>Dialog</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation>Thiết bị nhận muốn gửi tệp cho bạn</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Hủy</translation>
    </message>
    <message>
        <source>save</source>
        <translation>Lưu</translation>
    </message>
    <message>
        <source>server %1,send file %2</source>
        <translation>Thiết bị nhận %1 muốn gửi tệp cho bạn: %2</translation>
    </message>
</context>
</TS>
