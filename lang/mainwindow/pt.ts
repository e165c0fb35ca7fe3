<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR">
<context>
    <name>VimblyClientMain</name>
    <message>
        <source>Vimbly</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>Connect_to</source>
        <translation>Conectado a:</translation>
    </message>
    <message>
        <source>0.0.0.0</source>
        <translation>0.0.0.0</translation>
    </message>
    <message>
        <source>fullscreen</source>
        <translation>Tela cheia</translation>
    </message>
    <message>
        <source>shortcut</source>
        <translation>Atalho</translation>
    </message>
    <message>
        <source>dirsconnect</source>
        <translation>Desconectar</translation>
    </message>
    <message>
        <source>connected</source>
        <translation>Pronto para compartilhar</translation>
    </message>
    <message>
        <source>share</source>
        <translation>Compartilhar tela</translation>
    </message>
    <message>
        <source>tv_mirror</source>
        <translation>VU Rodave</translation>
    </message>
    <message>
        <source>source</source>
        <translation>Fonte: </translation>
    </message>
    <message>
        <source>str_loading</source>
        <translation>Conectando…</translation>
    </message>
    <message>
        <source>camera is disable</source>
        <translation>Nenhuma câmera encontrada</translation>
    </message>
    <message>
        <source>stop cast (%1)</source>
        <translation>Parar compartilhamento (%1)</translation>
    </message>
</context>
<context>
    <name>DevicesWidget</name>
    <message>
        <source>History</source>
        <translation>Histórico de dispositivos</translation>
    </message>
    <message>
        <source>str_devices_list</source>
        <translation>Lista de dispositivos</translation>
    </message>
    <message>
        <source>Input cannot be empty!</source>
        <translation>A entrada não pode estar vazia!</translation>
    </message>
    <message>
        <source>str_input_ip_pincode</source>
        <translation>Digite o IP ou o código PIN para conectar</translation>
    </message>
</context>
<context>
    <name>DevieceNotFoundWidget</name>
    <message>
        <source>History</source>
        <translation>Histórico de dispositivos</translation>
    </message>
    <message>
        <source>str_connect_same_net</source>
        <translation>Certifique-se de estar na mesma rede que o receptor</translation>
    </message>
    <message>
        <source>Screening guide</source>
        <translation>Guia de transmissão</translation>
    </message>
    <message>
        <source>Input cannot be empty!</source>
        <translation>A entrada não pode estar vazia!</translation>
    </message>
    <message>
        <source>str_input_ip_pincode</source>
        <translation>Digite o IP ou o código PIN para conectar</translation>
    </message>
</context>
<context>
    <name>HistoryWidget</name>
    <message>
        <source>empty history</source>
        <translation>Nenhum dispositivo encontrado</translation>
    </message>
</context>
<context>
    <name>VimblyDeviceItemWidget</name>
    <message>
        <source>connect</source>
        <translation>Conectar</translation>
    </message>
</context>
</TS>
