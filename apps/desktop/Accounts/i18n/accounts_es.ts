<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es" sourcelanguage="en">
<context>
    <name>AccountDetailView</name>
    <message>
        <source>Only on this computer</source>
        <translation>Solo en este ordenador</translation>
    </message>
    <message>
        <source>No destination receives this account’s backup: if this computer is lost, so is its backup.</source>
        <translation>Ningún destino recibe la copia de esta cuenta: si se pierde este ordenador, se pierde también su copia.</translation>
    </message>
    <message>
        <source>Choose Destinations…</source>
        <translation>Elegir destinos…</translation>
    </message>
</context>
<context>
    <name>AccountEditSheet</name>
    <message>
        <source>Name</source>
        <translation>Nombre</translation>
    </message>
    <message>
        <source>Enter a name for this account.</source>
        <translation>Escribe un nombre para esta cuenta.</translation>
    </message>
    <message>
        <source>Folders to Back Up</source>
        <translation>Carpetas que copiar</translation>
    </message>
    <message>
        <source>Schedule</source>
        <translation>Programación</translation>
    </message>
    <message>
        <source>Destinations</source>
        <translation>Destinos</translation>
    </message>
    <message>
        <source>Back up to %1</source>
        <translation>Copiar en %1</translation>
    </message>
    <message>
        <source>Paused for every account</source>
        <translation>En pausa para todas las cuentas</translation>
    </message>
    <message>
        <source>Delete this account’s files there…</source>
        <translation>Eliminar allí los archivos de esta cuenta…</translation>
    </message>
    <message>
        <source>Its files there stay. After saving, you can delete them.</source>
        <translation>Sus archivos siguen allí. Después de guardar, puedes eliminarlos.</translation>
    </message>
    <message>
        <source>Only on this computer</source>
        <translation>Solo en este ordenador</translation>
    </message>
    <message>
        <source>Manage Destinations…</source>
        <translation>Gestionar destinos…</translation>
    </message>
    <message>
        <source>No destination receives this account’s backup: if this computer is lost, so is its backup. Unchecking a destination never deletes what is already there.</source>
        <translation>Ningún destino recibe la copia de esta cuenta: si se pierde este ordenador, se pierde también su copia. Desmarcar un destino nunca elimina lo que ya está allí.</translation>
    </message>
    <message>
        <source>Unchecking a destination stops backing up this account there; nothing already there is deleted.</source>
        <translation>Al desmarcar un destino, esta cuenta deja de copiarse allí; no se elimina nada de lo que ya hay.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Guardar</translation>
    </message>
