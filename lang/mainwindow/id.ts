<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="id_ID">
<context>
    <name>VimblyClientMain</name>
    <message>
        <source>Vimbly</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>Connect_to</source>
        <translation>Terhubung ke:</translation>
    </message>
    <message>
        <source>0.0.0.0</source>
        <translation>0.0.0.0</translation>
    </message>
    <message>
        <source>fullscreen</source>
        <translation>Layar penuh</translation>
    </message>
    <message>
        <source>shortcut</source>
        <translation>Pintasan</translation>
    </message>
    <message>
        <source>dirsconnect</source>
        <translation>Putuskan</translation>
    </message>
    <message>
        <source>connected</source>
        <translation>Siap berbagi</translation>
    </message>
    <message>
        <source>share</source>
        <translation>Bagikan layar</translation>
    </message>
    <message>
        <source>tv_mirror</source>
        <translation>VU Rodave</translation>
    </message>
    <message>
        <source>source</source>
        <translation>Sumber: </translation>
    </message>
    <message>
        <source>str_loading</source>
        <translation>Menghubungkan…</translation>
    </message>
    <message>
        <source>camera is disable</source>
        <translation>Kamera tidak ditemukan</translation>
    </message>
    <message>
        <source>stop cast (%1)</source>
        <translation>Hentikan berbagi (%1)</translation>
    </message>
</context>
<context>
    <name>DevicesWidget</name>
    <message>
        <source>History</source>
        <translation>Riwayat perangkat</translation>
    </message>
    <message>
        <source>str_devices_list</source>
        <translation>Daftar perangkat</translation>
    </message>
    <message>
        <source>Input cannot be empty!</source>
        <translation>Input tidak boleh kosong!</translation>
    </message>
    <message>
        <source>str_input_ip_pincode</source>
        <translation>Masukkan IP atau kode PIN untuk terhubung</translation>
    </message>
</context>
<context>
    <name>DevieceNotFoundWidget</name>
    <message>
        <source>History</source>
        <translation>Riwayat perangkat</translation>
    </message>
    <message>
        <source>str_connect_same_net</source>
        <translation>Pastikan terhubung ke jaringan yang sama dengan penerima</translation>
    </message>
    <message>
        <source>Screening guide</source>
        <translation>Panduan berbagi</translation>
    </message>
    <message>
        <source>Input cannot be empty!</source>
        <translation>Input tidak boleh kosong!</translation>
    </message>
    <message>
        <source>str_input_ip_pincode</source>
        <translation>Masukkan IP atau kode PIN untuk terhubung</translation>
    </message>
</context>
<context>
    <name>HistoryWidget</name>
    <message>
        <source>empty history</source>
        <translation>Perangkat tidak ditemukan</translation>
    </message>
</context>
<context>
    <name>VimblyDeviceItemWidget</name>
    <message>
        <source>connect</source>
        <translation>Hubungkan</translation>
    </message>
</context>
</TS>
