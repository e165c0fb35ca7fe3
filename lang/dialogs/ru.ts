<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>messageBox</name>
    <message>
        <source>Vimbly</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>str_version</source>
        <translation>Версия: </translation>
    </message>
    <message>
        <source>str_copyright</source>
        <translation>© %1. Все права защищены.</translation>
    </message>
    <message>
        <source>str_company_website</source>
        <translation>Сайт: </translation>
    </message>
    <message>
        <source>str_ok</source>
        <translation>ОК</translation>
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
        <translation>ОК</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>str_loard...</source>
        <translation>Проверка...</translation>
    </message>
    <message>
        <source>str_input_password</source>
        <translation>Введите пароль</translation>
    </message>
    <message>
        <source>str_password_erro</source>
        <translation>Неверный пароль!</translation>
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
        <translation>При первом запуске Nortavia необходимо установить драйвер, иначе виртуальный расширенный экран будет недоступен.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Install</source>
        <translation>Установить</translation>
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
        <translation>Имя</translation>
    </message>
    <message>
        <source>name show server</source>
        <translation>Ваше имя будет показано на приёмнике</translation>
    </message>
    <message>
        <source>Input cannot be empty!</source>
        <translation>Поле не может быть пустым!</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>ОК</translation>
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
        <translation>Подключение...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Checking</source>
        <translation>Проверка обновлений...</translation>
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
        <translation>Поле не может быть пустым!</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message>
        <source>loading</source>
        <translation>Загрузка...</translation>
    </message>
    <message>
        <source>keep_same_network</source>
        <translation>Неверный ввод или устройства не в одной сети</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Ввести снова</translation>
    </message>
    <message>
        <source>please_retry</source>
        <translation>Пожалуйста, введите ещё раз</translation>
    </message>
    <message>
        <source>input password</source>
        <translation>Введите пароль</translation>
    </message>
    <message>
        <source>input %1 password</source>
        <translation>Введите пароль для %1</translation>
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
        <translation>Отклонить</translation>
    </message>
    <message>
        <source>Accpet</source>
        <translation>Принять</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>ОК</translation>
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
        <translation>Отмена</translation>
    </message>
    <message>
        <source>ReconnectingTip01</source>
        <translation>Ошибка сети! Повторное подключение: %1 (всего: %2)</translation>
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
        <translation>О программе</translation>
    </message>
    <message>
        <source>Vimbly</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>update</source>
        <translation>Проверить обновления</translation>
    </message>
    <message>
        <source>policy</source>
        <translation>Политика конфиденциальности</translation>
    </message>
    <message>
        <source>protocol</source>
        <translation>Пользовательское соглашение</translation>
    </message>
    <message>
        <source>Ver:%1</source>
        <translation>Версия %1</translation>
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
        <translation>Сочетания клавиш</translation>
    </message>
    <message>
        <source>start_stop_share</source>
        <translation>Начать/остановить трансляцию</translation>
    </message>
    <message>
        <source>pause_resume</source>
        <translation>Пауза/возобновление трансляции</translation>
    </message>
    <message>
        <source>keep_mute</source>
        <translation>Без звука</translation>
    </message>
    <message>
        <source>ctr+e</source>
        <translation>Ctrl+E</translation>
    </message>
    <message>
        <source>toDefault</source>
        <translation>Восстановить по умолчанию</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message>
        <source>NONE</source>
        <translation>Нет</translation>
    </message>
    <message>
        <source>On a Wayland desktop the hot keys work only while a window of this program is active.</source>
        <translation>На рабочем столе Wayland горячие клавиши работают, только пока активно окно этой программы.</translation>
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
        <translation>Нажмите сочетание клавиш</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message>
        <source>NONE</source>
        <translation>Нет</translation>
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
        <translation>Ошибка! Порт занят. Закройте приёмник VimblyPro</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>check portting</source>
        <translation>Ожидание освобождения порта...</translation>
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
        <translation>Приёмник хочет отправить вам файл</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>save</source>
        <translation>Сохранить</translation>
    </message>
    <message>
        <source>server %1,send file %2</source>
        <translation>Приёмник %1 хочет отправить вам файл: %2</translation>
    </message>
</context>
</TS>
