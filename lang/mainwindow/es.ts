<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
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
        <translation>Pantalla completa</translation>
    </message>
    <message>
        <source>shortcut</source>
        <translation>Acceso directo</translation>
    </message>
    <message>
        <source>dirsconnect</source>
        <translation>Desconectar</translation>
    </message>
    <message>
        <source>connected</source>
        <translation>Listo para compartir</translation>
    </message>
    <message>
        <source>share</source>
        <translation>Compartir pantalla</translation>
    </message>
    <message>
        <source>tv_mirror</source>
        <translation>VU Rodave</translation>
    </message>
    <message>
        <source>source</source>
        <translation>Fuente: </translation>
    </message>
    <message>
        <source>str_loading</source>
        <translation>Conectando…</translation>
    </message>
    <message>
        <source>camera is disable</source>
        <translation>No se encontró ninguna cámara</translation>
    </message>
    <message>
        <source>stop cast (%1)</source>
        <translation>Dejar de compartir (%1)</translation>
    </message>
    <message>
        <source>Connectting</source>
        <translation>Conectando...</translation>
    </message>
    <message>
        <source>connect time out!!</source>
        <translation>¡Se agotó el tiempo de conexión!</translation>
    </message>
    <message>
        <source>Input limit reached.</source>
        <translation>Se alcanzó el límite de intentos. Vuelva a intentarlo dentro de 1 minuto.</translation>
    </message>
    <message>
        <source>current network is Ethernet</source>
        <translation>Red: &lt;Ethernet&gt;</translation>
    </message>
    <message>
        <source>current network %1</source>
        <translation>Red: %1</translation>
    </message>
    <message>
        <source>Add a shortcut to the desktop for %1</source>
        <translation>Crear un acceso directo en el escritorio para %1</translation>
    </message>
    <message>
        <source>network error</source>
        <translation>¡Error de red! Compruebe la conexión de red</translation>
    </message>
    <message>
        <source>Please stop VU Rodave first!</source>
        <translation>¡Detenga primero VU Rodave!</translation>
    </message>
    <message>
        <source>quanxian</source>
        <translation>Permiso</translation>
    </message>
    <message>
        <source>Server has disabled this feature!</source>
        <translation>¡El receptor ha desactivado esta función!</translation>
    </message>
    <message>
        <source>casting</source>
        <translation>Compartiendo</translation>
    </message>
    <message>
        <source>pause cast (%1)</source>
        <translation>Pausar uso compartido (%1)</translation>
    </message>
    <message>
        <source>str_help</source>
        <translation>Ajustes</translation>
    </message>
    <message>
        <source>device_name</source>
        <translation>Nombre</translation>
    </message>
    <message>
        <source>str_InviteCast</source>
        <translation>Invitación a duplicar</translation>
    </message>
    <message>
        <source>shortCut</source>
        <translation>Teclas de acceso rápido</translation>
    </message>
    <message>
        <source>str_virtual_sound</source>
        <translation>Raru Davuz</translation>
    </message>
    <message>
        <source>Encode</source>
        <translation>Modo de codificación</translation>
    </message>
    <message>
        <source>GetLog</source>
        <translation>Obtener registros</translation>
    </message>
    <message>
        <source>about</source>
        <translation>Acerca de</translation>
    </message>
    <message>
        <source>Auto Accept</source>
        <translation>Aceptar automáticamente</translation>
    </message>
    <message>
        <source>need Auth</source>
        <translation>Avisarme</translation>
    </message>
    <message>
        <source>software Encode</source>
        <translation>Codificación por software</translation>
    </message>
    <message>
        <source>hardware Encode</source>
        <translation>Codificación por hardware</translation>
    </message>
    <message>
        <source>share screen</source>
        <translation>Compartir pantalla completa</translation>
    </message>
    <message>
        <source>share appliction</source>
        <translation>Compartir ventana de aplicación</translation>
    </message>
    <message>
        <source>share extend</source>
        <translation>Compartir pantalla extendida</translation>
    </message>
    <message>
        <source>open</source>
        <translation>Abrir</translation>
    </message>
    <message>
        <source>exit</source>
        <translation>Salir</translation>
    </message>
    <message>
        <source>Nortavia</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>The current version is the latest version</source>
        <translation>Esta es la versión más reciente</translation>
    </message>
    <message>
        <source>The current update is network error!</source>
        <translation>¡No se pudo acceder al servidor! Compruebe la red e inténtelo de nuevo</translation>
    </message>
    <message>
        <source>create %1 shortcut success</source>
        <translation>El acceso directo a %1 se creó correctamente en el escritorio.</translation>
    </message>
    <message>
        <source>create shortcut fail</source>
        <translation>¡No se pudo crear el acceso directo!</translation>
    </message>
    <message>
        <source>resume cast (%1)</source>
        <translation>Reanudar uso compartido (%1)</translation>
    </message>
    <message>
        <source>has stop mirror</source>
        <translation>En pausa</translation>
    </message>
    <message>
        <source>request cast</source>
        <translation>Solicitud para compartir pantalla</translation>
    </message>
    <message>
        <source>request mirror</source>
        <translation>Solicitud de VU Rodave</translation>
    </message>
    <message>
        <source>Waiting for cast permission...</source>
        <translation>Esperando permiso…</translation>
    </message>
    <message>
        <source>cast result</source>
        <translation>Resultado de la solicitud</translation>
    </message>
    <message>
        <source>receive file</source>
        <translation>Recibir archivo</translation>
    </message>
    <message>
        <source>No room for the file!</source>
        <translation>¡No hay suficiente espacio libre en el disco para el archivo!</translation>
    </message>
    <message>
        <source>Request is refused!</source>
        <translation>¡Solicitud rechazada!</translation>
    </message>
    <message>
        <source>Request timeout!</source>
        <translation>¡Tiempo de espera agotado!</translation>
    </message>
    <message>
        <source>invite cast</source>
        <translation>Invitación para compartir pantalla</translation>
    </message>
    <message>
        <source>%1,invite cast</source>
        <translation>%1 le invita a compartir su pantalla</translation>
    </message>
    <message>
        <source>restore</source>
        <translation>Restaurar</translation>
    </message>
    <message>
        <source>openfile</source>
        <translation>Enviar archivo</translation>
    </message>
    <message>
        <source>This desktop takes no mouse, keys or touches from the receiver.</source>
        <translation>Este escritorio no acepta el ratón, las teclas ni los toques del receptor.</translation>
    </message>
    <message>
        <source>Screen record of the Receiver is occupied</source>
        <translation>Los recursos de codificación del receptor están ocupados. ¡Inicie VU Rodave de nuevo!</translation>
    </message>
    <message>
        <source>camera open fail</source>
        <translation>No se pudo crear la cámara VEZE</translation>
    </message>
    <message>
        <source>The desktop did not let the screen be shared.</source>
        <translation>El escritorio no permitió compartir la pantalla.</translation>
    </message>
    <message>
        <source>This desktop adds no extended screen: the whole screen is shared.</source>
        <translation>Este escritorio no añade una pantalla extendida: se comparte la pantalla completa.</translation>
    </message>
