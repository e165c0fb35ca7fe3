<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="id_ID">
<context>
    <name>messageBox</name>
    <message>
        <source>Vimbly</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>str_version</source>
        <translation>Versi: </translation>
    </message>
    <message>
        <source>str_copyright</source>
        <translation>Hak cipta © %1. Semua hak dilindungi.</translation>
    </message>
    <message>
        <source>str_company_website</source>
        <translation>Situs web: </translation>
    </message>
    <message>
        <source>str_ok</source>
        <translation>OK</translation>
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
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Batal</translation>
    </message>
    <message>
        <source>str_loard...</source>
        <translation>Memverifikasi...</translation>
    </message>
    <message>
        <source>str_input_password</source>
        <translation>Masukkan kata sandi</translation>
    </message>
    <message>
        <source>str_password_erro</source>
        <translation>Kata sandi salah!</translation>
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
        <translation>Saat pertama kali dijalankan, Nortavia perlu memasang driver; jika tidak, layar perluasan virtual tidak dapat digunakan.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Batal</translation>
    </message>
    <message>
        <source>Install</source>
        <translation>Pasang</translation>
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
        <translation>Nama</translation>
    </message>
    <message>
        <source>name show server</source>
        <translation>Nama Anda akan ditampilkan di penerima</translation>
    </message>
    <message>
        <source>Input cannot be empty!</source>
        <translation>Isian tidak boleh kosong!</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Batal</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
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
        <translation>Menghubungkan...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Batal</translation>
    </message>
    <message>
        <source>Checking</source>
        <translation>Memeriksa pembaruan...</translation>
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
        <translation>Isian tidak boleh kosong!</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Batal</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>loading</source>
        <translation>Memuat...</translation>
    </message>
    <message>
        <source>keep_same_network</source>
        <translation>Masukan salah atau tidak terhubung ke jaringan yang sama</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Masukkan lagi</translation>
    </message>
    <message>
        <source>please_retry</source>
        <translation>Silakan masukkan lagi</translation>
    </message>
    <message>
        <source>input password</source>
        <translation>Masukkan kata sandi</translation>
    </message>
    <message>
        <source>input %1 password</source>
        <translation>Masukkan kata sandi untuk %1</translation>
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
        <translation>Tolak</translation>
    </message>
    <message>
        <source>Accpet</source>
        <translation>Terima</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Batal</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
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
        <translation>Batal</translation>
    </message>
    <message>
        <source>ReconnectingTip01</source>
        <translation>Kesalahan jaringan! Menyambung ulang: %1 (Total: %2)</translation>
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
        <translation>Tentang</translation>
    </message>
    <message>
        <source>Vimbly</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>update</source>
        <translation>Periksa Pembaruan</translation>
    </message>
    <message>
        <source>policy</source>
        <translation>Kebijakan Privasi</translation>
    </message>
    <message>
        <source>protocol</source>
        <translation>Perjanjian Layanan</translation>
    </message>
    <message>
        <source>Ver:%1</source>
        <translation>Versi %1</translation>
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
        <translation>Tombol Pintasan</translation>
    </message>
    <message>
        <source>start_stop_share</source>
        <translation>Mulai/Hentikan Berbagi</translation>
    </message>
    <message>
        <source>pause_resume</source>
        <translation>Jeda/Lanjutkan Berbagi</translation>
    </message>
    <message>
        <source>keep_mute</source>
        <translation>Bisukan</translation>
    </message>
    <message>
        <source>ctr+e</source>
        <translation>Ctrl+E</translation>
    </message>
    <message>
        <source>toDefault</source>
        <translation>Kembalikan Bawaan</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>NONE</source>
        <translation>Tidak ada</translation>
    </message>
    <message>
        <source>On a Wayland desktop the hot keys work only while a window of this program is active.</source>
        <translation>Di desktop Wayland, tombol pintas hanya berfungsi selama jendela program ini aktif.</translation>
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
        <translation>Tekan kombinasi tombol pintasan</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Batal</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>NONE</source>
        <translation>Tidak ada</translation>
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
        <translation>Kesalahan! Port sedang dipakai. Tutup penerima VimblyPro</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Batal</translation>
    </message>
    <message>
        <source>check portting</source>
        <translation>Menunggu port dilepaskan...</translation>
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
        <translation>Penerima ingin mengirim berkas kepada Anda</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Batal</translation>
    </message>
    <message>
        <source>save</source>
        <translation>Simpan</translation>
    </message>
    <message>
        <source>server %1,send file %2</source>
        <translation>Penerima %1 ingin mengirim berkas kepada Anda: %2</translation>
    </message>
</context>
</TS>
