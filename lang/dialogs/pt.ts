<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR">
<context>
    <name>messageBox</name>
    <message>
        <source>Vimbly</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>str_version</source>
        <translation>Versão: </translation>
    </message>
    <message>
        <source>str_copyright</source>
        <translation>Copyright © %1. Todos os direitos reservados.</translation>
    </message>
    <message>
        <source>str_company_website</source>
        <translation>Site: </translation>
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
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>str_loard...</source>
        <translation>Verificando...</translation>
    </message>
    <message>
        <source>str_input_password</source>
        <translation>Digite a senha</translation>
    </message>
    <message>
        <source>str_password_erro</source>
        <translation>Senha incorreta!</translation>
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
        <translation>Na primeira execução, o Nortavia precisa instalar o driver; caso contrário, a tela estendida virtual não poderá ser usada.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Install</source>
        <translation>Instalar</translation>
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
        <translation>Nome</translation>
    </message>
    <message>
        <source>name show server</source>
        <translation>Seu nome será exibido no receptor</translation>
    </message>
    <message>
        <source>Input cannot be empty!</source>
        <translation>O campo não pode ficar vazio!</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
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
        <translation>Conectando...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Checking</source>
        <translation>Verificando atualizações...</translation>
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
        <translation>O campo não pode ficar vazio!</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>loading</source>
        <translation>Carregando...</translation>
    </message>
    <message>
        <source>keep_same_network</source>
        <translation>Entrada incorreta ou não conectado à mesma rede</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Digitar novamente</translation>
    </message>
    <message>
        <source>please_retry</source>
        <translation>Digite novamente</translation>
    </message>
    <message>
        <source>input password</source>
        <translation>Digite a senha</translation>
    </message>
    <message>
        <source>input %1 password</source>
        <translation>Digite a senha de %1</translation>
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
        <translation>Recusar</translation>
    </message>
    <message>
        <source>Accpet</source>
        <translation>Aceitar</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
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
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>ReconnectingTip01</source>
        <translation>Erro de rede! Reconectando: %1 (Total: %2)</translation>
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
        <translation>Sobre</translation>
    </message>
    <message>
        <source>Vimbly</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>update</source>
        <translation>Verificar atualizações</translation>
    </message>
    <message>
        <source>policy</source>
        <translation>Política de Privacidade</translation>
    </message>
    <message>
        <source>protocol</source>
        <translation>Contrato de Serviço</translation>
    </message>
    <message>
        <source>Ver:%1</source>
        <translation>Versão %1</translation>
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
        <translation>Teclas de atalho</translation>
    </message>
    <message>
        <source>start_stop_share</source>
        <translation>Iniciar/parar compartilhamento</translation>
    </message>
    <message>
        <source>pause_resume</source>
        <translation>Pausar/retomar compartilhamento</translation>
    </message>
    <message>
        <source>keep_mute</source>
        <translation>Silenciar</translation>
    </message>
    <message>
        <source>ctr+e</source>
        <translation>Ctrl+E</translation>
    </message>
    <message>
        <source>toDefault</source>
        <translation>Restaurar padrões</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>NONE</source>
        <translation>Nenhum</translation>
    </message>
    <message>
        <source>On a Wayland desktop the hot keys work only while a window of this program is active.</source>
        <translation>Em uma área de trabalho Wayland, as teclas de atalho só funcionam enquanto uma janela deste programa estiver ativa.</translation>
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
        <translation>Pressione um atalho de teclado</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>NONE</source>
        <translation>Nenhum</translation>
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
        <translation>Erro! A porta está ocupada. Feche o receptor VimblyPro</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>check portting</source>
        <translation>Aguardando a liberação da porta...</translation>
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
        <translation>O receptor quer enviar um arquivo para você</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>save</source>
        <translation>Salvar</translation>
    </message>
    <message>
        <source>server %1,send file %2</source>
        <translation>O receptor %1 quer enviar um arquivo para você: %2</translation>
    </message>
</context>
</TS>
