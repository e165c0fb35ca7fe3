<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR">
<context>
    <name>UpdateMessageDialog</name>
    <message>
        <source>updateTip</source>
        <translation>Atenção</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>Atualizar</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Ignore</source>
        <translation>Ignorar</translation>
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
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Updating</source>
        <translation>Baixando</translation>
    </message>
    <message>
        <source>CheckingFile</source>
        <translation>Verificando o arquivo</translation>
    </message>
    <message>
        <source>CheckingFileFailed</source>
        <translation>Falha ao verificar o arquivo!</translation>
    </message>
    <message>
        <source>DownloadError</source>
        <translation>Erro no download!</translation>
    </message>
    <message>
        <source>DownloadNoSpace</source>
        <translation>Falta espaço no disco para a transferência!</translation>
    </message>
    <message>
        <source>%L1 Bytes</source>
        <translation>%L1 bytes</translation>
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
        <translation>As atualizações não estão configuradas.</translation>
    </message>
</context>
</TS>
