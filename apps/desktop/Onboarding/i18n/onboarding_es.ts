<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es" sourcelanguage="en">
<context>
    <name>AccountSetup</name>
    <message>
        <source>Enter the full address, like %1.</source>
        <extracomment>%1 is a sample e-mail address</extracomment>
        <translation>Escribe la dirección completa, como %1.</translation>
    </message>
    <message>
        <source>Enter the password.</source>
        <translation>Escribe la contraseña.</translation>
    </message>
    <message>
        <source>An app password has 16 letters. Your normal password won’t work.</source>
        <translation>Una contraseña de aplicación tiene 16 letras. Tu contraseña normal no funcionará.</translation>
    </message>
    <message>
        <source>Enter the server name.</source>
        <translation>Escribe el nombre del servidor.</translation>
    </message>
    <message>
        <source>Enter only the server name, like %1.</source>
        <extracomment>%1 is a sample server name</extracomment>
        <translation>Escribe solo el nombre del servidor, como %1.</translation>
    </message>
    <message>
        <source>Enter a port number between 1 and 65535 (usually 993).</source>
        <translation>Escribe un número de puerto entre 1 y 65535 (normalmente 993).</translation>
    </message>
    <message>
        <source>This address is too long. An address has at most %1 characters, and at most %2 before the @.</source>
        <extracomment>%1 and %2 are numbers of characters</extracomment>
        <translation>Esta dirección es demasiado larga. Una dirección tiene como máximo %1 caracteres, y como máximo %2 antes de la @.</translation>
    </message>
    <message>
        <source>This server name is too long. A server name has at most %1 characters, and at most %2 between two dots.</source>
        <extracomment>%1 and %2 are numbers of characters</extracomment>
        <translation>Este nombre de servidor es demasiado largo. Un nombre de servidor tiene como máximo %1 caracteres, y como máximo %2 entre dos puntos.</translation>
    </message>
    <message>
        <source>This user name is too long. A user name has at most %1 characters.</source>
        <extracomment>%1 is a number of characters</extracomment>
        <translation>Este nombre de usuario es demasiado largo. Un nombre de usuario tiene como máximo %1 caracteres.</translation>
    </message>
</context>
<context>
    <name>AccountStep</name>
    <message>
        <source>Add your mail account</source>
        <translation>Añade tu cuenta de correo</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>Correo</translation>
    </message>
    <message>
        <source>you@example.com</source>
        <translation>tu@example.com</translation>
    </message>
    <message>
        <source>Looking up your provider…</source>
        <translation>Buscando tu proveedor…</translation>
    </message>
    <message>
        <source>Provider</source>
        <translation>Proveedor</translation>
    </message>
    <message>
        <source>Gmail or Google Workspace</source>
        <translation>Gmail o Google Workspace</translation>
    </message>
    <message>
        <source>Outlook.com or Microsoft 365</source>
        <translation>Outlook.com o Microsoft 365</translation>
    </message>
    <message>
        <source>Other (IMAP)</source>
        <translation>Otro (IMAP)</translation>
    </message>
    <message>
        <source>App password</source>
        <translation>Contraseña de aplicación</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>Servidor</translation>
    </message>
    <message>
        <source>Suggested servers</source>
        <translation>Servidores sugeridos</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Puerto</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>Usuario</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Contraseña</translation>
    </message>
    <message>
        <source>Create App Password…</source>
        <translation>Crear contraseña de aplicación…</translation>
    </message>
    <message>
        <source>An app password has 16 letters. Your normal password won’t work.</source>
        <translation>Una contraseña de aplicación tiene 16 letras. Tu contraseña normal no funcionará.</translation>
    </message>
    <message>
        <source>Gmail needs an app password</source>
        <translation>Gmail necesita una contraseña de aplicación</translation>
    </message>
    <message>
        <source>It’s a 16-letter password Google creates just for Tolm, so your real password is never shared. You need 2-Step Verification turned on. It takes about a minute.</source>
        <translation>Es una contraseña de 16 letras que Google crea solo para Tolm, así tu contraseña real nunca se comparte. Necesitas tener activada la verificación en dos pasos. Se tarda alrededor de un minuto.</translation>
    </message>
    <message>
        <source>This is a Google Workspace address: your administrator must allow IMAP and app passwords.</source>
        <translation>Es una dirección de Google Workspace: tu administrador debe permitir IMAP y las contraseñas de aplicación.</translation>
    </message>
    <message>
        <source>Create an app password in your Google account</source>
        <translation>Crea una contraseña de aplicación en tu cuenta de Google</translation>
    </message>
    <message>
        <source>Opens Google’s app passwords page in your browser.</source>
        <translation>Abre en tu navegador la página de contraseñas de aplicación de Google.</translation>
    </message>
    <message>
        <source>You can paste it with or without the spaces.</source>
        <translation>Puedes pegarla con o sin los espacios.</translation>
    </message>
    <message>
        <source>Sign in with Microsoft</source>
        <translation>Iniciar sesión con Microsoft</translation>
    </message>
    <message>
        <source>Your browser opens Microsoft’s sign-in page. Tolm never sees your password: Microsoft gives it permission to read your mail over IMAP, and you can revoke it at any time in your Microsoft account.</source>
        <translation>Tu navegador abre la página de inicio de sesión de Microsoft. Tolm nunca ve tu contraseña: Microsoft le da permiso para leer tu correo por IMAP, y puedes retirarlo cuando quieras en tu cuenta de Microsoft.</translation>
    </message>
    <message>
        <source>Work or school account (Microsoft 365): your organization may need to approve Tolm first.</source>
        <translation>Cuenta del trabajo o de un centro educativo (Microsoft 365): puede que tu organización tenga que aprobar Tolm antes.</translation>
    </message>
    <message>
        <source>Enter a port number between 1 and 65535 (usually 993).</source>
        <translation>Escribe un número de puerto entre 1 y 65535 (normalmente 993).</translation>
    </message>
    <message>
        <source>%1 needs an app-specific password, created in your %1 account settings.</source>
        <extracomment>%1 is the name of a mail provider, given twice</extracomment>
        <translation>%1 necesita una contraseña específica para la aplicación, creada en la configuración de tu cuenta de %1.</translation>
    </message>
    <message>
        <source>Settings for %1 filled in.</source>
        <extracomment>%1 is the name of a mail provider</extracomment>
        <translation>Configuración de %1 rellenada.</translation>
    </message>
    <message>
        <source>Tolm connects securely over TLS (usually port 993). The server and port are in your provider’s help pages; the user name is often your full address.</source>
        <translation>Tolm se conecta de forma segura por TLS (normalmente el puerto 993). El servidor y el puerto están en las páginas de ayuda de tu proveedor; el usuario suele ser tu dirección completa.</translation>
    </message>
    <message>
        <source>Tolm works out how to connect from your address.</source>
        <translation>Tolm averigua cómo conectarse a partir de tu dirección.</translation>
    </message>
    <message>
        <source>Have a Google Takeout file?</source>
        <translation>¿Tienes un archivo de Google Takeout?</translation>
    </message>
    <message>
        <source>Import it…</source>
        <translation>Importarlo…</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Continuar</translation>
    </message>
    <message>
        <source>Sign In with Microsoft</source>
        <translation>Iniciar sesión con Microsoft</translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation>Reintentar</translation>
    </message>
    <message>
        <source>Test Connection</source>
        <translation>Probar la conexión</translation>
    </message>
    <message>
        <source>Waiting for sign-in in your browser…</source>
        <translation>Esperando el inicio de sesión en el navegador…</translation>
    </message>
    <message>
        <source>Cancel Sign-In</source>
        <translation>Cancelar el inicio de sesión</translation>
    </message>
    <message>
        <source>The mail settings of %2 name the server %1, which is outside %2. Use it only if you know it belongs to your mail provider.</source>
        <extracomment>%1 is a server&apos;s name, %2 the domain of the mail address</extracomment>
        <translation>La configuración de correo de %2 indica el servidor %1, que está fuera de %2. Úsalo solo si sabes que pertenece a tu proveedor de correo.</translation>
    </message>
    <message>
        <source>Use %1</source>
        <extracomment>%1 is a server&apos;s name</extracomment>
        <translation>Usar %1</translation>
    </message>
    <message>
        <source>Testing the connection…</source>
        <translation>Probando la conexión…</translation>
    </message>
    <message>
        <source>Saving…</source>
        <translation>Guardando…</translation>
    </message>
