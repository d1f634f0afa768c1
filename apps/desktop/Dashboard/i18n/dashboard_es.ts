<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es" sourcelanguage="en">
<context>
    <name>BackgroundPage</name>
    <message>
        <source>Background</source>
        <extracomment>Short toolbar title of the background-backups page (15 characters at most)</extracomment>
        <translation>Segundo plano</translation>
    </message>
    <message>
        <source>Background backups</source>
        <translation>Copias en segundo plano</translation>
    </message>
    <message>
        <source>Tolm Doze Zidivi Agent backs up on schedule, also with the app closed.</source>
        <translation>El agente de Tolm Doze Zidivi hace las copias según lo programado, también con la aplicación cerrada.</translation>
    </message>
    <message>
        <source>On</source>
        <translation>Activadas</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Desactivadas</translation>
    </message>
    <message>
        <source>This build has no shared data folder: the data is not shared with the agent.</source>
        <translation>Esta versión no tiene carpeta de datos compartida: los datos no se comparten con el agente.</translation>
    </message>
    <message>
        <source>Tolm starts the agent when you log in; you can also turn it off with your system’s service tools.</source>
        <translation>Tolm inicia el agente al iniciar sesión; también puedes desactivarlo con las herramientas de servicios de tu sistema.</translation>
    </message>
    <message>
        <source>Without it, Tolm backs up only when you choose Back Up Now.</source>
        <translation>Sin él, Tolm solo hace copia cuando eliges Hacer copia ahora.</translation>
    </message>
    <message>
        <source>Background agent running.</source>
        <translation>El agente en segundo plano está funcionando.</translation>
    </message>
    <message>
        <source>Background agent enabled; starting…</source>
        <translation>Agente en segundo plano activado; iniciándose…</translation>
    </message>
    <message>
        <source>Allow the Tolm agent in your system’s startup applications.</source>
        <translation>Da permiso al agente de Tolm en las aplicaciones de inicio de tu sistema.</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Nunca</translation>
    </message>
    <message numerus="yes">
        <source>%Ln day</source>
        <translation>
            <numerusform>%Ln día</numerusform>
            <numerusform>%Ln días</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln days</source>
        <translation>
            <numerusform>%Ln día</numerusform>
            <numerusform>%Ln días</numerusform>
        </translation>
    </message>
    <message>
        <source>Unavailable</source>
        <translation>No disponible</translation>
    </message>
    <message>
        <source>The agent runs as a systemd user service.</source>
        <translation>El agente funciona como servicio de usuario de systemd.</translation>
    </message>
</context>
<context>
    <name>BackgroundRows</name>
    <message>
        <source>Back up in the background</source>
        <translation>Hacer copias en segundo plano</translation>
    </message>
    <message>
        <source>Copies run on schedule even when Tolm Doze Zidivi is closed.</source>
        <translation>Las copias se hacen según lo programado aunque Tolm Doze Zidivi esté cerrado.</translation>
    </message>
    <message>
        <source>Only when connected to power</source>
        <translation>Solo con el ordenador conectado a la corriente</translation>
    </message>
    <message>
        <source>Not on metered networks</source>
        <translation>No en redes con límite de datos</translation>
    </message>
    <message>
        <source>Mobile hotspots and other networks marked as metered.</source>
        <translation>Puntos de acceso móviles y otras redes marcadas con límite de datos.</translation>
    </message>
    <message>
        <source>Warn about accounts without recent backups</source>
        <translation>Avisar de cuentas sin copias recientes</translation>
    </message>
    <message>
        <source>When an account goes this long without a successful backup. Tolm’s window shows it too.</source>
        <translation>Cuando una cuenta pasa este tiempo sin una copia correcta. La ventana de Tolm también lo muestra.</translation>
    </message>
</context>
<context>
    <name>BackgroundTexts</name>
    <message>
        <source>The background agent is missing from this copy of Tolm.</source>
        <translation>Falta el agente en segundo plano en esta copia de Tolm.</translation>
    </message>
    <message>
        <source>This session has no service manager to start Tolm’s background agent, so Tolm backs up when you choose Back Up Now.</source>
        <translation>Esta sesión no tiene un gestor de servicios que inicie el agente en segundo plano de Tolm, así que Tolm hace copias cuando eliges Hacer copia ahora.</translation>
    </message>
    <message>
        <source>Background backups unavailable</source>
        <translation>Copias en segundo plano no disponibles</translation>
    </message>
    <message>
        <source>Tolm backs up only when you choose Back Up Now</source>
        <translation>Tolm solo hace copias cuando eliges Hacer copia ahora</translation>
    </message>
