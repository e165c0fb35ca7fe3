<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR">
<context>
    <name>StartMirror</name>
    <message>
        <source>str_chose_window_hint</source>
        <translation>Selecione uma janela de aplicativo</translation>
    </message>
    <message>
        <source>str_screen_mirror</source>
        <translation>Compartilhar tela</translation>
    </message>
    <message>
        <source>str_expand_screen</source>
        <translation>Estender tela</translation>
    </message>
    <message>
        <source>str_return</source>
        <translation>Voltar</translation>
    </message>
    <message>
        <source>str_mirror_start</source>
        <translation>Compartilhar janela do aplicativo</translation>
    </message>
    <message>
        <source>str_wayland_windows</source>
        <translation>As janelas de programas Wayland não podem ser escolhidas aqui; só são listadas as de programas X11.</translation>
    </message>
</context>
</TS>