</context>
<context>
    <name>AddedAccount</name>
    <message>
        <source>Connected to %1</source>
        <translation>Conectado a %1</translation>
    </message>
    <message>
        <source>Use Another Account</source>
        <translation>Usar otra cuenta</translation>
    </message>
    <message>
        <source>Which folders should Tolm back up?</source>
        <translation>¿Qué carpetas debe copiar Tolm?</translation>
    </message>
    <message>
        <source>Labels like Inbox, Sent or your own labels are included in All Mail, so they aren’t copied twice.</source>
        <translation>Las etiquetas como Recibidos, Enviados o las tuyas propias están incluidas en Todos, así que no se copian dos veces.</translation>
    </message>
    <message>
        <source>Leaving a folder out doesn’t delete anything; you can change it later with Edit.</source>
        <translation>Dejar fuera una carpeta no elimina nada; puedes cambiarlo después con Editar.</translation>
    </message>
</context>
<context>
    <name>BackgroundChoice</name>
    <message>
        <source>Back up in the background</source>
        <translation>Hacer copias en segundo plano</translation>
    </message>
    <message>
        <source>Starts Tolm Doze Zidivi’s background agent when you log in, so copies run even when the app is closed.</source>
        <translation>Inicia el agente en segundo plano de Tolm Doze Zidivi al iniciar sesión, para que las copias se hagan aunque la aplicación esté cerrada.</translation>
    </message>
</context>
<context>
    <name>LowDiskSpaceNote</name>
    <message>
        <source>Little space left for Tolm’s data</source>
        <translation>Queda poco espacio para los datos de Tolm</translation>
    </message>
    <message>
        <source>%1 free on this computer. A large mailbox may not fit: free up space before the first backup. If the disk fills up, the backup stops and continues once there’s room.</source>
        <extracomment>%1 is an amount of free disk space, such as &quot;4.3 GB&quot;</extracomment>
        <translation>%1 libres en este ordenador. Puede que un buzón grande no quepa: libera espacio antes de la primera copia. Si el disco se llena, la copia se detiene y continúa cuando haya sitio.</translation>
    </message>