</context>
<context>
    <name>ByteWords</name>
    <message>
        <source>Zero KB</source>
        <translation>Cero KB</translation>
    </message>
    <message>
        <source>KB</source>
        <translation>KB</translation>
    </message>
    <message>
        <source>MB</source>
        <translation>MB</translation>
    </message>
    <message>
        <source>GB</source>
        <translation>GB</translation>
    </message>
    <message>
        <source>TB</source>
        <translation>TB</translation>
    </message>
    <message>
        <source>PB</source>
        <translation>PB</translation>
    </message>
    <message>
        <source>EB</source>
        <translation>EB</translation>
    </message>
    <message numerus="yes">
        <source>%Ln byte</source>
        <translation>
            <numerusform>%Ln byte</numerusform>
            <numerusform>%Ln bytes</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln bytes</source>
        <translation>
            <numerusform>%Ln byte</numerusform>
            <numerusform>%Ln bytes</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>DestinationDetailView</name>
    <message>
        <source>Encrypted (age)</source>
        <translation>Cifrado (age)</translation>
    </message>
    <message>
        <source>Details</source>
        <translation>Detalles</translation>
    </message>
    <message>
        <source>Last upload</source>
        <translation>Última subida</translation>
    </message>
    <message>
        <source>Files</source>
        <translation>Archivos</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Tamaño</translation>
    </message>
    <message>
        <source>Backups go here</source>
        <translation>Las copias van aquí</translation>
    </message>
    <message>
        <source>Tolm keeps your mail there in open formats: it can be read without Tolm too, with the free age tool and your recovery key.</source>
        <translation>Tolm guarda allí tu correo en formatos abiertos: también se puede leer sin Tolm, con la herramienta libre age y tu clave de recuperación.</translation>
    </message>
    <message>
        <source>One mbox file per folder and month, manifest.json and a copy of the index. The mbox files and the index copy are encrypted with age; manifest.json is not.</source>
        <translation>Un archivo mbox por carpeta y mes, manifest.json y una copia del índice. Los archivos mbox y la copia del índice van cifrados con age; manifest.json, no.</translation>
    </message>
    <message>
        <source>Tolm keeps your mail there in open formats: it can be read without Tolm too.</source>
        <translation>Tolm guarda allí tu correo en formatos abiertos: también se puede leer sin Tolm.</translation>
    </message>
    <message>
        <source>One mbox file per folder and month, manifest.json and a copy of the index.</source>
        <translation>Un archivo mbox por carpeta y mes, manifest.json y una copia del índice.</translation>
    </message>
    <message>
        <source>Encryption</source>
        <translation>Cifrado</translation>
    </message>
    <message>
        <source>This computer’s key</source>
        <translation>La clave de este ordenador</translation>
    </message>
    <message>
        <source>In this computer’s keyring. Tolm uses it to check and open these backups here; uploading needs no secret.</source>
        <translation>En el depósito de claves de este ordenador. Tolm la usa para comprobar y abrir estas copias aquí; para subir no hace falta ningún secreto.</translation>
    </message>
    <message>
        <source>Recovery key</source>
        <translation>Clave de recuperación</translation>
    </message>
    <message>
        <source>Yours: Tolm showed it once and doesn’t keep it. With it you can open these backups on any computer, with Tolm or with the age tool.</source>
        <translation>La tuya: Tolm te la mostró una vez y no la guarda. Con ella puedes abrir estas copias en cualquier ordenador, con Tolm o con la herramienta age.</translation>
    </message>
    <message>
        <source>Your messages, their subjects and addresses are encrypted. Without a key, whoever can see the destination still sees this computer’s name, the names of your accounts and folders, which months have mail, how large the files are, how many messages each holds and when the backups ran.</source>
        <translation>Tus mensajes, sus asuntos y direcciones van cifrados. Sin clave, quien pueda ver el destino sigue viendo el nombre de este ordenador, los nombres de tus cuentas y carpetas, qué meses tienen correo, el tamaño de los archivos, cuántos mensajes tiene cada uno y cuándo se hicieron las copias.</translation>
    </message>
    <message>
        <source>Account and folder names appear as slugs in the file paths; the counts and dates are in manifest.json, which is not encrypted.</source>
        <translation>Los nombres de cuentas y carpetas aparecen como slugs en las rutas de los archivos; los recuentos y las fechas están en manifest.json, que no va cifrado.</translation>
    </message>
    <message>
        <source>Backups restore from the copy on this computer, so restoring works as usual.</source>
        <translation>Las copias se restauran desde la copia de este ordenador, así que restaurar funciona como siempre.</translation>
    </message>
    <message>
        <source>Destination Settings…</source>
        <translation>Configuración de destinos…</translation>
    </message>
</context>
<context>
    <name>DestinationPage</name>
    <message>
        <source>S3-compatible storage</source>
        <translation>Almacenamiento compatible con S3</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Sí</translation>
    </message>
    <message>
        <source>No, paused</source>
        <translation>No, en pausa</translation>
    </message>
    <message>
        <source>Yes, once it’s available again</source>
        <translation>Sí, cuando vuelva a estar disponible</translation>
    </message>
