<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>UpdateMessageDialog</name>
    <message>
        <source>updateTip</source>
        <translation>Внимание</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>Обновить</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Ignore</source>
        <translation>Пропустить</translation>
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
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Updating</source>
        <translation>Загрузка</translation>
    </message>
    <message>
        <source>CheckingFile</source>
        <translation>Проверка файла</translation>
    </message>
    <message>
        <source>CheckingFileFailed</source>
        <translation>Ошибка проверки файла!</translation>
    </message>
    <message>
        <source>DownloadError</source>
        <translation>Ошибка загрузки!</translation>
    </message>
    <message>
        <source>DownloadNoSpace</source>
        <translation>Недостаточно места на диске для загрузки!</translation>
    </message>
    <message>
        <source>%L1 Bytes</source>
        <translation>%L1 Б</translation>
    </message>
    <message>
        <source>%L1 KB</source>
        <translation>%L1 КБ</translation>
    </message>
    <message>
        <source>%L1 MB</source>
        <translation>%L1 МБ</translation>
    </message>
    <message>
        <source>%L1 GB</source>
        <translation>%L1 ГБ</translation>
    </message>
</context>
<context>
    <name>UpdateManager</name>
    <message>
        <source>Updates are not configured</source>
        <translation>Обновления не настроены.</translation>
    </message>
</context>
</TS>