</context>
<context>
    <name>RecoveryKeySheet</name>
    <message>
        <source>Save it somewhere other than this computer’s disk, such as a USB drive, or print it.</source>
        <translation>Guárdala en otro sitio que no sea el disco de este ordenador, como una memoria USB, o imprímela.</translation>
    </message>
    <message>
        <source>Text files (*.txt)</source>
        <translation>Archivos de texto (*.txt)</translation>
    </message>
    <message>
        <source>Use This File</source>
        <translation>Usar este archivo</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>Todos los archivos (*)</translation>
    </message>
    <message>
        <source>Creating the encryption keys…</source>
        <translation>Creando las claves de cifrado…</translation>
    </message>
    <message>
        <source>Save Your Recovery Key</source>
        <translation>Guarda tu clave de recuperación</translation>
    </message>
    <message>
        <source>Tolm encrypts this destination for two keys: this computer’s, kept in its keyring, and this recovery key, which only you keep. Tolm shows it only now and doesn’t save it.</source>
        <translation>Tolm cifra este destino para dos claves: la de este ordenador, guardada en su depósito de claves, y esta clave de recuperación, que solo guardas tú. Tolm solo la muestra ahora y no la guarda.</translation>
    </message>
    <message>
        <source>Recovery key</source>
        <translation>Clave de recuperación</translation>
    </message>
    <message>
        <source>Copied</source>
        <translation>Copiada</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Copiar</translation>
    </message>
    <message>
        <source>Copies the key hidden from clipboard managers. Tolm removes it from the clipboard when you continue.</source>
        <translation>Copia la clave oculta a los gestores del portapapeles. Tolm la quita del portapapeles cuando continúas.</translation>
    </message>
    <message>
        <source>Save as File…</source>
        <translation>Guardar como archivo…</translation>
    </message>
    <message>
        <source>Saved</source>
        <translation>Guardada</translation>
    </message>
    <message>
        <source>Tolm couldn’t copy the key hidden from clipboard managers, so it isn’t on the clipboard. Save it as a file instead.</source>
        <translation>Tolm no ha podido copiar la clave oculta a los gestores del portapapeles, así que no está en el portapapeles. Guárdala como archivo.</translation>
    </message>
    <message>
        <source>Tolm couldn’t save the file there. Choose another place.</source>
        <translation>Tolm no ha podido guardar el archivo ahí. Elige otro sitio.</translation>
    </message>
    <message>
        <source>That drive has no file permissions: anyone who can read the drive can read the key.</source>
        <translation>Esa unidad no tiene permisos de archivo: cualquiera que pueda leer la unidad puede leer la clave.</translation>
    </message>
    <message>
        <source>Without this key, these backups can’t be read on another computer</source>
        <translation>Sin esta clave, estas copias no se pueden leer en otro ordenador</translation>
    </message>
    <message>
        <source>If this computer is lost or its disk fails, the recovery key is the only way to open them, with Tolm or with the age tool. Keep it in a password manager, or print it and store it somewhere safe.</source>
        <translation>Si pierdes este ordenador o falla su disco, la clave de recuperación es la única forma de abrirlas, con Tolm o con la herramienta age. Guárdala en un gestor de contraseñas, o imprímela y guárdala en un sitio seguro.</translation>
    </message>
    <message>
        <source>Next, Tolm asks you to give the key back, to be sure it was saved.</source>
        <translation>A continuación, Tolm te pide la clave, para asegurarse de que la has guardado.</translation>
    </message>
    <message>
        <source>Confirm You Saved the Key</source>
        <translation>Confirma que has guardado la clave</translation>
    </message>
    <message>
        <source>Paste the recovery key from where you saved it, type it, or choose the file you saved. Tolm checks that it’s this computer’s recovery key.</source>
        <translation>Pega la clave de recuperación desde donde la guardaste, escríbela o elige el archivo que guardaste. Tolm comprueba que sea la clave de recuperación de este ordenador.</translation>
    </message>
    <message>
        <source>Choose Saved File…</source>
        <translation>Elegir archivo guardado…</translation>
    </message>
    <message>
        <source>That isn’t this computer’s recovery key. Check that you pasted all of it.</source>
        <translation>Esa no es la clave de recuperación de este ordenador. Comprueba que la has pegado entera.</translation>
    </message>
    <message>
        <source>That doesn’t look like a recovery key: it starts with %1.</source>
        <translation>Eso no parece una clave de recuperación: empieza por %1.</translation>
    </message>
    <message>
        <source>Tolm took the key off the clipboard: paste it from where you saved it.</source>
        <translation>Tolm ha quitado la clave del portapapeles: pégala desde donde la guardaste.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Continuar</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Atrás</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Confirmar</translation>
    </message>
    <message>
        <source>This is a new recovery key. A recovery key file you saved before, from a setup that wasn’t finished, no longer opens your backups: keep this one instead.</source>
        <translation>Esta es una clave de recuperación nueva. Un archivo de clave de recuperación que guardaste antes, de una configuración que no terminaste, ya no abre tus copias: guarda esta en su lugar.</translation>
    </message>