</context>
<context>
    <name>DestinationProgressList</name>
    <message>
        <source>Uploads</source>
        <translation>Subidas</translation>
    </message>
    <message>
        <source>+%1 more</source>
        <translation>+%1 más</translation>
    </message>
    <message>
        <source>Your mail is already saved on this computer.</source>
        <translation>Tu correo ya está guardado en este ordenador.</translation>
    </message>
</context>
<context>
    <name>OverviewDestinationRow</name>
    <message>
        <source>Shows the destination</source>
        <translation>Muestra el destino</translation>
    </message>
</context>
<context>
    <name>OverviewPage</name>
    <message>
        <source>“%1” couldn’t be paused.</source>
        <translation>No se pudo pausar «%1».</translation>
    </message>
</context>
<context>
    <name>OverviewTexts</name>
    <message>
        <source>No accounts yet</source>
        <translation>Aún no hay cuentas</translation>
    </message>
    <message>
        <source>No account is being backed up</source>
        <translation>No se está haciendo copia de ninguna cuenta</translation>
    </message>
    <message>
        <source>Your saved mail stays: you can still search and export it.</source>
        <translation>El correo guardado se conserva: puedes seguir buscándolo y exportándolo.</translation>
    </message>
    <message numerus="yes">
        <source>%Ln of %1 accounts is safe and up to date</source>
        <translation>
            <numerusform>%Ln de %1 cuentas está a salvo y al día</numerusform>
            <numerusform>%Ln de %1 cuentas están a salvo y al día</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln of %1 accounts are safe and up to date</source>
        <translation>
            <numerusform>%Ln de %1 cuentas está a salvo y al día</numerusform>
            <numerusform>%Ln de %1 cuentas están a salvo y al día</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln account needs attention</source>
        <translation>
            <numerusform>%Ln cuenta necesita atención</numerusform>
            <numerusform>%Ln cuentas necesitan atención</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln accounts need attention</source>
        <translation>
            <numerusform>%Ln cuenta necesita atención</numerusform>
            <numerusform>%Ln cuentas necesitan atención</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 needs you. %2. Your saved mail is fine.</source>
        <translation>%1 te necesita. %2. Tu correo guardado está bien.</translation>
    </message>
    <message>
        <source>%1 need you. Your saved mail is fine.</source>
        <translation>%1 te necesitan. Tu correo guardado está bien.</translation>
    </message>
    <message>
        <source>Your mail is already saved on this computer. You can close the window: Tolm carries on.</source>
        <translation>Tu correo ya está guardado en este ordenador. Puedes cerrar la ventana: Tolm continúa.</translation>
    </message>
    <message numerus="yes">
        <source>Backing up %Ln account…</source>
        <translation>
            <numerusform>Haciendo copia de %Ln cuenta…</numerusform>
            <numerusform>Haciendo copia de %Ln cuentas…</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Backing up %Ln accounts…</source>
        <translation>
            <numerusform>Haciendo copia de %Ln cuenta…</numerusform>
            <numerusform>Haciendo copia de %Ln cuentas…</numerusform>
        </translation>
    </message>
    <message>
        <source>Everything saved so far is safe. You can close the window: Tolm carries on.</source>
        <translation>Todo lo guardado hasta ahora está a salvo. Puedes cerrar la ventana: Tolm continúa.</translation>
    </message>
    <message>
        <source>Waiting for the first backup</source>
        <translation>Esperando la primera copia</translation>
    </message>
    <message>
        <source>The first backup downloads all your mail and may take a while.</source>
        <translation>La primera copia descarga todo tu correo y puede tardar un rato.</translation>
    </message>
    <message>
        <source>All mail is safe</source>
        <translation>Todo el correo está a salvo</translation>
    </message>
    <message>
        <source>Last backup %1</source>
        <translation>Última copia %1</translation>
    </message>
    <message>
        <source>Next backup in a moment</source>
        <translation>Próxima copia en un momento</translation>
    </message>
    <message numerus="yes">
        <source>%Ln paused</source>
        <translation>
            <numerusform>%Ln en pausa</numerusform>
            <numerusform>%Ln en pausa</numerusform>
        </translation>
    </message>
    <message>
        <source>S3-compatible storage</source>
        <translation>Almacenamiento compatible con S3</translation>
    </message>
    <message>
        <source>Last upload %1</source>
        <translation>Última subida %1</translation>
    </message>
    <message>
        <source>last upload %1</source>
        <translation>última subida %1</translation>
    </message>
    <message numerus="yes">
        <source>%Ln file</source>
        <translation>
            <numerusform>%Ln archivo</numerusform>
            <numerusform>%Ln archivos</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln files</source>
        <translation>
            <numerusform>%Ln archivo</numerusform>
            <numerusform>%Ln archivos</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln of %1 backed-up accounts is safe and up to date</source>
        <translation>
            <numerusform>%Ln de %1 cuentas con copia está a salvo y al día</numerusform>
            <numerusform>%Ln de %1 cuentas con copia están a salvo y al día</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln of %1 backed-up accounts are safe and up to date</source>
        <translation>
            <numerusform>%Ln de %1 cuentas con copia está a salvo y al día</numerusform>
            <numerusform>%Ln de %1 cuentas con copia están a salvo y al día</numerusform>
        </translation>
    </message>
    <message>
        <source>Background backups are off: choose Back Up All to go on with the first backup.</source>
        <translation>Las copias en segundo plano están desactivadas: elige Hacer copia de todo para seguir con la primera copia.</translation>
    </message>
    <message>
        <source>Background backups can’t run in this session: choose Back Up All to go on with the first backup.</source>
        <translation>Las copias en segundo plano no pueden funcionar en esta sesión: elige Hacer copia de todo para seguir con la primera copia.</translation>
    </message>