</context>
<context>
    <name>AccountPageRules</name>
    <message>
        <source>Edit %1</source>
        <translation>Editar %1</translation>
    </message>
    <message>
        <source>The name, folders, schedule and destinations of %1, and how Tolm signs in.</source>
        <translation>El nombre, las carpetas, la programación y los destinos de %1, y cómo inicia sesión Tolm.</translation>
    </message>
    <message>
        <source>Imported .mbox</source>
        <extracomment>Kind of an account imported from mbox files (where Gmail or IMAP goes for others)</extracomment>
        <translation>.mbox importado</translation>
    </message>
    <message numerus="yes">
        <source>Every %n hours</source>
        <translation>
            <numerusform>Cada hora</numerusform>
            <numerusform>Cada %n horas</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Every %n minutes</source>
        <translation>
            <numerusform>Cada minuto</numerusform>
            <numerusform>Cada %n minutos</numerusform>
        </translation>
    </message>
    <message>
        <source>Daily at %1</source>
        <translation>Cada día a las %1</translation>
    </message>
    <message>
        <source>Weekly on %1 at %2</source>
        <translation>Cada semana, el %1 a las %2</translation>
    </message>
    <message>
        <source>Monthly on day %1 at %2</source>
        <translation>Cada mes, el día %1 a las %2</translation>
    </message>
    <message>
        <source>Only when you choose Back Up Now</source>
        <translation>Solo cuando eliges Copiar ahora</translation>
    </message>
    <message numerus="yes">
        <source>%Ln messages couldn’t be saved after repeated tries and are no longer asked for</source>
        <translation>
            <numerusform>%Ln mensaje no se pudo guardar tras varios intentos y ya no se pide</numerusform>
            <numerusform>%Ln mensajes no se pudieron guardar tras varios intentos y ya no se piden</numerusform>
        </translation>
    </message>
    <message>
        <source>The server didn’t accept the email or password</source>
        <translation>El servidor no aceptó el correo o la contraseña</translation>
    </message>
    <message>
        <source>The server took too long to answer</source>
        <translation>El servidor tardó demasiado en responder</translation>
    </message>
    <message>
        <source>Can’t reach the server</source>
        <translation>No se puede contactar con el servidor</translation>
    </message>
    <message>
        <source>The server refused the connection</source>
        <translation>El servidor rechazó la conexión</translation>
    </message>
    <message>
        <source>The server is limiting connections right now</source>
        <translation>El servidor está limitando las conexiones ahora mismo</translation>
    </message>
    <message>
        <source>The destination isn’t available</source>
        <translation>El destino no está disponible</translation>
    </message>
    <message>
        <source>This account is no longer backed up</source>
        <translation>Esta cuenta ya no se copia</translation>
    </message>
    <message>
        <source>The saved backup of this account is being deleted</source>
        <translation>La copia guardada de esta cuenta se está eliminando</translation>
    </message>
    <message>
        <source>This account still backs up to that destination</source>
        <translation>Esta cuenta todavía se copia en ese destino</translation>
    </message>
    <message>
        <source>This account was imported from files and has no server</source>
        <translation>Esta cuenta se importó de archivos y no tiene servidor</translation>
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
        <translation>Algo salió mal</translation>
    </message>
    <message>
        <source>Check the address and password. If they’re right, make sure IMAP access is turned on in your provider’s webmail settings.</source>
        <translation>Comprueba la dirección y la contraseña. Si son correctas, asegúrate de que el acceso IMAP está activado en la configuración web de tu proveedor.</translation>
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
        <source>Connect the disk or mount the network share, then try again.</source>
        <translation>Conecta el disco o monta la carpeta de red, y vuelve a intentarlo.</translation>
    </message>
    <message>
        <source>Sign in again to back it up or restore into it. Its saved mail is still here.</source>
        <translation>Vuelve a iniciar sesión para copiarla o restaurar en ella. Su correo guardado sigue aquí.</translation>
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
        <translation>Vuelve a intentarlo. Si sigue ocurriendo, contacta con el soporte de Tolm.</translation>
    </message>
    <message>
        <source>First copy in progress: day %1</source>
        <translation>Primera copia en curso: día %1</translation>
    </message>
    <message>
        <source>Day %1 of about %2 — Gmail limits how much can be downloaded per day</source>
        <translation>Día %1 de unos %2 — Gmail limita cuánto se puede descargar al día</translation>
    </message>
    <message>
        <source>Day %1 of about %2 — the server limits how much can be downloaded per day</source>
        <translation>Día %1 de unos %2 — el servidor limita cuánto se puede descargar al día</translation>
    </message>
    <message>
        <source>Day %1 — Gmail limits how much can be downloaded per day</source>
        <translation>Día %1 — Gmail limita cuánto se puede descargar al día</translation>
    </message>
    <message>
        <source>Day %1 — the server limits how much can be downloaded per day</source>
        <translation>Día %1 — el servidor limita cuánto se puede descargar al día</translation>
    </message>
    <message>
        <source>Next backup in a moment</source>
        <translation>Próxima copia en un momento</translation>
    </message>
    <message>
        <source>Manual backups</source>
        <translation>Copias manuales</translation>
    </message>
    <message numerus="yes">
        <source>%Ln messages</source>
        <translation>
            <numerusform>%Ln mensaje</numerusform>
            <numerusform>%Ln mensajes</numerusform>
        </translation>
    </message>
    <message>
        <source>Imported %1</source>
        <translation>Importada %1</translation>
    </message>
    <message>
        <source>%1 of about %2 messages saved</source>
        <translation>%1 de unos %2 mensajes guardados</translation>
    </message>
    <message>
        <source>Last backup %1</source>
        <translation>Última copia %1</translation>
    </message>
    <message>
        <source>No backup yet</source>
        <translation>Aún sin copia</translation>
    </message>
    <message numerus="yes">
        <source>%Ln deleted on the server, kept here</source>
        <translation>
            <numerusform>%Ln eliminado en el servidor, conservado aquí</numerusform>
            <numerusform>%Ln eliminados en el servidor, conservados aquí</numerusform>
        </translation>
    </message>
    <message>
        <source>Imported mail, kept here</source>
        <translation>Correo importado, guardado aquí</translation>
    </message>
    <message>
        <source>This account was imported from .mbox files and has no server: Tolm doesn’t back it up. Search it, export it or restore it into another account; to add more, import more files.</source>
        <translation>Esta cuenta se importó de archivos .mbox y no tiene servidor: Tolm no la copia. Búscala, expórtala o restáurala en otra cuenta; para añadir más, importa más archivos.</translation>
    </message>
    <message>
        <source>Import More…</source>
        <translation>Importar más…</translation>
    </message>
    <message>
        <source>Backups of this account are paused</source>
        <translation>Las copias de esta cuenta están en pausa</translation>
    </message>
    <message>
        <source>Nothing is deleted: its saved mail, folders and schedule stay as they are.</source>
        <translation>No se elimina nada: su correo guardado, sus carpetas y su programación siguen como están.</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Reanudar</translation>
    </message>
    <message>
        <source>Its saved mail stays on this computer and on your destinations: search it and export it as usual. To restore into the mailbox or back it up again, sign in again.</source>
        <translation>Su correo guardado sigue en este ordenador y en tus destinos: búscalo y expórtalo como siempre. Para restaurar en el buzón o volver a copiarla, vuelve a iniciar sesión.</translation>
    </message>
    <message>
        <source>Sign In Again…</source>
        <translation>Volver a iniciar sesión…</translation>
    </message>
    <message>
        <source>%1 of %2 read</source>
        <translation>%1 de %2 leídos</translation>
    </message>
    <message>
        <source>%1 read</source>
        <translation>%1 leídos</translation>
    </message>
    <message>
        <source>%1 of about %2 messages</source>
        <translation>%1 de unos %2 mensajes</translation>
    </message>
    <message numerus="yes">
        <source>%Ln messages saved</source>
        <translation>
            <numerusform>%Ln mensaje guardado</numerusform>
            <numerusform>%Ln mensajes guardados</numerusform>
        </translation>
    </message>
    <message>
        <source>It continues by itself in the next backup.</source>
        <translation>Sigue sola en la próxima copia.</translation>
    </message>
    <message>
        <source>Nothing to do: Tolm continues tomorrow, even with the app closed.</source>
        <translation>No hay que hacer nada: Tolm sigue mañana, incluso con la aplicación cerrada.</translation>
    </message>
    <message>
        <source>Nothing to do: Tolm continues tomorrow while it’s open.</source>
        <translation>No hay que hacer nada: Tolm sigue mañana mientras esté abierta.</translation>
    </message>
    <message>
        <source>Details</source>
        <translation>Detalles</translation>
    </message>
    <message>
        <source>Change Password…</source>
        <translation>Cambiar contraseña…</translation>
    </message>
    <message>
        <source>Back Up Now</source>
        <translation>Copiar ahora</translation>
    </message>
    <message>
        <source>An import into this account stopped before the end.</source>
        <translation>Una importación a esta cuenta se detuvo antes de terminar.</translation>
    </message>
    <message>
        <source>Continue it: what was imported stays and nothing is added twice.</source>
        <translation>Continúala: lo importado se conserva y nada se añade dos veces.</translation>
    </message>
    <message>
        <source>Continue Import…</source>
        <translation>Continuar la importación…</translation>
    </message>
    <message>
        <source>A restore of this account stopped before the end.</source>
        <translation>Una restauración de esta cuenta se detuvo antes de terminar.</translation>
    </message>
    <message>
        <source>Continue Restore…</source>
        <translation>Continuar la restauración…</translation>
    </message>
    <message>
        <source>Deleting the saved backup didn’t finish</source>
        <translation>La eliminación de la copia guardada no terminó</translation>
    </message>
    <message>
        <source>Nothing more is backed up. Continue to finish deleting it.</source>
        <translation>Ya no se copia nada más. Continúa para terminar de eliminarla.</translation>
    </message>
    <message>
        <source>Continue Deleting…</source>
        <translation>Continuar la eliminación…</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Eliminar</translation>
    </message>
    <message>
        <source>Delete saved mail</source>
        <translation>Eliminar el correo guardado</translation>
    </message>
    <message>
        <source>Removes the imported mail of this account from this computer and, if you choose, from your destinations. This can’t be undone. The .mbox files you imported aren’t touched.</source>
        <translation>Elimina el correo importado de esta cuenta de este ordenador y, si lo eliges, de tus destinos. No se puede deshacer. Los archivos .mbox que importaste no se tocan.</translation>
    </message>
    <message>
        <source>Delete Saved Mail…</source>
        <translation>Eliminar el correo guardado…</translation>
    </message>
    <message>
        <source>Stop or delete</source>
        <translation>Detener o eliminar</translation>
    </message>
    <message>
        <source>Delete saved backup</source>
        <translation>Eliminar la copia guardada</translation>
    </message>
    <message>
        <source>Removes the saved mail of this account from this computer and, if you choose, from your destinations. This can’t be undone. The mailbox on the server isn’t touched.</source>
        <translation>Elimina el correo guardado de esta cuenta de este ordenador y, si lo eliges, de tus destinos. No se puede deshacer. El buzón del servidor no se toca.</translation>
    </message>
    <message>
        <source>Delete Saved Backup…</source>
        <translation>Eliminar la copia guardada…</translation>
    </message>
    <message>
        <source>Check</source>
        <translation>Comprobar</translation>
    </message>
    <message>
        <source>Check that the saved mail is complete and readable</source>
        <translation>Comprueba que el correo guardado está completo y se puede leer</translation>
    </message>
    <message>
        <source>Restore…</source>
        <translation>Restaurar…</translation>
    </message>
    <message>
        <source>Put the imported messages into a new folder of another account</source>
        <translation>Pone los mensajes importados en una carpeta nueva de otra cuenta</translation>
    </message>
    <message>
        <source>Import more .mbox files into this account</source>
        <translation>Importa más archivos .mbox en esta cuenta</translation>
    </message>
    <message>
        <source>Edit…</source>
        <translation>Editar…</translation>
    </message>
    <message>
        <source>Change the name, folders and schedule of this account</source>
        <translation>Cambia el nombre, las carpetas y la programación de esta cuenta</translation>
    </message>
    <message>
        <source>Back this account up again</source>
        <translation>Vuelve a copiar esta cuenta</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pausar</translation>
    </message>
    <message>
        <source>Stop backing this account up for now. Nothing is deleted.</source>
        <translation>Deja de copiar esta cuenta por ahora. No se elimina nada.</translation>
    </message>
    <message>
        <source>Put messages of the backup back in a new folder of this account</source>
        <translation>Devuelve mensajes de la copia a una carpeta nueva de esta cuenta</translation>
    </message>
    <message>
        <source>Stop Backup</source>
        <translation>Detener la copia</translation>
    </message>
    <message>
        <source>Stop this backup. What it saved stays, and the next backup continues from there.</source>
        <translation>Detiene esta copia. Lo que guardó se conserva y la próxima copia sigue desde ahí.</translation>
    </message>
    <message>
        <source>Back up this account now</source>
        <translation>Copia esta cuenta ahora</translation>
    </message>
    <message>
        <source>Check Saved Mail</source>
        <translation>Comprobar el correo guardado</translation>
    </message>
    <message>
        <source>Restore into Another Account…</source>
        <translation>Restaurar en otra cuenta…</translation>
    </message>
    <message>
        <source>Stop Backing Up…</source>
        <translation>Dejar de copiar…</translation>
    </message>
    <message>
        <source>Stop backing up “%1”?</source>
        <translation>¿Dejar de copiar «%1»?</translation>
    </message>
    <message>
        <source>Tolm deletes the account’s password from this computer’s keyring and removes the account. Nothing was saved from it yet.</source>
        <translation>Tolm borra la contraseña de la cuenta del depósito de claves de este ordenador y quita la cuenta. Todavía no se guardó nada de ella.</translation>
    </message>
    <message>
        <source>Tolm deletes the account’s password from this computer’s keyring and stops backing it up. Your saved mail stays: you can still search and export it, and restore it after signing in again.</source>
        <translation>Tolm borra la contraseña de la cuenta del depósito de claves de este ordenador y deja de copiarla. Tu correo guardado se conserva: puedes seguir buscándolo y exportándolo, y restaurarlo después de volver a iniciar sesión.</translation>
    </message>
    <message>
        <source>Signs in with Microsoft</source>
        <translation>Inicia sesión con Microsoft</translation>
    </message>
    <message>
        <source>Gmail app password</source>
        <translation>Contraseña de aplicación de Gmail</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Contraseña</translation>
    </message>
    <message>
        <source>Gmail keeps all your mail, with its labels, in All Mail: back that one up. The Trash is worth keeping because Gmail empties it after 30 days; Spam usually isn’t. Leaving a folder out keeps what is already saved.</source>
        <translation>Gmail guarda todo tu correo, con sus etiquetas, en Todos: copia esa. Vale la pena conservar la Papelera porque Gmail la vacía a los 30 días; el Spam normalmente no. Dejar fuera una carpeta conserva lo que ya está guardado.</translation>
    </message>
    <message>
        <source>The Trash is worth keeping: deleted messages land there first. Spam usually isn’t. Leaving a folder out keeps what is already saved.</source>
        <translation>Vale la pena conservar la Papelera: los mensajes eliminados van allí primero. El Spam normalmente no. Dejar fuera una carpeta conserva lo que ya está guardado.</translation>
    </message>
    <message numerus="yes">
        <source>%Ln mail files · %1</source>
        <translation>
            <numerusform>%Ln archivo de correo · %1</numerusform>
            <numerusform>%Ln archivos de correo · %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln files are still there.</source>
        <translation>
            <numerusform>%Ln archivo sigue allí.</numerusform>
            <numerusform>%Ln archivos siguen allí.</numerusform>
        </translation>
    </message>
    <message>
        <source>Not everything could be deleted there.</source>
        <translation>No se pudo eliminar todo allí.</translation>
    </message>
</context>
<context>
    <name>AccountRow</name>
    <message>
        <source>More actions for this account</source>
        <translation>Más acciones para esta cuenta</translation>
    </message>
    <message>
        <source>More actions for %1</source>
        <translation>Más acciones para %1</translation>
    </message>
</context>
<context>
    <name>DangerZone</name>
    <message>
        <source>Stop backing up</source>
        <translation>Dejar de copiar</translation>
    </message>
    <message>
        <source>Tolm stops copying this account and forgets its password. Your saved mail stays here and on your destinations.</source>
        <translation>Tolm deja de copiar esta cuenta y olvida su contraseña. Tu correo guardado se conserva aquí y en tus destinos.</translation>
    </message>
    <message>
        <source>Stop Backing Up…</source>
        <translation>Dejar de copiar…</translation>
    </message>
</context>
<context>
    <name>StopBackingUpDialog</name>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Stop Backing Up</source>
        <translation>Dejar de copiar</translation>
    </message>
</context>
</TS>