</context>
<context>
    <name>ScheduleForm</name>
    <message>
        <source>Frequency</source>
        <translation>Frecuencia</translation>
    </message>
    <message>
        <source>Day of the week</source>
        <translation>Día de la semana</translation>
    </message>
    <message>
        <source>Day of the month</source>
        <translation>Día del mes</translation>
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
        <source>Messages you receive and delete between two backups won’t be saved. Every 6 hours is a good balance for most people.</source>
        <translation>Los mensajes que recibas y elimines entre dos copias no se guardarán. Cada 6 horas es un buen equilibrio para la mayoría.</translation>
    </message>
    <message>
        <source>Gmail empties its Trash after 30 days, so a deleted message may be gone before the next backup.</source>
        <translation>Gmail vacía su Papelera a los 30 días, así que un mensaje eliminado puede desaparecer antes de la siguiente copia.</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Hora</translation>
    </message>
    <message>
        <source>Day and time</source>
        <translation>Día y hora</translation>
    </message>
    <message>
        <source>Manual</source>
        <translation>Manual</translation>
    </message>
    <message>
        <source>Every hour</source>
        <translation>Cada hora</translation>
    </message>
    <message>
        <source>Every %1 hours</source>
        <extracomment>%1 is a number of hours, always more than one</extracomment>
        <translation>Cada %1 horas</translation>
    </message>
    <message>
        <source>Daily</source>
        <translation>A diario</translation>
    </message>
    <message>
        <source>Weekly</source>
        <translation>Semanal</translation>
    </message>
    <message>
        <source>Monthly</source>
        <translation>Mensual</translation>
    </message>
    <message>
        <source>Every %1 minutes</source>
        <extracomment>%1 is a number of minutes</extracomment>
        <translation>Cada %1 minutos</translation>
    </message>
    <message>
        <source>Every day at %1</source>
        <extracomment>%1 is a time of day</extracomment>
        <translation>Todos los días a las %1</translation>
    </message>
    <message>
        <source>Every %1 at %2</source>
        <extracomment>%1 is the name of a weekday, %2 a time of day</extracomment>
        <translation>Cada %1 a las %2</translation>
    </message>
    <message>
        <source>On day %1 of every month at %2</source>
        <extracomment>%1 is a day of the month, %2 a time of day</extracomment>
        <translation>El día %1 de cada mes a las %2</translation>
    </message>
    <message>
        <source>Manual: only when you choose Back Up Now</source>
        <translation>Manual: solo cuando eliges Hacer copia ahora</translation>
    </message>
    <message>
        <source>Each backup only downloads what’s new, so frequent backups are quick.</source>
        <translation>Cada copia solo descarga lo nuevo, así que las copias frecuentes son rápidas.</translation>
    </message>
    <message>
        <source>Your computer’s local time. If it’s asleep or off then, Tolm backs up as soon as it can.</source>
        <translation>Hora local de tu ordenador. Si en ese momento está en reposo o apagado, Tolm hace la copia en cuanto puede.</translation>
    </message>
    <message>
        <source>In months without that day, on the last day. If your computer is asleep or off then, Tolm backs up as soon as it can.</source>
        <translation>En los meses sin ese día, el último día. Si en ese momento tu ordenador está en reposo o apagado, Tolm hace la copia en cuanto puede.</translation>
    </message>
    <message>
        <source>Tolm backs up only when you choose Back Up Now.</source>
        <translation>Tolm solo hace copias cuando eliges Hacer copia ahora.</translation>
    </message>
    <message>
        <source>The first backup downloads all your mail and may take a while. You can close the window: Tolm carries on.</source>
        <translation>La primera copia descarga todo tu correo y puede tardar un rato. Puedes cerrar la ventana: Tolm sigue.</translation>
    </message>
    <message>
        <source>The first backup downloads all your mail. Gmail limits how much can be downloaded per day, so a large mailbox may take a few days; Tolm carries on by itself.</source>
        <translation>La primera copia descarga todo tu correo. Gmail limita cuánto se puede descargar al día, así que un buzón grande puede tardar unos días; Tolm sigue por su cuenta.</translation>
    </message>
    <message>
        <source>The first backup downloads all your mail and may take a while. Background backups are off: keep Tolm open until it ends. If you close it, the backup continues from where it left off the next time you open Tolm.</source>
        <translation>La primera copia descarga todo tu correo y puede tardar un rato. Las copias en segundo plano están desactivadas: deja Tolm abierto hasta que termine. Si lo cierras, la copia continúa donde se quedó la próxima vez que abras Tolm.</translation>
    </message>
    <message>
        <source>The first backup downloads all your mail. Gmail limits how much can be downloaded per day, so a large mailbox may take a few days. Background backups are off: when the daily limit stops it, choose Back Up Now the next day, or turn on background backups so Tolm carries on by itself.</source>
        <translation>La primera copia descarga todo tu correo. Gmail limita cuánto se puede descargar al día, así que un buzón grande puede tardar unos días. Las copias en segundo plano están desactivadas: cuando el límite diario la detenga, elige Hacer copia ahora al día siguiente, o activa las copias en segundo plano para que Tolm siga por su cuenta.</translation>
    </message>
</context>
<context>
    <name>ScheduleSheet</name>
    <message>
        <source>Backup Schedule</source>
        <translation>Programación de copias</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Saving</source>
        <translation>Guardando</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Guardar</translation>
    </message>
</context>
<context>
    <name>ScheduleStep</name>
    <message>
        <source>How often should Tolm back up?</source>
        <translation>¿Cada cuánto debe hacer copias Tolm?</translation>
    </message>
    <message>
        <source>Starting the first backup</source>
        <translation>Iniciando la primera copia</translation>
    </message>
    <message>
        <source>Start First Backup</source>
        <translation>Iniciar la primera copia</translation>
    </message>