</context>
<context>
    <name>OverviewView</name>
    <message>
        <source>Overview</source>
        <translation>Resumen</translation>
    </message>
    <message>
        <source>Accounts</source>
        <translation>Cuentas</translation>
    </message>
    <message>
        <source>“%1” couldn’t be resumed.</source>
        <translation>No se pudo reanudar «%1».</translation>
    </message>
    <message>
        <source>Destinations</source>
        <translation>Destinos</translation>
    </message>
    <message>
        <source>Add an account to start backing up your mail</source>
        <translation>Añade una cuenta para empezar a hacer copia de tu correo</translation>
    </message>
    <message>
        <source>Gmail, Outlook.com, Microsoft 365 or any IMAP account. It takes about two minutes.</source>
        <translation>Gmail, Outlook.com, Microsoft 365 o cualquier cuenta IMAP. Se tarda unos dos minutos.</translation>
    </message>
    <message>
        <source>Add Account…</source>
        <translation>Añadir cuenta…</translation>
    </message>
    <message>
        <source>Import an .mbox File…</source>
        <translation>Importar un archivo .mbox…</translation>
    </message>
    <message>
        <source>Import mail you exported, for example from Google Takeout, Thunderbird or Apple Mail.</source>
        <translation>Importa el correo que exportaste, por ejemplo de Google Takeout, Thunderbird o Apple Mail.</translation>
    </message>
</context>
<context>
    <name>StatusPill</name>
    <message>
        <source>Needs attention</source>
        <translation>Necesita atención</translation>
    </message>
    <message>
        <source>Up to date</source>
        <translation>Al día</translation>
    </message>
    <message>
        <source>First backup</source>
        <translation>Primera copia</translation>
    </message>
    <message>
        <source>Backing up…</source>
        <translation>Haciendo copia…</translation>
    </message>
    <message>
        <source>Some problems</source>
        <translation>Algunos problemas</translation>
    </message>
    <message>
        <source>Last backup failed</source>
        <translation>La última copia falló</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>En pausa</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Detenida</translation>
    </message>
    <message>
        <source>Deleting…</source>
        <translation>Eliminando…</translation>
    </message>
    <message>
        <source>Not backed up yet</source>
        <translation>Aún sin copia</translation>
    </message>
    <message>
        <source>Offline</source>
        <extracomment>Status of an account imported from mbox files: it has no server</extracomment>
        <translation>Sin servidor</translation>
    </message>
    <message>
        <source>Unavailable</source>
        <translation>No disponible</translation>
    </message>
    <message>
        <source>Nothing uploaded yet</source>
        <translation>Aún no se ha subido nada</translation>
    </message>
    <message>
        <source>Uploading</source>
        <translation>Subiendo</translation>
    </message>
    <message>
        <source>Copies waiting</source>
        <extracomment>A destination connected again whose copies go up with the next backup</extracomment>
        <translation>Copias en espera</translation>
    </message>
