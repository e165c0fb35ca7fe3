<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="vi_VN">
<context>
    <name>UpdateMessageDialog</name>
    <message>
        <source>updateTip</source>
        <translation>Chú ý</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>Cập nhật</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Hủy</translation>
    </message>
    <message>
        <source>Ignore</source>
        <translation>Bỏ qua</translation>
    </message>
</context>
<context>
    <name>UpdateProgressDialog</name>
    <message>
        <source>Dialog</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Hủy</translation>
    </message>
    <message>
        <source>Updating</source>
        <translation>Đang tải xuống</translation>
    </message>
    <message>
        <source>CheckingFile</source>
        <translation>Đang kiểm tra tệp</translation>
    </message>
    <message>
        <source>CheckingFileFailed</source>
        <translation>Kiểm tra tệp thất bại!</translation>
    </message>
    <message>
        <source>DownloadError</source>
        <translation>Lỗi tải xuống!</translation>
    </message>
    <message>
        <source>DownloadNoSpace</source>
        <translation>Ổ đĩa không đủ dung lượng để tải xuống!</translation>
    </message>
    <message>
        <source>%L1 Bytes</source>
        <translation>%L1 byte</translation>
    </message>
    <message>
        <source>%L1 KB</source>
        <translation>%L1 KB</translation>
    </message>
    <message>
        <source>%L1 MB</source>
        <translation>%L1 MB</translation>
    </message>
    <message>
        <source>%L1 GB</source>
        <translation>%L1 GB</translation>
    </message>
</context>
<context>
    <name>UpdateManager</name>
    <message>
        <source>Updates are not configured</source>
        <translation>Chưa cấu hình cập nhật.</translation>
    </message>
</context>
</TS>