</context>
<context>
    <name>SetupProblem</name>
    <message>
        <source>The server didn’t accept the email or password</source>
        <translation>El servidor no ha aceptado el correo o la contraseña</translation>
    </message>
    <message>
        <source>Gmail needs an app password</source>
        <translation>Gmail necesita una contraseña de aplicación</translation>
    </message>
    <message>
        <source>IMAP is turned off for this mailbox</source>
        <translation>IMAP está desactivado en este buzón</translation>
    </message>
    <message>
        <source>Can’t set up a secure connection</source>
        <translation>No se puede establecer una conexión segura</translation>
    </message>
    <message>
        <source>The server took too long to answer</source>
        <translation>El servidor ha tardado demasiado en responder</translation>
    </message>
    <message>
        <source>Can’t reach the server</source>
        <translation>No se puede conectar con el servidor</translation>
    </message>
    <message>
        <source>The server refused the connection</source>
        <translation>El servidor ha rechazado la conexión</translation>
    </message>
    <message>
        <source>The server is limiting connections right now</source>
        <translation>El servidor está limitando las conexiones ahora mismo</translation>
    </message>
    <message>
        <source>Microsoft sign-in isn’t available yet</source>
        <translation>El inicio de sesión con Microsoft aún no está disponible</translation>
    </message>
    <message>
        <source>The sign-in expired</source>
        <translation>El inicio de sesión ha caducado</translation>
    </message>
    <message>
        <source>The sign-in was cancelled</source>
        <translation>Se ha cancelado el inicio de sesión</translation>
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
        <source>Can’t reach Microsoft’s sign-in service</source>
        <translation>No se puede conectar con el servicio de inicio de sesión de Microsoft</translation>
    </message>
    <message>
        <source>The access keys weren’t accepted</source>
        <translation>No se han aceptado las claves de acceso</translation>
    </message>
    <message>
        <source>These keys can’t write to the bucket</source>
        <translation>Estas claves no pueden escribir en el bucket</translation>
    </message>
    <message>
        <source>The bucket doesn’t exist</source>
        <translation>El bucket no existe</translation>
    </message>
    <message>
        <source>The bucket is in another region</source>
        <translation>El bucket está en otra región</translation>
    </message>
    <message>
        <source>The destination isn’t available</source>
        <translation>El destino no está disponible</translation>
    </message>
    <message>
        <source>The write test failed</source>
        <translation>La prueba de escritura ha fallado</translation>
    </message>
    <message>
        <source>This destination is already in Tolm</source>
        <translation>Este destino ya está en Tolm</translation>
    </message>
    <message>
        <source>This place already holds a backup saved another way</source>
        <translation>Este lugar ya contiene una copia guardada de otra forma</translation>
    </message>
    <message>
        <source>The recovery key hasn’t been confirmed yet</source>
        <translation>La clave de recuperación aún no se ha confirmado</translation>
    </message>
    <message>
        <source>That isn’t this computer’s recovery key</source>
        <translation>Esa no es la clave de recuperación de este ordenador</translation>
    </message>
    <message>
        <source>This account is already in Tolm</source>
        <translation>Esta cuenta ya está en Tolm</translation>
    </message>
    <message>
        <source>This account is no longer backed up</source>
        <translation>Ya no se hacen copias de esta cuenta</translation>
    </message>
    <message>
        <source>The saved backup of this account is being deleted</source>
        <translation>Se está eliminando la copia guardada de esta cuenta</translation>
    </message>
    <message>
        <source>This account still backs up to that destination</source>
        <translation>Esta cuenta todavía hace copias en ese destino</translation>
    </message>
    <message>
        <source>This account was imported from files and has no server</source>
        <translation>Esta cuenta se importó de archivos y no tiene servidor</translation>
    </message>
    <message>
        <source>Tolm can’t read what you chose</source>
        <translation>Tolm no puede leer lo que has elegido</translation>
    </message>
    <message>
        <source>There’s no mailbox file in what you chose</source>
        <translation>No hay ningún archivo de buzón en lo que has elegido</translation>
    </message>
    <message>
        <source>A backup is using the data right now</source>
        <translation>Una copia está usando los datos ahora mismo</translation>
    </message>
    <message>
        <source>Can’t save the password in the keyring</source>
        <translation>No se puede guardar la contraseña en el depósito de claves</translation>
    </message>
    <message>
        <source>Some details aren’t valid</source>
        <translation>Algunos datos no son válidos</translation>
    </message>
    <message>
        <source>Something went wrong</source>
        <translation>Algo ha fallado</translation>
    </message>
    <message>
        <source>Check the address and password. If they’re right, make sure IMAP access is turned on in your provider’s webmail settings.</source>
        <translation>Comprueba la dirección y la contraseña. Si son correctas, asegúrate de que el acceso IMAP está activado en la configuración del correo web de tu proveedor.</translation>
    </message>
    <message>
        <source>Use an app password, not your normal Gmail password. It needs 2-Step Verification on your Google account. In Google Workspace, the administrator must allow IMAP and app passwords.</source>
        <translation>Usa una contraseña de aplicación, no tu contraseña normal de Gmail. Requiere la verificación en dos pasos en tu cuenta de Google. En Google Workspace, el administrador debe permitir IMAP y las contraseñas de aplicación.</translation>
    </message>
    <message>
        <source>Sign in with the same address you typed. In Microsoft 365, ask your administrator to turn on IMAP for your mailbox.</source>
        <translation>Inicia sesión con la misma dirección que has escrito. En Microsoft 365, pide a tu administrador que active IMAP para tu buzón.</translation>
    </message>
    <message>
        <source>Check the server name and port (usually 993). The server’s certificate must be valid for that name.</source>
        <translation>Comprueba el nombre del servidor y el puerto (normalmente 993). El certificado del servidor debe ser válido para ese nombre.</translation>
    </message>
    <message>
        <source>Check your internet connection and the server name, then try again.</source>
        <translation>Comprueba tu conexión a internet y el nombre del servidor, y vuelve a intentarlo.</translation>
    </message>
    <message>
        <source>Wait a few minutes and try again.</source>
        <translation>Espera unos minutos y vuelve a intentarlo.</translation>
    </message>
    <message>
        <source>This version of Tolm doesn’t have its Microsoft registration yet. You can add the account as soon as an update includes it.</source>
        <translation>Esta versión de Tolm aún no tiene su registro de Microsoft. Podrás añadir la cuenta en cuanto una actualización lo incluya.</translation>
    </message>
    <message>
        <source>Sign in with Microsoft again.</source>
        <translation>Vuelve a iniciar sesión con Microsoft.</translation>
    </message>
    <message>
        <source>Sign in again and accept the permissions Tolm asks for.</source>
        <translation>Vuelve a iniciar sesión y acepta los permisos que pide Tolm.</translation>
    </message>
    <message>
        <source>Ask your organization’s administrator to approve Tolm for your account, then try again.</source>
        <translation>Pide al administrador de tu organización que apruebe Tolm para tu cuenta, y vuelve a intentarlo.</translation>
    </message>
    <message>
        <source>Try again later. If it keeps happening, contact Tolm support.</source>
        <translation>Vuelve a intentarlo más tarde. Si sigue pasando, contacta con el soporte de Tolm.</translation>
    </message>
    <message>
        <source>Check your internet connection and try again in a few minutes.</source>
        <translation>Comprueba tu conexión a internet y vuelve a intentarlo dentro de unos minutos.</translation>
    </message>
    <message>
        <source>Check the access key and secret. If they’re right, make sure the date and time of this computer are correct.</source>
        <translation>Comprueba la clave de acceso y el secreto. Si son correctos, asegúrate de que la fecha y la hora de este ordenador son correctas.</translation>
    </message>
    <message>
        <source>Give these keys permission to read and write in this bucket, or use other keys.</source>
        <translation>Da a estas claves permiso para leer y escribir en este bucket, o usa otras claves.</translation>
    </message>
    <message>
        <source>Check the bucket name, or create the bucket in your provider’s console first.</source>
        <translation>Comprueba el nombre del bucket, o crea primero el bucket en la consola de tu proveedor.</translation>
    </message>
    <message>
        <source>Choose the region where the bucket was created.</source>
        <translation>Elige la región donde se creó el bucket.</translation>
    </message>
    <message>
        <source>Connect the disk or mount the network share, then try again.</source>
        <translation>Conecta el disco o monta la unidad de red, y vuelve a intentarlo.</translation>
    </message>
    <message>
        <source>Tolm couldn’t write and read back a test file there. Check the permissions of the destination.</source>
        <translation>Tolm no ha podido escribir y volver a leer un archivo de prueba allí. Comprueba los permisos del destino.</translation>
    </message>
    <message>
        <source>Check it in the list instead of adding it again.</source>
        <translation>Búscalo en la lista en lugar de añadirlo otra vez.</translation>
    </message>
    <message>
        <source>An encrypted backup and an unencrypted one can’t share a place. Choose another folder or another bucket.</source>
        <translation>Una copia cifrada y otra sin cifrar no pueden compartir lugar. Elige otra carpeta u otro bucket.</translation>
    </message>
    <message>
        <source>Turn encryption on again to save and confirm the recovery key, then add the destination.</source>
        <translation>Vuelve a activar el cifrado para guardar y confirmar la clave de recuperación, y después añade el destino.</translation>
    </message>
    <message>
        <source>Check that you pasted the whole key, from %1 to the end.</source>
        <extracomment>%1 is the fixed beginning of every recovery key, AGE-SECRET-KEY-1</extracomment>
        <translation>Comprueba que has pegado la clave entera, desde %1 hasta el final.</translation>
    </message>
    <message>
        <source>It’s in the sidebar. If it’s no longer backed up, open it and sign in again.</source>
        <translation>Está en la barra lateral. Si ya no se hacen copias de ella, ábrela y vuelve a iniciar sesión.</translation>
    </message>
    <message>
        <source>Sign in again to back it up or restore into it. Its saved mail is still here.</source>
        <translation>Vuelve a iniciar sesión para hacer copias de ella o restaurar en ella. Su correo guardado sigue aquí.</translation>
    </message>
    <message>
        <source>Finish deleting it from the account’s page first.</source>
        <translation>Primero termina de eliminarla desde la página de la cuenta.</translation>
    </message>
    <message>
        <source>Uncheck the destination in Edit and save, then delete the account’s files there.</source>
        <translation>Desmarca el destino en Editar y guarda; después elimina allí los archivos de la cuenta.</translation>
    </message>
    <message>
        <source>Search it, export it or restore it into another account. To add more mail to it, import more files.</source>
        <translation>Búscala, expórtala o restáurala en otra cuenta. Para añadirle más correo, importa más archivos.</translation>
    </message>
    <message>
        <source>Check that the file or folder is still there and the disk is connected, then choose it again.</source>
        <translation>Comprueba que el archivo o la carpeta siguen ahí y que el disco está conectado, y vuelve a elegirlo.</translation>
    </message>
    <message>
        <source>Choose an .mbox file (such as Google Takeout’s), an Apple Mail mailbox or a Thunderbird profile folder.</source>
        <translation>Elige un archivo .mbox (como el de Google Takeout), un buzón de Apple Mail o una carpeta de perfil de Thunderbird.</translation>
    </message>
    <message>
        <source>Try again when the current backup ends.</source>
        <translation>Vuelve a intentarlo cuando termine la copia en curso.</translation>
    </message>
    <message>
        <source>Unlock this computer’s keyring and try again.</source>
        <translation>Desbloquea el depósito de claves de este ordenador y vuelve a intentarlo.</translation>
    </message>
    <message>
        <source>Review the details and try again.</source>
        <translation>Revisa los datos y vuelve a intentarlo.</translation>
    </message>
    <message>
        <source>Try again. If it keeps happening, contact Tolm support.</source>
        <translation>Vuelve a intentarlo. Si sigue pasando, contacta con el soporte de Tolm.</translation>
    </message>
    <message>
        <source>This folder holds Tolm’s own data</source>
        <translation>Esta carpeta contiene los datos de Tolm</translation>
    </message>
    <message>
        <source>That server isn’t a mail server</source>
        <translation>Ese servidor no es un servidor de correo</translation>
    </message>
    <message>
        <source>That address isn’t a storage service</source>
        <translation>Esa dirección no es un servicio de almacenamiento</translation>
    </message>
    <message>
        <source>The disk with Tolm’s data is full</source>
        <translation>El disco con los datos de Tolm está lleno</translation>
    </message>
    <message>
        <source>Tolm’s index file is damaged</source>
        <translation>El archivo de índice de Tolm está dañado</translation>
    </message>
    <message>
        <source>Tolm can’t open or write its index file</source>
        <translation>Tolm no puede abrir ni escribir su archivo de índice</translation>
    </message>
    <message>
        <source>The mail saved in the archive is untouched. Tolm stopped writing to the index so the damage doesn’t spread, and backups wait. Keep Tolm’s data folder as it is and contact Tolm support.</source>
        <translation>El correo guardado en el archivo está intacto. Tolm dejó de escribir en el índice para que el daño no se extienda, y las copias esperan. Deja la carpeta de datos de Tolm como está y contacta con el soporte de Tolm.</translation>
    </message>
    <message>
        <source>The mail saved in the archive is untouched. Check that the disk is connected and not read-only, and that the file and its folder belong to you, then try again.</source>
        <translation>El correo guardado en el archivo está intacto. Comprueba que el disco está conectado y no es de solo lectura, y que el archivo y su carpeta te pertenecen, y vuelve a intentarlo.</translation>
    </message>
    <message>
        <source>The index file: %1</source>
        <extracomment>%1 is the path of Tolm&apos;s index database file</extracomment>
        <translation>El archivo de índice: %1</translation>
    </message>
    <message>
        <source>This computer’s clock may be wrong</source>
        <translation>Puede que el reloj de este ordenador esté mal</translation>
    </message>
    <message>
        <source>The server’s certificate isn’t valid yet by this computer’s date and time. Check the date, time and time zone in the system settings, then try again.</source>
        <translation>Según la fecha y la hora de este ordenador, el certificado del servidor aún no es válido. Comprueba la fecha, la hora y la zona horaria en la configuración del sistema y vuelve a intentarlo.</translation>
    </message>
    <message>
        <source>Check the endpoint address. The server’s certificate must be valid for that name and issued by an authority this computer trusts.</source>
        <translation>Comprueba la dirección del endpoint. El certificado del servidor debe ser válido para ese nombre y emitido por una autoridad en la que este ordenador confíe.</translation>
    </message>
    <message>
        <source>Check the server name and port (usually 993): what answers there doesn’t speak IMAP.</source>
        <translation>Comprueba el nombre del servidor y el puerto (normalmente 993): lo que responde ahí no habla IMAP.</translation>
    </message>
    <message>
        <source>Check the endpoint address: what answers there doesn’t speak the S3 protocol.</source>
        <translation>Comprueba la dirección del endpoint: lo que responde ahí no habla el protocolo S3.</translation>
    </message>
    <message>
        <source>A backup kept inside Tolm’s data folder, or in a folder that holds it, would be lost with it. Choose a folder apart from it, for example on another disk.</source>
        <translation>Una copia guardada dentro de la carpeta de datos de Tolm, o en una carpeta que la contenga, se perdería con ella. Elige una carpeta aparte, por ejemplo en otro disco.</translation>
    </message>
    <message>
        <source>Free up space on the disk that holds Tolm’s data, then try again.</source>
        <translation>Libera espacio en el disco que tiene los datos de Tolm y vuelve a intentarlo.</translation>
    </message>
    <message>
        <source>Tolm’s data: %1</source>
        <extracomment>%1 is the folder where Tolm keeps its archive and index</extracomment>
        <translation>Datos de Tolm: %1</translation>
    </message>
    <message>
        <source>This folder belongs to the system</source>
        <translation>Esta carpeta es del sistema</translation>
    </message>
    <message>
        <source>Tolm couldn’t save the setting</source>
        <translation>Tolm no ha podido guardar el ajuste</translation>
    </message>
    <message>
        <source>Background backups can’t start from Tolm’s folder</source>
        <translation>Las copias en segundo plano no pueden iniciarse desde la carpeta de Tolm</translation>
    </message>
    <message>
        <source>Tolm doesn’t save backups in system folders such as /etc, /usr or /var. Choose a folder in your home folder or on an external disk.</source>
        <translation>Tolm no guarda copias en carpetas del sistema como /etc, /usr o /var. Elige una carpeta de tu carpeta personal o de un disco externo.</translation>
    </message>
    <message>
        <source>Another Tolm program kept the settings busy. Change the setting again in a moment.</source>
        <translation>Otro programa de Tolm tenía la configuración ocupada. Vuelve a cambiar el ajuste dentro de un momento.</translation>
    </message>
    <message>
        <source>The name of the folder Tolm is installed in can’t be used to start it in the background. Move Tolm to a folder with a plain name, then turn background backups on again.</source>
        <translation>El nombre de la carpeta en la que está instalado Tolm no sirve para iniciarlo en segundo plano. Mueve Tolm a una carpeta con un nombre sencillo y vuelve a activar las copias en segundo plano.</translation>
    </message>
    <message>
        <source>%1 doesn’t answer. Check the server name and port, then try again.</source>
        <extracomment>%1 is the mail server&apos;s name as typed, such as imap.example.com</extracomment>
        <translation>%1 no responde. Comprueba el nombre del servidor y el puerto, y vuelve a intentarlo.</translation>
    </message>
    <message>
        <source>Tolm’s index file is missing</source>
        <translation>Falta el archivo de índice de Tolm</translation>
    </message>
    <message>
        <source>The mail saved in the archive is untouched. Tolm doesn’t make a new, empty index over it, and backups wait. Put the index file back from a copy of Tolm’s data folder, or keep the data folder as it is and contact Tolm support.</source>
        <translation>El correo guardado en el archivo está intacto. Tolm no crea un índice nuevo y vacío sobre él, y las copias esperan. Vuelve a poner el archivo de índice desde una copia de la carpeta de datos de Tolm, o deja la carpeta de datos como está y contacta con el soporte de Tolm.</translation>
    </message>
    <message>
        <source>Almost no space is left on the disk that holds Tolm’s data. Free up space until at least %1 is free: Tolm then opens by itself.</source>
        <extracomment>%1 is the room Tolm needs on the disk, such as 537 MB</extracomment>
        <translation>Casi no queda espacio en el disco que tiene los datos de Tolm. Libera espacio hasta que haya al menos %1 libres: Tolm se abrirá solo.</translation>
    </message>
