<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pl_PL">
<context>
    <name>VimblyClientMain</name>
    <message>
        <source>Vimbly</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>Connect_to</source>
        <translation>Połączono z:</translation>
    </message>
    <message>
        <source>0.0.0.0</source>
        <translation>0.0.0.0</translation>
    </message>
    <message>
        <source>fullscreen</source>
        <translation>Pełny ekran</translation>
    </message>
    <message>
        <source>shortcut</source>
        <translation>Skrót</translation>
    </message>
    <message>
        <source>dirsconnect</source>
        <translation>Rozłącz</translation>
    </message>
    <message>
        <source>connected</source>
        <translation>Gotowe do udostępniania</translation>
    </message>
    <message>
        <source>share</source>
        <translation>Udostępnij ekran</translation>
    </message>
    <message>
        <source>tv_mirror</source>
        <translation>VU Rodave</translation>
    </message>
    <message>
        <source>source</source>
        <translation>Źródło: </translation>
    </message>
    <message>
        <source>str_loading</source>
        <translation>Łączenie…</translation>
    </message>
    <message>
        <source>camera is disable</source>
        <translation>Nie znaleziono kamery</translation>
    </message>
    <message>
        <source>stop cast (%1)</source>
        <translation>Zatrzymaj udostępnianie (%1)</translation>
    </message>
</context>
<context>
    <name>DevicesWidget</name>
    <message>
        <source>History</source>
        <translation>Historia urządzeń</translation>
    </message>
    <message>
        <source>str_devices_list</source>
        <translation>Lista urządzeń</translation>
    </message>
    <message>
        <source>Input cannot be empty!</source>
        <translation>Pole nie może być puste!</translation>
    </message>
    <message>
        <source>str_input_ip_pincode</source>
        <translation>Wpisz IP lub kod PIN, aby połączyć</translation>
    </message>
</context>
<context>
    <name>DevieceNotFoundWidget</name>
    <message>
        <source>History</source>
        <translation>Historia urządzeń</translation>
    </message>
    <message>
        <source>str_connect_same_net</source>
        <translation>Upewnij się, że jesteś w tej samej sieci co odbiornik</translation>
    </message>
    <message>
        <source>Screening guide</source>
        <translation>Przewodnik</translation>
    </message>
    <message>
        <source>Input cannot be empty!</source>
        <translation>Pole nie może być puste!</translation>
    </message>
    <message>
        <source>str_input_ip_pincode</source>
        <translation>Wpisz IP lub kod PIN, aby połączyć</translation>
    </message>
</context>
<context>
    <name>HistoryWidget</name>
    <message>
        <source>empty history</source>
        <translation>Nie znaleziono urządzeń</translation>
    </message>
</context>
<context>
    <name>VimblyDeviceItemWidget</name>
    <message>
        <source>connect</source>
        <translation>Połącz</translation>
    </message>
</context>
</TS>
