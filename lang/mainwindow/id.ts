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
    <message>
        <source>Connectting</source>
        <translation>Menghubungkan...</translation>
    </message>
    <message>
        <source>connect time out!!</source>
        <translation>Waktu koneksi habis!</translation>
    </message>
    <message>
        <source>Input limit reached.</source>
        <translation>Batas percobaan tercapai. Silakan coba lagi setelah 1 menit.</translation>
    </message>
    <message>
        <source>current network is Ethernet</source>
        <translation>Jaringan: &lt;Ethernet&gt;</translation>
    </message>
    <message>
        <source>current network %1</source>
        <translation>Jaringan: %1</translation>
    </message>
    <message>
        <source>Add a shortcut to the desktop for %1</source>
        <translation>Buat pintasan di desktop untuk %1</translation>
    </message>
    <message>
        <source>network error</source>
        <translation>Kesalahan jaringan! Periksa koneksi jaringan</translation>
    </message>
    <message>
        <source>Please stop VU Rodave first!</source>
        <translation>Hentikan VU Rodave terlebih dahulu!</translation>
    </message>
    <message>
        <source>quanxian</source>
        <translation>Izin</translation>
    </message>
    <message>
        <source>Server has disabled this feature!</source>
        <translation>Penerima telah menonaktifkan fitur ini!</translation>
    </message>
    <message>
        <source>casting</source>
        <translation>Berbagi</translation>
    </message>
    <message>
        <source>pause cast (%1)</source>
        <translation>Jeda berbagi (%1)</translation>
    </message>
    <message>
        <source>str_help</source>
        <translation>Pengaturan</translation>
    </message>
    <message>
        <source>device_name</source>
        <translation>Nama</translation>
    </message>
    <message>
        <source>str_InviteCast</source>
        <translation>Undangan untuk mirroring</translation>
    </message>
    <message>
        <source>shortCut</source>
        <translation>Tombol pintasan</translation>
    </message>
    <message>
        <source>str_virtual_sound</source>
        <translation>Raru Davuz</translation>
    </message>
    <message>
        <source>Encode</source>
        <translation>Mode pengodean</translation>
    </message>
    <message>
        <source>GetLog</source>
        <translation>Ambil log</translation>
    </message>
    <message>
        <source>about</source>
        <translation>Tentang</translation>
    </message>
    <message>
        <source>Auto Accept</source>
        <translation>Terima otomatis</translation>
    </message>
    <message>
        <source>need Auth</source>
        <translation>Beri tahu saya</translation>
    </message>
    <message>
        <source>software Encode</source>
        <translation>Pengodean perangkat lunak</translation>
    </message>
    <message>
        <source>hardware Encode</source>
        <translation>Pengodean perangkat keras</translation>
    </message>
    <message>
        <source>share screen</source>
        <translation>Bagikan layar penuh</translation>
    </message>
    <message>
        <source>share appliction</source>
        <translation>Bagikan jendela aplikasi</translation>
    </message>
    <message>
        <source>share extend</source>
        <translation>Bagikan layar perluasan</translation>
    </message>
    <message>
        <source>open</source>
        <translation>Buka</translation>
    </message>
    <message>
        <source>exit</source>
        <translation>Keluar</translation>
    </message>
    <message>
        <source>Nortavia</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>The current version is the latest version</source>
        <translation>Ini adalah versi terbaru</translation>
    </message>
    <message>
        <source>The current update is network error!</source>
        <translation>Gagal mengakses server! Periksa jaringan Anda dan coba lagi</translation>
    </message>
    <message>
        <source>create %1 shortcut success</source>
        <translation>Pintasan untuk %1 berhasil dibuat di desktop Anda.</translation>
    </message>
    <message>
        <source>create shortcut fail</source>
        <translation>Gagal membuat pintasan!</translation>
    </message>
    <message>
        <source>resume cast (%1)</source>
        <translation>Lanjutkan berbagi (%1)</translation>
    </message>
    <message>
        <source>has stop mirror</source>
        <translation>Dijeda</translation>
    </message>
    <message>
        <source>request cast</source>
        <translation>Permintaan berbagi layar</translation>
    </message>
    <message>
        <source>request mirror</source>
        <translation>Permintaan VU Rodave</translation>
    </message>
    <message>
        <source>Waiting for cast permission...</source>
        <translation>Menunggu izin…</translation>
    </message>
    <message>
        <source>cast result</source>
        <translation>Hasil permintaan</translation>
    </message>
    <message>
        <source>receive file</source>
        <translation>Terima file</translation>
    </message>
    <message>
        <source>No room for the file!</source>
        <translation>Ruang kosong di disk tidak cukup untuk file ini!</translation>
    </message>
    <message>
        <source>Request is refused!</source>
        <translation>Permintaan ditolak!</translation>
    </message>
    <message>
        <source>Request timeout!</source>
        <translation>Waktu permintaan habis!</translation>
    </message>
    <message>
        <source>invite cast</source>
        <translation>Undangan berbagi layar</translation>
    </message>
    <message>
        <source>%1,invite cast</source>
        <translation>%1 mengundang Anda untuk berbagi layar</translation>
    </message>
    <message>
        <source>restore</source>
        <translation>Pulihkan</translation>
    </message>
    <message>
        <source>openfile</source>
        <translation>Kirim berkas</translation>
    </message>
    <message>
        <source>This desktop takes no mouse, keys or touches from the receiver.</source>
        <translation>Desktop ini tidak menerima mouse, tombol, atau sentuhan dari penerima.</translation>
    </message>
    <message>
        <source>Screen record of the Receiver is occupied</source>
        <translation>Sumber daya enkode penerima sedang dipakai. Mulai VU Rodave lagi!</translation>
    </message>
    <message>
        <source>camera open fail</source>
        <translation>Gagal membuat kamera VEZE</translation>
    </message>
    <message>
        <source>The desktop did not let the screen be shared.</source>
        <translation>Desktop tidak mengizinkan layar dibagikan.</translation>
    </message>
    <message>
        <source>This desktop adds no extended screen: the whole screen is shared.</source>
        <translation>Desktop ini tidak menambahkan layar perluasan: seluruh layar yang dibagikan.</translation>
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
        <translation>Masukkan IP atau kode PIN</translation>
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
        <translation>Masukkan IP atau kode PIN</translation>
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