</context>
<context>
    <name>StepFooter</name>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Atrás</translation>
    </message>
</context>
<context>
    <name>StepIndicator</name>
    <message>
        <source>Account</source>
        <translation>Cuenta</translation>
    </message>
    <message>
        <source>Where to save</source>
        <translation>Dónde guardar</translation>
    </message>
    <message>
        <source>Schedule</source>
        <translation>Programación</translation>
    </message>
    <message>
        <source>Step %1 of 3</source>
        <translation>Paso %1 de 3</translation>
    </message>
</context>
<context>
    <name>TechnicalDetail</name>
    <message>
        <source>Technical details</source>
        <extracomment>Folds the engine&apos;s own error message, for support</extracomment>
        <translation>Detalles técnicos</translation>
    </message>
</context>
<context>
    <name>TimePicker</name>
    <message>
        <source>Backup time</source>
        <translation>Hora de la copia</translation>
    </message>
    <message>
        <source>Hour</source>
        <translation>Hora</translation>
    </message>
    <message>
        <source>Minute</source>
        <translation>Minuto</translation>
    </message>
</context>
<context>
    <name>WelcomeStep</name>
    <message>
        <source>Welcome to Tolm Doze Zidivi</source>
        <translation>Te damos la bienvenida a Tolm Doze Zidivi</translation>
    </message>
    <message>
        <source>Your mail, in an open format, wherever you choose. Nothing passes through our servers.</source>
        <translation>Tu correo, en un formato abierto, donde tú elijas. Nada pasa por nuestros servidores.</translation>
    </message>
    <message>
        <source>Back up</source>
        <translation>Hacer copias</translation>
    </message>
    <message>
        <source>Gmail, Outlook and any IMAP account, on a schedule.</source>
        <translation>Gmail, Outlook y cualquier cuenta IMAP, según una programación.</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Buscar</translation>
    </message>
    <message>
        <source>Find any message, even after it’s gone from the server.</source>
        <translation>Encuentra cualquier mensaje, incluso después de que haya desaparecido del servidor.</translation>
    </message>
    <message>
        <source>Restore</source>
        <comment>welcome.restore</comment>
        <extracomment>The verb, as a feature title of the welcome screen</extracomment>
        <translation>Restaurar</translation>
    </message>
    <message>
        <source>Put lost messages back in a new folder of your account.</source>
        <translation>Devuelve los mensajes perdidos a una carpeta nueva de tu cuenta.</translation>
    </message>
    <message>
        <source>Get Started</source>
        <translation>Empezar</translation>
    </message>
</context>
</TS>