</context>
<context>
    <name>StatusTexts</name>
    <message>
        <source>Downloading messages</source>
        <translation>Descargando mensajes</translation>
    </message>
    <message>
        <source>Checking for changes</source>
        <translation>Buscando cambios</translation>
    </message>
    <message>
        <source>Waiting for the server (it asked Tolm to slow down)</source>
        <translation>Esperando al servidor (pidió a Tolm que fuera más despacio)</translation>
    </message>
    <message>
        <source>Restoring messages</source>
        <translation>Restaurando mensajes</translation>
    </message>
    <message>
        <source>Deleting files on the destinations</source>
        <translation>Eliminando archivos en los destinos</translation>
    </message>
    <message>
        <source>Importing messages</source>
        <translation>Importando mensajes</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>Conectando</translation>
    </message>
    <message>
        <source>Gmail’s daily download limit was reached</source>
        <translation>Se alcanzó el límite diario de descarga de Gmail</translation>
    </message>
    <message>
        <source>The server’s download limit was reached</source>
        <translation>Se alcanzó el límite de descarga del servidor</translation>
    </message>
    <message numerus="yes">
        <source>%Ln folder couldn’t be backed up</source>
        <translation>
            <numerusform>No se pudo copiar %Ln carpeta</numerusform>
            <numerusform>No se pudieron copiar %Ln carpetas</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln folders couldn’t be backed up</source>
        <translation>
            <numerusform>No se pudo copiar %Ln carpeta</numerusform>
            <numerusform>No se pudieron copiar %Ln carpetas</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln message will be retried</source>
        <translation>
            <numerusform>%Ln mensaje se volverá a intentar</numerusform>
            <numerusform>%Ln mensajes se volverán a intentar</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln messages will be retried</source>
        <translation>
            <numerusform>%Ln mensaje se volverá a intentar</numerusform>
            <numerusform>%Ln mensajes se volverán a intentar</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln message couldn’t be saved</source>
        <translation>
            <numerusform>No se pudo guardar %Ln mensaje</numerusform>
            <numerusform>No se pudieron guardar %Ln mensajes</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln messages couldn’t be saved</source>
        <translation>
            <numerusform>No se pudo guardar %Ln mensaje</numerusform>
            <numerusform>No se pudieron guardar %Ln mensajes</numerusform>
        </translation>
    </message>
    <message>
        <source>A message of %1 in %2 is too large to back up</source>
        <extracomment>%1 is the message&apos;s size (&quot;1.1 GB&quot;), %2 the name of its folder on the server</extracomment>
        <translation>Un mensaje de %1 en %2 es demasiado grande para copiarlo</translation>
    </message>
    <message numerus="yes">
        <source>%Ln message is too large to back up</source>
        <translation>
            <numerusform>%Ln mensaje es demasiado grande para copiarlo</numerusform>
            <numerusform>%Ln mensajes son demasiado grandes para copiarlos</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln messages are too large to back up</source>
        <translation>
            <numerusform>%Ln mensaje es demasiado grande para copiarlo</numerusform>
            <numerusform>%Ln mensajes son demasiado grandes para copiarlos</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>No successful backup in %Ln day</source>
        <translation>
            <numerusform>Ninguna copia correcta en %Ln día</numerusform>
            <numerusform>Ninguna copia correcta en %Ln días</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>No successful backup in %Ln days</source>
        <translation>
            <numerusform>Ninguna copia correcta en %Ln día</numerusform>
            <numerusform>Ninguna copia correcta en %Ln días</numerusform>
        </translation>
    </message>
    <message>
        <source>The server no longer accepts the password</source>
        <translation>El servidor ya no acepta la contraseña</translation>
    </message>
    <message>
        <source>Gmail rejected the app password</source>
        <translation>Gmail rechazó la contraseña de aplicación</translation>
    </message>
    <message>
        <source>The Microsoft sign-in has expired</source>
        <translation>El inicio de sesión de Microsoft ha caducado</translation>
    </message>
    <message>
        <source>Your organization must approve Tolm</source>
        <translation>Tu organización debe aprobar Tolm</translation>
    </message>
    <message>
        <source>Microsoft rejected Tolm’s sign-in request</source>
        <translation>Microsoft ha rechazado la solicitud de inicio de sesión de Tolm</translation>
    </message>
    <message>
        <source>IMAP is turned off for this mailbox</source>
        <translation>IMAP está desactivado en este buzón</translation>
    </message>
    <message>
        <source>Can’t reach the mail server</source>
        <translation>No se puede acceder al servidor de correo</translation>
    </message>
    <message>
        <source>Can’t set up a secure connection</source>
        <translation>No se puede establecer una conexión segura</translation>
    </message>
    <message>
        <source>The server asked Tolm to slow down</source>
        <translation>El servidor pidió a Tolm que fuera más despacio</translation>
    </message>
    <message>
        <source>The connection kept dropping</source>
        <translation>La conexión se cortaba una y otra vez</translation>
    </message>
    <message>
        <source>Tolm couldn’t connect to the account</source>
        <translation>Tolm no pudo conectarse a la cuenta</translation>
    </message>
    <message>
        <source>Gmail’s All Mail isn’t available over IMAP</source>
        <translation>«Todos» de Gmail no está disponible por IMAP</translation>
    </message>
    <message>
        <source>Many messages disappeared from the server at once</source>
        <translation>Muchos mensajes desaparecieron del servidor a la vez</translation>
    </message>
    <message>
        <source>Nothing to do: the copy continues by itself when the limit resets.</source>
        <translation>No hay que hacer nada: la copia sigue sola cuando se renueve el límite.</translation>
    </message>
    <message>
        <source>Tolm tries them again in the next backup.</source>
        <translation>Tolm las volverá a intentar en la próxima copia.</translation>
    </message>
    <message>
        <source>They failed to download this time; Tolm tries again in the next backup.</source>
        <translation>Esta vez no se pudieron descargar; Tolm lo volverá a intentar en la próxima copia.</translation>
    </message>
    <message>
        <source>They failed five times and Tolm stopped asking for them. Everything else is safe.</source>
        <translation>Fallaron cinco veces y Tolm dejó de pedirlos. Todo lo demás está a salvo.</translation>
    </message>
    <message>
        <source>It is bigger than Tolm can download, so Tolm doesn’t ask for it again. Everything else is backed up. To keep it, save it from your mail program.</source>
        <translation>Es más grande de lo que Tolm puede descargar, así que Tolm no vuelve a pedirlo. Todo lo demás está copiado. Para conservarlo, guárdalo desde tu programa de correo.</translation>
    </message>
    <message>
        <source>They are bigger than Tolm can download (the largest is %1, in %2), so Tolm doesn’t ask for them again. Everything else is backed up. To keep them, save them from your mail program.</source>
        <extracomment>%1 is the size of the largest message (&quot;1.1 GB&quot;), %2 the name of its folder on the server</extracomment>
        <translation>Son más grandes de lo que Tolm puede descargar (el mayor tiene %1, en %2), así que Tolm no vuelve a pedirlos. Todo lo demás está copiado. Para conservarlos, guárdalos desde tu programa de correo.</translation>
    </message>
    <message>
        <source>Tolm backs it up on schedule, but no backup has ended well. Back it up now to see what happens.</source>
        <translation>Tolm hace la copia según lo programado, pero ninguna ha terminado bien. Haz una copia ahora para ver qué ocurre.</translation>
    </message>
    <message>
        <source>Background backups are off: Tolm only backs up when you choose Back Up Now.</source>
        <translation>Las copias en segundo plano están desactivadas: Tolm solo hace copia cuando eliges Hacer copia ahora.</translation>
    </message>
    <message>
        <source>Scheduled backups wait until this computer is connected to power.</source>
        <translation>Las copias programadas esperan a que este ordenador esté conectado a la corriente.</translation>
    </message>
    <message>
        <source>Scheduled backups wait for a network that isn’t metered.</source>
        <translation>Las copias programadas esperan a una red sin límite de datos.</translation>
    </message>
    <message>
        <source>Give Tolm the password again so it can back it up.</source>
        <translation>Vuelve a dar la contraseña a Tolm para que pueda hacer la copia.</translation>
    </message>
    <message>
        <source>Sign in again so Tolm can back it up.</source>
        <translation>Vuelve a iniciar sesión para que Tolm pueda hacer la copia.</translation>
    </message>
    <message>
        <source>If you changed it, give Tolm the new one with Change Password. Your backup stays.</source>
        <translation>Si la cambiaste, da la nueva a Tolm con Cambiar contraseña. Tu copia se conserva.</translation>
    </message>
    <message>
        <source>Create a new app password in your Google account and give it to Tolm with Change Password. Your backup stays.</source>
        <translation>Crea una contraseña de aplicación nueva en tu cuenta de Google y dásela a Tolm con Cambiar contraseña. Tu copia se conserva.</translation>
    </message>
    <message>
        <source>Choose Sign In Again and sign in with Microsoft. Your backup stays.</source>
        <translation>Elige Volver a iniciar sesión e inicia sesión con Microsoft. Tu copia se conserva.</translation>
    </message>
    <message>
        <source>Ask your organization’s administrator to approve Tolm for your account.</source>
        <translation>Pide al administrador de tu organización que apruebe Tolm para tu cuenta.</translation>
    </message>
    <message>
        <source>Try again later. If it keeps happening, contact Tolm support.</source>
        <translation>Vuelve a intentarlo más tarde. Si sigue pasando, contacta con el soporte de Tolm.</translation>
    </message>
    <message>
        <source>Ask your administrator to turn on IMAP for your mailbox.</source>
        <translation>Pide a tu administrador que active IMAP en tu buzón.</translation>
    </message>
    <message>
        <source>Check this computer’s internet connection. Tolm tries again in a few minutes.</source>
        <translation>Comprueba la conexión a internet de este ordenador. Tolm lo volverá a intentar en unos minutos.</translation>
    </message>
    <message>
        <source>Check the server name and port in the account settings, or ask your provider.</source>
        <translation>Comprueba el nombre del servidor y el puerto en la configuración de la cuenta, o pregunta a tu proveedor.</translation>
    </message>
    <message>
        <source>Nothing to do: Tolm tries again soon and continues where it stopped.</source>
        <translation>No hay que hacer nada: Tolm lo volverá a intentar pronto y seguirá donde lo dejó.</translation>
    </message>
    <message>
        <source>Check the internet connection and the server settings. Tolm tries again in a few minutes.</source>
        <translation>Comprueba la conexión a internet y la configuración del servidor. Tolm lo volverá a intentar en unos minutos.</translation>
    </message>
    <message>
        <source>In Gmail’s settings, Labels, turn on “Show in IMAP” for All Mail.</source>
        <translation>En la configuración de Gmail, Etiquetas, activa «Mostrar en IMAP» para Todos.</translation>
    </message>
    <message>
        <source>Tolm keeps everything and waits for the next backup to confirm it before marking them as deleted on the server.</source>
        <translation>Tolm lo conserva todo y espera a que la próxima copia lo confirme antes de marcarlos como eliminados en el servidor.</translation>
    </message>
    <message>
        <source>The backup stopped because almost no space is left on this computer. Free up space until at least %1 is free: the backup then continues by itself from where it stopped.</source>
        <translation>La copia se detuvo porque casi no queda espacio en este ordenador. Libera espacio hasta que haya al menos %1 libres: la copia seguirá sola donde se detuvo.</translation>
    </message>
    <message>
        <source>Open Data Folder</source>
        <translation>Abrir la carpeta de datos</translation>
    </message>
    <message>
        <source>Open Gmail Settings</source>
        <translation>Abrir la configuración de Gmail</translation>
    </message>
    <message>
        <source>Create App Password</source>
        <translation>Crear contraseña de aplicación</translation>
    </message>
    <message>
        <source>In a moment</source>
        <translation>En un momento</translation>
    </message>
    <message>
        <source>Today at %1</source>
        <translation>Hoy a las %1</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>En pausa</translation>
    </message>
    <message>
        <source>Only when you choose Back Up Now</source>
        <translation>Solo cuando eliges Hacer copia ahora</translation>
    </message>
    <message>
        <source>Manual</source>
        <translation>Manual</translation>
    </message>
    <message>
        <source>Next today at %1</source>
        <translation>Próxima hoy a las %1</translation>
    </message>
    <message>
        <source>Next %1</source>
        <translation>Próxima %1</translation>
    </message>
    <message>
        <source>Last upload %1</source>
        <translation>Última subida %1</translation>
    </message>
    <message>
        <source>Unavailable since %1</source>
        <translation>No disponible desde %1</translation>
    </message>
    <message>
        <source>Nothing uploaded yet</source>
        <translation>Aún no se ha subido nada</translation>
    </message>
    <message>
        <source>Connect the disk or mount the network share. The copies wait on this computer and go up when it is back.</source>
        <translation>Conecta el disco o monta la unidad de red. Las copias esperan en este ordenador y se suben cuando vuelva.</translation>
    </message>
    <message>
        <source>Check the internet connection. If it works, the keys may have changed: remove the destination and add it again.</source>
        <translation>Comprueba la conexión a internet. Si funciona, puede que las claves hayan cambiado: quita el destino y vuelve a añadirlo.</translation>
    </message>
    <message numerus="yes">
        <source>Backing up %Ln account…</source>
        <translation>
            <numerusform>Haciendo copia de %Ln cuenta…</numerusform>
            <numerusform>Haciendo copia de %Ln cuentas…</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Backing up %Ln accounts…</source>
        <translation>
            <numerusform>Haciendo copia de %Ln cuenta…</numerusform>
            <numerusform>Haciendo copia de %Ln cuentas…</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln account needs attention</source>
        <translation>
            <numerusform>%Ln cuenta necesita atención</numerusform>
            <numerusform>%Ln cuentas necesitan atención</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln accounts need attention</source>
        <translation>
            <numerusform>%Ln cuenta necesita atención</numerusform>
            <numerusform>%Ln cuentas necesitan atención</numerusform>
        </translation>
    </message>
    <message>
        <source>Up to date</source>
        <translation>Al día</translation>
    </message>
    <message>
        <source>Up to date · last backup %1</source>
        <translation>Al día · última copia %1</translation>
    </message>
    <message>
        <source>No accounts yet</source>
        <translation>Aún no hay cuentas</translation>
    </message>
    <message>
        <source>Not backed up yet</source>
        <translation>Aún sin copia</translation>
    </message>
    <message>
        <source>No account is being backed up</source>
        <translation>No se está haciendo copia de ninguna cuenta</translation>
    </message>
    <message>
        <source>Connection lost. Trying again…</source>
        <translation>Se perdió la conexión. Intentándolo de nuevo…</translation>
    </message>
    <message>
        <source>Going on where the backup stopped</source>
        <translation>Siguiendo donde se detuvo la copia</translation>
    </message>
    <message>
        <source>When the limit resets, choose Back Up Now: the copy continues where it stopped.</source>
        <translation>Cuando el límite se restablezca, elige Hacer copia ahora: la copia continúa donde se detuvo.</translation>
    </message>
    <message>
        <source>Check this computer’s internet connection, then choose Back Up Now.</source>
        <translation>Comprueba la conexión a internet de este ordenador y elige Hacer copia ahora.</translation>
    </message>
    <message>
        <source>Choose Back Up Now in a few minutes: the backup continues where it stopped.</source>
        <translation>Elige Hacer copia ahora dentro de unos minutos: la copia continúa donde se detuvo.</translation>
    </message>
    <message>
        <source>Check the internet connection and the server settings, then choose Back Up Now.</source>
        <translation>Comprueba la conexión a internet y la configuración del servidor y elige Hacer copia ahora.</translation>
    </message>
    <message>
        <source>Uploading…</source>
        <translation>Subiendo…</translation>
    </message>
    <message>
        <source>Uploading %1 of %2 files</source>
        <translation>Subiendo %1 de %2 archivos</translation>
    </message>
    <message>
        <source>Connected again: the copies go up with the next backup</source>
        <translation>Conectado de nuevo: las copias suben con la próxima copia de seguridad</translation>
    </message>
    <message>
        <source>Waiting for its turn in this backup</source>
        <translation>Esperando su turno en esta copia</translation>
    </message>
    <message>
        <source>To send them now, choose Back Up All.</source>
        <translation>Para enviarlas ahora, elige Hacer copia de todo.</translation>
    </message>
    <message>
        <source>Waiting for the new password</source>
        <translation>Esperando la nueva contraseña</translation>
    </message>
    <message>
        <source>%1 doesn’t answer. Check the server name in the account settings, then choose Back Up Now.</source>
        <translation>%1 no responde. Comprueba el nombre del servidor en la configuración de la cuenta y luego elige Hacer copia ahora.</translation>
    </message>
    <message>
        <source>%1 doesn’t answer. Tolm tries again in a few minutes; if it keeps happening, check the server name in the account settings.</source>
        <translation>%1 no responde. Tolm lo volverá a intentar en unos minutos; si sigue pasando, comprueba el nombre del servidor en la configuración de la cuenta.</translation>
    </message>
    <message>
        <source>Some copies did not go up: %1</source>
        <extracomment>%1 is the destination&apos;s own words for what went wrong (&quot;I/O error: Read-only file system&quot;)</extracomment>
        <translation>Algunas copias no se subieron: %1</translation>
    </message>
    <message>
        <source>Some copies did not go up</source>
        <translation>Algunas copias no se subieron</translation>
    </message>
    <message>
        <source>The last upload failed (%1). The copies wait on this computer and go up with the next backup.</source>
        <extracomment>%1 is the destination&apos;s own words for what went wrong (&quot;I/O error: Read-only file system&quot;)</extracomment>
        <translation>La última subida falló (%1). Las copias esperan en este ordenador y se suben con la próxima copia de seguridad.</translation>
    </message>
    <message>
        <source>The last upload left copies out. They wait on this computer and go up with the next backup.</source>
        <translation>La última subida dejó copias fuera. Esperan en este ordenador y se suben con la próxima copia de seguridad.</translation>
    </message>
