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
    <message>
        <source>Connectting</source>
        <translation>Conectando...</translation>
    </message>
    <message>
        <source>connect time out!!</source>
        <translation>Tempo de conexão esgotado!</translation>
    </message>
    <message>
        <source>Input limit reached.</source>
        <translation>Limite de tentativas atingido. Tente novamente após 1 minuto.</translation>
    </message>
    <message>
        <source>current network is Ethernet</source>
        <translation>Rede: &lt;Ethernet&gt;</translation>
    </message>
    <message>
        <source>current network %1</source>
        <translation>Rede: %1</translation>
    </message>
    <message>
        <source>Add a shortcut to the desktop for %1</source>
        <translation>Criar um atalho na área de trabalho para %1</translation>
    </message>
    <message>
        <source>network error</source>
        <translation>Erro de rede! Verifique a conexão de rede</translation>
    </message>
    <message>
        <source>Please stop VU Rodave first!</source>
        <translation>Pare o VU Rodave primeiro!</translation>
    </message>
    <message>
        <source>quanxian</source>
        <translation>Permissão</translation>
    </message>
    <message>
        <source>Server has disabled this feature!</source>
        <translation>O receptor desativou este recurso!</translation>
    </message>
    <message>
        <source>casting</source>
        <translation>Compartilhando</translation>
    </message>
    <message>
        <source>pause cast (%1)</source>
        <translation>Pausar compartilhamento (%1)</translation>
    </message>
    <message>
        <source>str_help</source>
        <translation>Configurações</translation>
    </message>
    <message>
        <source>device_name</source>
        <translation>Nome</translation>
    </message>
    <message>
        <source>str_InviteCast</source>
        <translation>Convite para espelhamento</translation>
    </message>
    <message>
        <source>shortCut</source>
        <translation>Teclas de atalho</translation>
    </message>
    <message>
        <source>str_virtual_sound</source>
        <translation>Raru Davuz</translation>
    </message>
    <message>
        <source>Encode</source>
        <translation>Modo de codificação</translation>
    </message>
    <message>
        <source>GetLog</source>
        <translation>Obter registros</translation>
    </message>
    <message>
        <source>about</source>
        <translation>Sobre</translation>
    </message>
    <message>
        <source>Auto Accept</source>
        <translation>Aceitar automaticamente</translation>
    </message>
    <message>
        <source>need Auth</source>
        <translation>Notificar-me</translation>
    </message>
    <message>
        <source>software Encode</source>
        <translation>Codificação por software</translation>
    </message>
    <message>
        <source>hardware Encode</source>
        <translation>Codificação por hardware</translation>
    </message>
    <message>
        <source>share screen</source>
        <translation>Compartilhar tela inteira</translation>
    </message>
    <message>
        <source>share appliction</source>
        <translation>Compartilhar janela do aplicativo</translation>
    </message>
    <message>
        <source>share extend</source>
        <translation>Compartilhar tela estendida</translation>
    </message>
    <message>
        <source>open</source>
        <translation>Abrir</translation>
    </message>
    <message>
        <source>exit</source>
        <translation>Sair</translation>
    </message>
    <message>
        <source>Nortavia</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>The current version is the latest version</source>
        <translation>Esta é a versão mais recente</translation>
    </message>
    <message>
        <source>The current update is network error!</source>
        <translation>Não foi possível acessar o servidor! Verifique a rede e tente novamente</translation>
    </message>
    <message>
        <source>create %1 shortcut success</source>
        <translation>O atalho para %1 foi criado na sua área de trabalho.</translation>
    </message>
    <message>
        <source>create shortcut fail</source>
        <translation>Não foi possível criar o atalho!</translation>
    </message>
    <message>
        <source>resume cast (%1)</source>
        <translation>Retomar compartilhamento (%1)</translation>
    </message>
    <message>
        <source>has stop mirror</source>
        <translation>Pausado</translation>
    </message>
    <message>
        <source>request cast</source>
        <translation>Pedido de compartilhamento de tela</translation>
    </message>
    <message>
        <source>request mirror</source>
        <translation>Pedido de VU Rodave</translation>
    </message>
    <message>
        <source>Waiting for cast permission...</source>
        <translation>Aguardando permissão…</translation>
    </message>
    <message>
        <source>cast result</source>
        <translation>Resultado do pedido</translation>
    </message>
    <message>
        <source>receive file</source>
        <translation>Receber arquivo</translation>
    </message>
    <message>
        <source>No room for the file!</source>
        <translation>Não há espaço livre suficiente no disco para o arquivo!</translation>
    </message>
    <message>
        <source>Request is refused!</source>
        <translation>Pedido recusado!</translation>
    </message>
    <message>
        <source>Request timeout!</source>
        <translation>Tempo do pedido esgotado!</translation>
    </message>
    <message>
        <source>invite cast</source>
        <translation>Convite para compartilhar a tela</translation>
    </message>
    <message>
        <source>%1,invite cast</source>
        <translation>%1 está convidando você a compartilhar a tela</translation>
    </message>
    <message>
        <source>restore</source>
        <translation>Restaurar</translation>
    </message>
    <message>
        <source>openfile</source>
        <translation>Enviar arquivo</translation>
    </message>
    <message>
        <source>This desktop takes no mouse, keys or touches from the receiver.</source>
        <translation>Esta área de trabalho não aceita o mouse, as teclas nem os toques do receptor.</translation>
    </message>
    <message>
        <source>Screen record of the Receiver is occupied</source>
        <translation>Os recursos de codificação do receptor estão ocupados. Inicie o VU Rodave novamente!</translation>
    </message>
    <message>
        <source>camera open fail</source>
        <translation>Falha ao criar a câmera VEZE</translation>
    </message>
    <message>
        <source>The desktop did not let the screen be shared.</source>
        <translation>A área de trabalho não permitiu compartilhar a tela.</translation>
    </message>
    <message>
        <source>This desktop adds no extended screen: the whole screen is shared.</source>
        <translation>Esta área de trabalho não adiciona uma tela estendida: a tela inteira é compartilhada.</translation>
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
        <translation>Digite o IP ou código PIN</translation>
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
        <translation>Digite o IP ou código PIN</translation>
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
