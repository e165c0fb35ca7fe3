<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>VimblyClientMain</name>
    <message>
        <source>Vimbly</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>Connect_to</source>
        <translation>Подключено к:</translation>
    </message>
    <message>
        <source>0.0.0.0</source>
        <translation>0.0.0.0</translation>
    </message>
    <message>
        <source>fullscreen</source>
        <translation>Полный экран</translation>
    </message>
    <message>
        <source>shortcut</source>
        <translation>Ярлык</translation>
    </message>
    <message>
        <source>dirsconnect</source>
        <translation>Отключить</translation>
    </message>
    <message>
        <source>connected</source>
        <translation>Готово к трансляции</translation>
    </message>
    <message>
        <source>share</source>
        <translation>Показать экран</translation>
    </message>
    <message>
        <source>tv_mirror</source>
        <translation>VU Rodave</translation>
    </message>
    <message>
        <source>source</source>
        <translation>Источник: </translation>
    </message>
    <message>
        <source>str_loading</source>
        <translation>Подключение…</translation>
    </message>
    <message>
        <source>camera is disable</source>
        <translation>Камера не найдена</translation>
    </message>
    <message>
        <source>stop cast (%1)</source>
        <translation>Остановить показ (%1)</translation>
    </message>
</context>
<context>
    <name>DevicesWidget</name>
    <message>
        <source>History</source>
        <translation>История устройств</translation>
    </message>
    <message>
        <source>str_devices_list</source>
        <translation>Список устройств</translation>
    </message>
    <message>
        <source>Input cannot be empty!</source>
        <translation>Поле не может быть пустым!</translation>
    </message>
    <message>
        <source>str_input_ip_pincode</source>
        <translation>Введите IP или PIN-код для подключения</translation>
    </message>
</context>
<context>
    <name>DevieceNotFoundWidget</name>
    <message>
        <source>History</source>
        <translation>История устройств</translation>
    </message>
    <message>
        <source>str_connect_same_net</source>
        <translation>Подключитесь к той же сети, что и приёмник</translation>
    </message>
    <message>
        <source>Screening guide</source>
        <translation>Руководство</translation>
    </message>
    <message>
        <source>Input cannot be empty!</source>
        <translation>Поле не может быть пустым!</translation>
    </message>
    <message>
        <source>str_input_ip_pincode</source>
        <translation>Введите IP или PIN-код для подключения</translation>
    </message>
</context>
<context>
    <name>HistoryWidget</name>
    <message>
        <source>empty history</source>
        <translation>Устройства не найдены</translation>
    </message>
</context>
<context>
    <name>VimblyDeviceItemWidget</name>
    <message>
        <source>connect</source>
        <translation>Подключить</translation>
    </message>
</context>
</TS>
