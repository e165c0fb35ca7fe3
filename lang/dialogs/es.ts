<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
<context>
    <name>messageBox</name>
    <message>
        <source>Vimbly</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>str_version</source>
        <translation>Versión: </translation>
    </message>
    <message>
        <source>str_copyright</source>
        <translation>Copyright © %1. Todos los derechos reservados.</translation>
    </message>
    <message>
        <source>str_company_website</source>
        <translation>Sitio web: </translation>
    </message>
    <message>
        <source>str_ok</source>
        <translation>Aceptar</translation>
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
        <translation>Aceptar</translation>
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
        <translation>Introduzca la contraseña</translation>
    </message>
    <message>
        <source>str_password_erro</source>
        <translation>¡Contraseña incorrecta!</translation>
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
        <translation>La primera vez que se ejecuta Nortavia hay que instalar el controlador; de lo contrario, no se podrá usar la pantalla extendida virtual.</translation>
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
        <translation>Nombre</translation>
    </message>
    <message>
        <source>name show server</source>
        <translation>Tu nombre se mostrará en el receptor</translation>
    </message>
    <message>
        <source>Input cannot be empty!</source>
        <translation>¡El campo no puede estar vacío!</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Aceptar</translation>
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
        <translation>Buscando actualizaciones...</translation>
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
        <translation>¡El campo no puede estar vacío!</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <source>loading</source>
        <translation>Cargando...</translation>
    </message>
    <message>
        <source>keep_same_network</source>
        <translation>Entrada incorrecta o no está conectado a la misma red</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Volver a introducir</translation>
    </message>
    <message>
        <source>please_retry</source>
        <translation>Introdúzcala de nuevo</translation>
    </message>
    <message>
        <source>input password</source>
        <translation>Introduzca la contraseña</translation>
    </message>
    <message>
        <source>input %1 password</source>
        <translation>Introduzca la contraseña de %1</translation>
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
        <translation>Rechazar</translation>
    </message>
    <message>
        <source>Accpet</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Aceptar</translation>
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
        <translation>¡Error de red! Reconectando: %1 (Total: %2)</translation>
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
        <translation>Acerca de</translation>
    </message>
    <message>
        <source>Vimbly</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>update</source>
        <translation>Buscar actualizaciones</translation>
    </message>
    <message>
        <source>policy</source>
        <translation>Política de privacidad</translation>
    </message>
    <message>
        <source>protocol</source>
        <translation>Acuerdo de servicio</translation>
    </message>
    <message>
        <source>Ver:%1</source>
        <translation>Versión %1</translation>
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
        <translation>Teclas de acceso rápido</translation>
    </message>
    <message>
        <source>start_stop_share</source>
        <translation>Iniciar/detener el uso compartido</translation>
    </message>
    <message>
        <source>pause_resume</source>
        <translation>Pausar/reanudar el uso compartido</translation>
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
        <translation>Restaurar valores predeterminados</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <source>NONE</source>
        <translation>Ninguno</translation>
    </message>
    <message>
        <source>On a Wayland desktop the hot keys work only while a window of this program is active.</source>
        <translation>En un escritorio Wayland, las teclas de acceso rápido solo funcionan mientras una ventana de este programa está activa.</translation>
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
        <translation>Pulse una combinación de teclas</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <source>NONE</source>
        <translation>Ninguno</translation>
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
        <translation>¡Error! El puerto está ocupado. Cierre el receptor VimblyPro</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>check portting</source>
        <translation>Esperando a que se libere el puerto...</translation>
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
        <translation>El receptor quiere enviarle un archivo</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>save</source>
        <translation>Guardar</translation>
    </message>
    <message>
        <source>server %1,send file %2</source>
        <translation>El receptor %1 quiere enviarle un archivo: %2</translation>
    </message>
</context>
</TS>