</context>
<context>
    <name>UploadTexts</name>
    <message>
        <source>Uploading to %1</source>
        <translation>Subiendo a %1</translation>
    </message>
    <message>
        <source>Uploading to %1 (%2/%3)</source>
        <translation>Subiendo a %1 (%2/%3)</translation>
    </message>
    <message numerus="yes">
        <source>Uploading to %Ln destination</source>
        <translation>
            <numerusform>Subiendo a %Ln destino</numerusform>
            <numerusform>Subiendo a %Ln destinos</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Uploading to %Ln destinations</source>
        <translation>
            <numerusform>Subiendo a %Ln destino</numerusform>
            <numerusform>Subiendo a %Ln destinos</numerusform>
        </translation>
    </message>
    <message>
        <source>Uploading to your destinations…</source>
        <translation>Subiendo a tus destinos…</translation>
    </message>
    <message>
        <source>the destination isn’t available</source>
        <translation>el destino no está disponible</translation>
    </message>
    <message>
        <source>its encryption keys couldn’t be used</source>
        <translation>no se pudieron usar sus claves de cifrado</translation>
    </message>
    <message>
        <source>the upload didn’t finish</source>
        <translation>la subida no terminó</translation>
    </message>
    <message numerus="yes">
        <source>%1 of %Ln file</source>
        <translation>
            <numerusform>%1 de %Ln archivo</numerusform>
            <numerusform>%1 de %Ln archivos</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 of %Ln files</source>
        <translation>
            <numerusform>%1 de %Ln archivo</numerusform>
            <numerusform>%1 de %Ln archivos</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 de %2</translation>
    </message>
    <message>
        <source>Uploading…</source>
        <translation>Subiendo…</translation>
    </message>
    <message numerus="yes">
        <source>%Ln file didn’t upload</source>
        <translation>
            <numerusform>%Ln archivo no se subió</numerusform>
            <numerusform>%Ln archivos no se subieron</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln files didn’t upload</source>
        <translation>
            <numerusform>%Ln archivo no se subió</numerusform>
            <numerusform>%Ln archivos no se subieron</numerusform>
        </translation>
    </message>
    <message>
        <source>Failed: %1</source>
        <translation>Falló: %1</translation>
    </message>
    <message>
        <source>Waiting</source>
        <extracomment>An upload to a destination whose turn has not come</extracomment>
        <translation>En espera</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Hecho</translation>
    </message>
    <message>
        <source>Upload stopped</source>
        <translation>Subida detenida</translation>
    </message>
    <message>
        <source>Turned off: nothing sent</source>
        <translation>Desactivado: no se envió nada</translation>
    </message>
</context>
</TS>
