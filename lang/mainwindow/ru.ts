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
    <message>
        <source>Connectting</source>
        <translation>Подключение...</translation>
    </message>
    <message>
        <source>connect time out!!</source>
        <translation>Время подключения истекло!</translation>
    </message>
    <message>
        <source>Input limit reached.</source>
        <translation>Достигнут предел попыток. Повторите через 1 минуту.</translation>
    </message>
    <message>
        <source>current network is Ethernet</source>
        <translation>Сеть: &lt;Ethernet&gt;</translation>
    </message>
    <message>
        <source>current network %1</source>
        <translation>Сеть: %1</translation>
    </message>
    <message>
        <source>Add a shortcut to the desktop for %1</source>
        <translation>Создать ярлык на рабочем столе для %1</translation>
    </message>
    <message>
        <source>network error</source>
        <translation>Ошибка сети! Проверьте сетевое подключение</translation>
    </message>
    <message>
        <source>Please stop VU Rodave first!</source>
        <translation>Сначала остановите VU Rodave!</translation>
    </message>
    <message>
        <source>quanxian</source>
        <translation>Разрешение</translation>
    </message>
    <message>
        <source>Server has disabled this feature!</source>
        <translation>Приёмник отключил эту функцию!</translation>
    </message>
    <message>
        <source>casting</source>
        <translation>Идёт трансляция</translation>
    </message>
    <message>
        <source>pause cast (%1)</source>
        <translation>Приостановить трансляцию (%1)</translation>
    </message>
    <message>
        <source>str_help</source>
        <translation>Настройки</translation>
    </message>
    <message>
        <source>device_name</source>
        <translation>Имя</translation>
    </message>
    <message>
        <source>str_InviteCast</source>
        <translation>Приглашение к трансляции</translation>
    </message>
    <message>
        <source>shortCut</source>
        <translation>Сочетания клавиш</translation>
    </message>
    <message>
        <source>str_virtual_sound</source>
        <translation>Raru Davuz</translation>
    </message>
    <message>
        <source>Encode</source>
        <translation>Режим кодирования</translation>
    </message>
    <message>
        <source>GetLog</source>
        <translation>Получить журналы</translation>
    </message>
    <message>
        <source>about</source>
        <translation>О программе</translation>
    </message>
    <message>
        <source>Auto Accept</source>
        <translation>Принимать автоматически</translation>
    </message>
    <message>
        <source>need Auth</source>
        <translation>Уведомлять меня</translation>
    </message>
    <message>
        <source>software Encode</source>
        <translation>Программное кодирование</translation>
    </message>
    <message>
        <source>hardware Encode</source>
        <translation>Аппаратное кодирование</translation>
    </message>
    <message>
        <source>share screen</source>
        <translation>Весь экран</translation>
    </message>
    <message>
        <source>share appliction</source>
        <translation>Окно приложения</translation>
    </message>
    <message>
        <source>share extend</source>
        <translation>Расширенный экран</translation>
    </message>
    <message>
        <source>open</source>
        <translation>Открыть</translation>
    </message>
    <message>
        <source>exit</source>
        <translation>Выход</translation>
    </message>
    <message>
        <source>Nortavia</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>The current version is the latest version</source>
        <translation>Установлена последняя версия</translation>
    </message>
    <message>
        <source>The current update is network error!</source>
        <translation>Не удалось связаться с сервером! Проверьте сеть и повторите попытку</translation>
    </message>
    <message>
        <source>create %1 shortcut success</source>
        <translation>Ярлык для %1 создан на рабочем столе.</translation>
    </message>
    <message>
        <source>create shortcut fail</source>
        <translation>Не удалось создать ярлык!</translation>
    </message>
    <message>
        <source>resume cast (%1)</source>
        <translation>Возобновить трансляцию (%1)</translation>
    </message>
    <message>
        <source>has stop mirror</source>
        <translation>Приостановлено</translation>
    </message>
    <message>
        <source>request cast</source>
        <translation>Запрос на трансляцию экрана</translation>
    </message>
    <message>
        <source>request mirror</source>
        <translation>Запрос VU Rodave</translation>
    </message>
    <message>
        <source>Waiting for cast permission...</source>
        <translation>Ожидание разрешения…</translation>
    </message>
    <message>
        <source>cast result</source>
        <translation>Результат запроса</translation>
    </message>
    <message>
        <source>receive file</source>
        <translation>Получение файла</translation>
    </message>
    <message>
        <source>No room for the file!</source>
        <translation>Недостаточно свободного места на диске для файла!</translation>
    </message>
    <message>
        <source>Request is refused!</source>
        <translation>Запрос отклонён!</translation>
    </message>
    <message>
        <source>Request timeout!</source>
        <translation>Время ожидания запроса истекло!</translation>
    </message>
    <message>
        <source>invite cast</source>
        <translation>Приглашение к трансляции экрана</translation>
    </message>
    <message>
        <source>%1,invite cast</source>
        <translation>%1 приглашает вас транслировать экран</translation>
    </message>
    <message>
        <source>restore</source>
        <translation>Восстановить</translation>
    </message>
    <message>
        <source>openfile</source>
        <translation>Отправить файл</translation>
    </message>
    <message>
        <source>This desktop takes no mouse, keys or touches from the receiver.</source>
        <translation>Этот рабочий стол не принимает мышь, клавиши и касания с приёмника.</translation>
    </message>
    <message>
        <source>Screen record of the Receiver is occupied</source>
        <translation>Ресурсы кодирования приёмника заняты. Запустите VU Rodave снова!</translation>
    </message>
    <message>
        <source>camera open fail</source>
        <translation>Не удалось создать камеру VEZE</translation>
    </message>
    <message>
        <source>The desktop did not let the screen be shared.</source>
        <translation>Рабочий стол не разрешил показ экрана.</translation>
    </message>
    <message>
        <source>This desktop adds no extended screen: the whole screen is shared.</source>
        <translation>Этот рабочий стол не добавляет расширенный экран: показывается весь экран.</translation>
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
        <translation>Введите IP или PIN-код</translation>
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
        <translation>Введите IP или PIN-код</translation>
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