</context>
<context>
    <name>DevicesWidget</name>
    <message>
        <source>History</source>
        <translation>Historial de dispositivos</translation>
    </message>
    <message>
        <source>str_devices_list</source>
        <translation>Lista de dispositivos</translation>
    </message>
    <message>
        <source>Input cannot be empty!</source>
        <translation>¡La entrada no puede estar vacía!</translation>
    </message>
    <message>
        <source>str_input_ip_pincode</source>
        <translation>Introduzca IP o código PIN</translation>
    </message>
</context>
<context>
    <name>DevieceNotFoundWidget</name>
    <message>
        <source>History</source>
        <translation>Historial de dispositivos</translation>
    </message>
    <message>
        <source>str_connect_same_net</source>
        <translation>Asegúrese de estar conectado a la misma red que el receptor</translation>
    </message>
    <message>
        <source>Screening guide</source>
        <translation>Guía de proyección</translation>
    </message>
    <message>
        <source>Input cannot be empty!</source>
        <translation>¡La entrada no puede estar vacía!</translation>
    </message>
    <message>
        <source>str_input_ip_pincode</source>
        <translation>Introduzca IP o código PIN</translation>
    </message>
</context>
<context>
    <name>HistoryWidget</name>
    <message>
        <source>empty history</source>
        <translation>No se encontró ningún dispositivo</translation>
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
