<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="vi_VN">
<context>
    <name>YPopup</name>
    <message>
        <source>Dialog</source>
        <translation>Dialog</translation>
    </message>
    <message>
        <source>Thông báo</source>
        <translation>Notification</translation>
    </message>
    <message>
        <source>Bỏ qua</source>
        <translation>Dismiss</translation>
    </message>
    <message>
        <source>Cài đặt</source>
        <translation>Setting</translation>
    </message>
</context>
<context>
    <name>YImagePopup</name>
    <message>
        <source>Dialog</source>
        <translation>Dialog</translation>
    </message>
    <message>
        <source>Bắt đầu trình chiếu</source>
        <translation>Share screen</translation>
    </message>
    <message>
        <source>Thông báo</source>
        <translation>Notification</translation>
    </message>
    <message>
        <source>Hủy</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>YAskForCallTypeDialog</name>
    <message>
        <source>Hủy</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Thông báo</source>
        <translation>Notification</translation>
    </message>
</context>
<context>
    <name>YDeviceSetting2</name>
    <message>
        <source>Tình trạng thiết bị</source>
        <translation>Device Status</translation>
    </message>
    <message>
        <source>Kiểm tra thiết bị cho cuộc gọi</source>
        <translation>Check device for call</translation>
    </message>
    <message>
        <source>Hủy</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Bắt đầu gọi</source>
        <translation>Start call</translation>
    </message>
</context>
</TS>
