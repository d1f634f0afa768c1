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
    <message>
        <source>Only when you choose Back Up Now</source>
        <translation>Solo cuando eliges Hacer copia ahora</translation>
    </message>
    <message>
        <source>This account is no longer backed up</source>
        <translation>Ya no se hacen copias de esta cuenta</translation>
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
        <source>Details</source>
        <translation>Detalles</translation>
    </message>
    <message>
        <source>Change Password…</source>
        <translation>Cambiar contraseña…</translation>
    </message>
    <message>
        <source>Back Up Now</source>
        <translation>Hacer copia ahora</translation>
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
        <translation>Pon los mensajes importados en una carpeta nueva de otra cuenta</translation>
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
        <translation>Detén esta copia. Lo que guardó se conserva y la próxima copia sigue desde ahí.</translation>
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
        <translation>Tolm elimina la contraseña de la cuenta del depósito de claves de este ordenador y quita la cuenta. Todavía no se guardó nada de ella.</translation>
    </message>
    <message>
        <source>Tolm deletes the account’s password from this computer’s keyring and stops backing it up. Your saved mail stays: you can still search and export it, and restore it after signing in again.</source>
        <translation>Tolm elimina la contraseña de la cuenta del depósito de claves de este ordenador y deja de copiarla. Tu correo guardado se conserva: puedes seguir buscándolo y exportándolo, y restaurarlo después de volver a iniciar sesión.</translation>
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
    <message numerus="yes">
        <source>%Ln messages couldn’t be saved after 5 tries. Everything else is safe.</source>
        <translation>
            <numerusform>%Ln mensaje no se pudo guardar tras 5 intentos. Todo lo demás está a salvo.</numerusform>
            <numerusform>%Ln mensajes no se pudieron guardar tras 5 intentos. Todo lo demás está a salvo.</numerusform>
        </translation>
    </message>
    <message>
        <source>This account was imported from .mbox files and has no server: its mail stays on this computer only. Search it, export it or restore it into another account; to add more, import more files.</source>
        <translation>Esta cuenta se importó de archivos .mbox y no tiene servidor: su correo solo está en este ordenador. Búscalo, expórtalo o restáuralo en otra cuenta; para añadir más, importa más archivos.</translation>
    </message>
    <message>
        <source>This account was imported from .mbox files and has no server: its mail is kept here and copied to its destinations. Search it, export it or restore it into another account; to add more, import more files.</source>
        <translation>Esta cuenta se importó de archivos .mbox y no tiene servidor: su correo se guarda aquí y se copia a sus destinos. Búscalo, expórtalo o restáuralo en otra cuenta; para añadir más, importa más archivos.</translation>
    </message>
    <message>
        <source>It continues when you choose Back Up Now.</source>
        <translation>Continúa cuando eliges Hacer copia ahora.</translation>
    </message>
    <message>
        <source>It continues by itself once at least %1 is free.</source>
        <translation>Continúa sola en cuanto haya al menos %1 libres.</translation>
    </message>
    <message>
        <source>Choose Back Up Now tomorrow: the copy continues where it stopped.</source>
        <translation>Elige Hacer copia ahora mañana: la copia continúa donde se detuvo.</translation>
    </message>
    <message>
        <source>The schedule runs only with background backups on</source>
        <translation>La programación solo funciona con las copias en segundo plano activadas</translation>
    </message>
    <message>
        <source>“%1” can’t run: background backups can’t run in this session. Tolm backs up when you choose Back Up Now.</source>
        <translation>«%1» no puede funcionar: las copias en segundo plano no pueden funcionar en esta sesión. Tolm hace copia cuando eliges Hacer copia ahora.</translation>
    </message>
    <message>
        <source>“%1” waits until you turn on background backups in Settings › General. Until then, Tolm backs up when you choose Back Up Now.</source>
        <translation>«%1» espera a que actives las copias en segundo plano en Configuración › General. Hasta entonces, Tolm hace copia cuando eliges Hacer copia ahora.</translation>
    </message>
    <message>
        <source>%1, only with background backups on</source>
        <extracomment>%1 is the account&apos;s schedule, e.g. &quot;Every day at 03:00&quot;, while background backups are off</extracomment>
        <translation>%1, solo con las copias en segundo plano activadas</translation>
    </message>
    <message>
        <source>Open Settings…</source>
        <translation>Abrir Configuración…</translation>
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
    <name>DeleteBackupSheet</name>
    <message>
        <source>Saved mail on this computer</source>
        <translation>Correo guardado en este ordenador</translation>
    </message>
    <message>
        <source>Only this account’s mail is deleted there. What it shares with other accounts stays, so their backups stay complete.</source>
        <translation>Allí solo se elimina el correo de esta cuenta. Lo que comparte con otras cuentas se queda, así que sus copias siguen completas.</translation>
    </message>
    <message>
        <source>The index copy and manifest.json are rewritten without this account, and earlier manifests (manifests folder) are kept.</source>
        <translation>La copia del índice y manifest.json se reescriben sin esta cuenta, y los manifiestos anteriores (carpeta manifests) se conservan.</translation>
    </message>
    <message>
        <source>The copies on your destinations stay where they are; Tolm stops listing them.</source>
        <translation>Las copias en tus destinos se quedan donde están; Tolm deja de mostrarlas.</translation>
    </message>
    <message>
        <source>Only want Tolm to stop copying?</source>
        <translation>¿Solo quieres que Tolm deje de copiar?</translation>
    </message>
    <message>
        <source>Stop Backing Up instead</source>
        <translation>Dejar de copiar en su lugar</translation>
    </message>
    <message>
        <source>You can close Tolm: running the deletion again continues where it stopped.</source>
        <translation>Puedes cerrar Tolm: al volver a eliminar, se sigue donde se quedó.</translation>
    </message>
    <message>
        <source>Deleting files on the destinations</source>
        <translation>Eliminando archivos en los destinos</translation>
    </message>
    <message>
        <source>Deleting the saved backup…</source>
        <translation>Eliminando la copia guardada…</translation>
    </message>
    <message>
        <source>A destination wasn’t reachable</source>
        <translation>No se pudo llegar a un destino</translation>
    </message>
    <message>
        <source>Nothing on this computer was deleted yet, and the account is no longer backed up. Try again when the destination is back, or delete only the copy on this computer.</source>
        <translation>Aún no se ha eliminado nada en este ordenador, y ya no se hacen copias de la cuenta. Vuelve a intentarlo cuando el destino esté disponible, o elimina solo la copia de este ordenador.</translation>
    </message>
    <message>
        <source>The saved backup wasn’t deleted</source>
        <translation>La copia guardada no se eliminó</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
    <message>
        <source>Deleting</source>
        <translation>Eliminando</translation>
    </message>
    <message>
        <source>Delete Only on This Computer</source>
        <translation>Eliminar solo en este ordenador</translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation>Reintentar</translation>
    </message>
    <message>
        <source>Check Again</source>
        <translation>Comprobar de nuevo</translation>
    </message>
    <message>
        <source>Continue Deleting</source>
        <translation>Continuar la eliminación</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Hecho</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Eliminar</translation>
    </message>
</context>
<context>
    <name>DeleteFromDestinationSheet</name>
    <message>
        <source>Only this account’s mail is deleted there; the mail of other accounts on it stays as it is.</source>
        <translation>Allí solo se elimina el correo de esta cuenta; el correo de las demás cuentas que hay en él se queda como está.</translation>
    </message>
    <message>
        <source>The account’s mbox files are deleted. The index copy and manifest.json are rewritten without this account, and earlier manifests are kept.</source>
        <translation>Se eliminan los archivos mbox de la cuenta. La copia del índice y manifest.json se reescriben sin esta cuenta, y los manifiestos anteriores se conservan.</translation>
    </message>
    <message>
        <source>You can close Tolm: deleting them again continues where it stopped.</source>
        <translation>Puedes cerrar Tolm: al volver a eliminarlos, se sigue donde se quedó.</translation>
    </message>
    <message>
        <source>Deleting files on the destination…</source>
        <translation>Eliminando archivos en el destino…</translation>
    </message>
    <message>
        <source>The files weren’t deleted</source>
        <translation>Los archivos no se eliminaron</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
    <message>
        <source>Deleting</source>
        <translation>Eliminando</translation>
    </message>
    <message>
        <source>Check Again</source>
        <translation>Comprobar de nuevo</translation>
    </message>
    <message>
        <source>Continue Deleting</source>
        <translation>Continuar la eliminación</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Hecho</translation>
    </message>
    <message>
        <source>Delete Files</source>
        <translation>Eliminar archivos</translation>
    </message>
</context>
<context>
    <name>DeletionRules</name>
    <message>
        <source>Destination %1</source>
        <translation>Destino %1</translation>
    </message>
    <message numerus="yes">
        <source>%Ln mail files · %1</source>
        <translation>
            <numerusform>%Ln archivo de correo · %1</numerusform>
            <numerusform>%Ln archivos de correo · %1</numerusform>
        </translation>
    </message>
    <message>
        <source>Continue deleting the saved backup of %1?</source>
        <translation>¿Seguir eliminando la copia guardada de %1?</translation>
    </message>
    <message>
        <source>Delete the saved backup of %1?</source>
        <translation>¿Eliminar la copia guardada de %1?</translation>
    </message>
    <message>
        <source>The .mbox files you imported aren’t touched.</source>
        <translation>Los archivos .mbox que importaste no se tocan.</translation>
    </message>
    <message>
        <source>Your mailbox on %1 is not touched.</source>
        <translation>Tu buzón en %1 no se toca.</translation>
    </message>
    <message numerus="yes">
        <source>%Ln messages · %1</source>
        <translation>
            <numerusform>%Ln mensaje · %1</numerusform>
            <numerusform>%Ln mensajes · %1</numerusform>
        </translation>
    </message>
    <message>
        <source>Also on %1</source>
        <translation>También en %1</translation>
    </message>
    <message>
        <source>Also on your destinations</source>
        <translation>También en tus destinos</translation>
    </message>
    <message numerus="yes">
        <source>%Ln mail files</source>
        <translation>
            <numerusform>%Ln archivo de correo</numerusform>
            <numerusform>%Ln archivos de correo</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 keeps old versions while versioning or Object Lock is on. Tolm never bypasses them: those copies disappear when your bucket’s rules say so.</source>
        <translation>%1 guarda versiones antiguas mientras el control de versiones o Object Lock estén activos. Tolm nunca los elude: esas copias desaparecen cuando lo digan las reglas de tu bucket.</translation>
    </message>
    <message>
        <source>Destinations with versioning or Object Lock keep old versions. Tolm never bypasses them: those copies disappear when each bucket’s rules say so.</source>
        <translation>Los destinos con control de versiones u Object Lock guardan versiones antiguas. Tolm nunca los elude: esas copias desaparecen cuando lo digan las reglas de cada bucket.</translation>
    </message>
    <message>
        <source>Delete the saved backup of “%1”?</source>
        <translation>¿Eliminar la copia guardada de «%1»?</translation>
    </message>
    <message numerus="yes">
        <source>%Ln messages will be deleted from this computer and from your destinations. This can’t be undone.</source>
        <translation>
            <numerusform>Se eliminará %Ln mensaje de este ordenador y de tus destinos. No se puede deshacer.</numerusform>
            <numerusform>Se eliminarán %Ln mensajes de este ordenador y de tus destinos. No se puede deshacer.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln messages will be deleted from this computer. This can’t be undone.</source>
        <translation>
            <numerusform>Se eliminará %Ln mensaje de este ordenador. No se puede deshacer.</numerusform>
            <numerusform>Se eliminarán %Ln mensajes de este ordenador. No se puede deshacer.</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 deleted, %2 left</source>
        <translation>%1 eliminados, quedan %2</translation>
    </message>
    <message numerus="yes">
        <source>%Ln messages</source>
        <translation>
            <numerusform>%Ln mensaje</numerusform>
            <numerusform>%Ln mensajes</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln files</source>
        <translation>
            <numerusform>%Ln archivo</numerusform>
            <numerusform>%Ln archivos</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 and %2 deleted from this computer.</source>
        <extracomment>%1: &quot;1,500 messages&quot;, %2: &quot;12 files&quot;.</extracomment>
        <translation>%1 y %2 eliminados de este ordenador.</translation>
    </message>
    <message numerus="yes">
        <source>%1: %Ln mail files deleted</source>
        <translation>
            <numerusform>%1: %Ln archivo de correo eliminado</numerusform>
            <numerusform>%1: %Ln archivos de correo eliminados</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1: it refused to delete; %Ln mail files stay there</source>
        <translation>
            <numerusform>%1: no permitió eliminar; %Ln archivo de correo sigue allí</numerusform>
            <numerusform>%1: no permitió eliminar; %Ln archivos de correo siguen allí</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1: %Ln mail files left</source>
        <translation>
            <numerusform>%1: queda %Ln archivo de correo</numerusform>
            <numerusform>%1: quedan %Ln archivos de correo</numerusform>
        </translation>
    </message>
    <message>
        <source>Object Lock is on: the locked versions stay until their retention ends. Tolm never bypasses a lock.</source>
        <translation>Object Lock está activo: las versiones bloqueadas se quedan hasta que termine su retención. Tolm nunca elude un bloqueo.</translation>
    </message>
    <message>
        <source>Versioning is on: earlier versions stay until the bucket’s lifecycle rule removes them.</source>
        <translation>El control de versiones está activo: las versiones anteriores se quedan hasta que la regla de ciclo de vida del bucket las elimine.</translation>
    </message>
    <message>
        <source>Tolm can’t see how the deletion is going</source>
        <translation>Tolm no puede ver cómo va la eliminación</translation>
    </message>
    <message>
        <source>The deletion may still be running. Check again in a moment.</source>
        <translation>Puede que la eliminación siga en curso. Compruébalo de nuevo en un momento.</translation>
    </message>
    <message>
        <source>The deletion was cut short</source>
        <translation>La eliminación se interrumpió</translation>
    </message>
    <message>
        <source>Tolm stopped before the deletion ended. Continuing picks up where it stopped.</source>
        <translation>Tolm se detuvo antes de que terminara la eliminación. Al seguir, continúa donde se quedó.</translation>
    </message>
    <message>
        <source>Delete the files of %1 on %2?</source>
        <translation>¿Eliminar los archivos de %1 en %2?</translation>
    </message>
    <message>
        <source>%1 no longer backs up there. The copy on this computer and on its other destinations is not touched.</source>
        <translation>%1 ya no hace copias allí. La copia de este ordenador y la de sus otros destinos no se tocan.</translation>
    </message>
    <message>
        <source>%1 may keep old versions while versioning or Object Lock is on. Tolm never bypasses them: those copies disappear when your bucket’s rules say so.</source>
        <translation>%1 puede guardar versiones antiguas mientras el control de versiones o Object Lock estén activos. Tolm nunca los elude: esas copias desaparecen cuando lo digan las reglas de tu bucket.</translation>
    </message>
    <message>
        <source>Deleting the files of %1 on %2…</source>
        <translation>Eliminando los archivos de %1 en %2…</translation>
    </message>
    <message>
        <source>Files deleted</source>
        <translation>Archivos eliminados</translation>
    </message>
    <message>
        <source>Some files are still there</source>
        <translation>Algunos archivos siguen allí</translation>
    </message>
    <message>
        <source>Type %1 to confirm</source>
        <translation>Escribe %1 para confirmar</translation>
    </message>
    <message>
        <source>Continue Deleting…</source>
        <translation>Continuar la eliminación…</translation>
    </message>
    <message>
        <source>Delete Saved Backup…</source>
        <translation>Eliminar la copia guardada…</translation>
    </message>
    <message>
        <source>Deleting the saved backup of %1…</source>
        <translation>Eliminando la copia guardada de %1…</translation>
    </message>
    <message>
        <source>%1 of %2 mail files</source>
        <translation>%1 de %2 archivos de correo</translation>
    </message>
    <message>
        <source>%1 on %2</source>
        <translation>%1 en %2</translation>
    </message>
    <message>
        <source>Your mailbox on the mail server is not touched.</source>
        <translation>Tu buzón en el servidor de correo no se toca.</translation>
    </message>
</context>
<context>
    <name>FinishedReport</name>
    <message>
        <source>Saved backup deleted</source>
        <translation>Copia guardada eliminada</translation>
    </message>
    <message>
        <source>The copies on your destinations were not touched.</source>
        <translation>Las copias en tus destinos no se tocaron.</translation>
    </message>
</context>
<context>
    <name>FoldersCard</name>
    <message>
        <source>Folders</source>
        <translation>Carpetas</translation>
    </message>
    <message>
        <source>No folders yet.</source>
        <translation>Aún no hay carpetas.</translation>
    </message>
    <message>
        <source>not backed up</source>
        <translation>sin copia</translation>
    </message>
    <message>
        <source>Show Fewer</source>
        <translation>Mostrar menos</translation>
    </message>
    <message>
        <source>On destinations</source>
        <translation>En los destinos</translation>
    </message>
    <message>
        <source>The latest copy of each file. With versioning, the destination may keep earlier versions too.</source>
        <translation>La copia más reciente de cada archivo. Con el control de versiones, el destino puede guardar también versiones anteriores.</translation>
    </message>
    <message>
        <source>Nothing of this account has been uploaded yet.</source>
        <translation>Aún no se ha subido nada de esta cuenta.</translation>
    </message>
</context>
<context>
    <name>HistoryCard</name>
    <message>
        <source>Date</source>
        <translation>Fecha</translation>
    </message>
    <message>
        <source>Kind</source>
        <translation>Tipo</translation>
    </message>
    <message>
        <source>Duration</source>
        <translation>Duración</translation>
    </message>
    <message>
        <source>New</source>
        <translation>Nuevos</translation>
    </message>
    <message>
        <source>Data</source>
        <extracomment>History column: the data a run downloaded, read from the imported files or uploaded</extracomment>
        <translation>Datos</translation>
    </message>
    <message>
        <source>Destinations</source>
        <translation>Destinos</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>Resultado</translation>
    </message>
    <message>
        <source>Sent to the destinations (size before encryption)</source>
        <translation>Enviado a los destinos (tamaño antes del cifrado)</translation>
    </message>
    <message>
        <source>Hides what each destination received</source>
        <translation>Oculta lo que recibió cada destino</translation>
    </message>
    <message>
        <source>Shows what each destination received</source>
        <translation>Muestra lo que recibió cada destino</translation>
    </message>
    <message>
        <source>Show Fewer</source>
        <translation>Mostrar menos</translation>
    </message>
</context>
<context>
    <name>ReauthTexts</name>
    <message>
        <source>Sign In Again to %1</source>
        <translation>Volver a iniciar sesión en %1</translation>
    </message>
    <message>
        <source>Change Password of %1</source>
        <translation>Cambiar la contraseña de %1</translation>
    </message>
    <message>
        <source>The server stopped accepting the password. Type the current one; Tolm tests it before keeping it in the keyring.</source>
        <translation>El servidor dejó de aceptar la contraseña. Escribe la actual; Tolm la prueba antes de guardarla en el depósito de claves.</translation>
    </message>
    <message>
        <source>Gmail stopped accepting the app password (it may have been revoked, or the Google password changed). Create a new one and paste it here.</source>
        <translation>Gmail dejó de aceptar la contraseña de aplicación (puede que se haya revocado o que la contraseña de Google haya cambiado). Crea una nueva y pégala aquí.</translation>
    </message>
    <message>
        <source>Microsoft asks you to sign in again. Use the same address; Tolm keeps the new sign-in in the keyring.</source>
        <translation>Microsoft te pide que vuelvas a iniciar sesión. Usa la misma dirección; Tolm guarda el nuevo inicio de sesión en el depósito de claves.</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Contraseña</translation>
    </message>
    <message>
        <source>App password</source>
        <translation>Contraseña de aplicación</translation>
    </message>
    <message>
        <source>Type the new password. Tolm tests it before keeping it in the keyring; your backup stays.</source>
        <translation>Escribe la contraseña nueva. Tolm la prueba antes de guardarla en el depósito de claves; tu copia se conserva.</translation>
    </message>
    <message>
        <source>Create a new app password in your Google account and paste it here. Tolm tests it before keeping it in the keyring; your backup stays.</source>
        <translation>Crea una contraseña de aplicación nueva en tu cuenta de Google y pégala aquí. Tolm la prueba antes de guardarla en el depósito de claves; tu copia se conserva.</translation>
    </message>
    <message>
        <source>Sign in with Microsoft again. Use the same address; Tolm keeps the new sign-in in the keyring.</source>
        <translation>Vuelve a iniciar sesión con Microsoft. Usa la misma dirección; Tolm guarda el nuevo inicio de sesión en el depósito de claves.</translation>
    </message>
</context>
<context>
    <name>ReauthView</name>
    <message>
        <source>Account</source>
        <translation>Cuenta</translation>
    </message>
    <message>
        <source>Sign In with Microsoft…</source>
        <translation>Iniciar sesión con Microsoft…</translation>
    </message>
    <message>
        <source>Create App Password…</source>
        <translation>Crear contraseña de aplicación…</translation>
    </message>
    <message>
        <source>Testing the sign-in…</source>
        <translation>Probando el inicio de sesión…</translation>
    </message>
    <message>
        <source>Waiting for sign-in in your browser…</source>
        <translation>Esperando el inicio de sesión en el navegador…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Your backup isn’t touched: only how Tolm signs in to the account changes.</source>
        <translation>Tu copia no se toca: solo cambia cómo Tolm inicia sesión en la cuenta.</translation>
    </message>
    <message>
        <source>Save and Test</source>
        <translation>Guardar y probar</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Hecho</translation>
    </message>
</context>
<context>
    <name>RunDestinationsDetail</name>
    <message>
        <source>What each destination received</source>
        <translation>Lo que recibió cada destino</translation>
    </message>
    <message>
        <source>Sizes before encryption. Files already there aren’t sent again.</source>
        <translation>Tamaños antes del cifrado. Los archivos que ya estaban no se vuelven a enviar.</translation>
    </message>
</context>
<context>
    <name>StatisticsRules</name>
    <message>
        <source>Today %1</source>
        <translation>Hoy %1</translation>
    </message>
    <message>
        <source>Yesterday %1</source>
        <translation>Ayer %1</translation>
    </message>
    <message>
        <source>Tomorrow %1</source>
        <translation>Mañana %1</translation>
    </message>
    <message numerus="yes">
        <source>in %n minutes</source>
        <translation>
            <numerusform>dentro de %n minuto</numerusform>
            <numerusform>dentro de %n minutos</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>in %n hours</source>
        <translation>
            <numerusform>dentro de %n hora</numerusform>
            <numerusform>dentro de %n horas</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>in %n days</source>
        <translation>
            <numerusform>dentro de %n día</numerusform>
            <numerusform>dentro de %n días</numerusform>
        </translation>
    </message>
    <message>
        <source>Saved messages</source>
        <translation>Mensajes guardados</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Tamaño</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Nunca</translation>
    </message>
    <message>
        <source>Last import</source>
        <translation>Última importación</translation>
    </message>
    <message>
        <source>Deleted on the server</source>
        <translation>Eliminados en el servidor</translation>
    </message>
    <message>
        <source>kept here</source>
        <translation>guardados aquí</translation>
    </message>
    <message>
        <source>Last backup</source>
        <translation>Última copia</translation>
    </message>
    <message>
        <source>In a moment</source>
        <translation>En un momento</translation>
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
        <source>Next backup</source>
        <translation>Próxima copia</translation>
    </message>
    <message numerus="yes">
        <source>Most in %1: %Ln messages</source>
        <translation>
            <numerusform>Más en %1: %Ln mensaje</numerusform>
            <numerusform>Más en %1: %Ln mensajes</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln messages, %1</source>
        <translation>
            <numerusform>%Ln mensaje, %1</numerusform>
            <numerusform>%Ln mensajes, %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln files · last upload %1</source>
        <translation>
            <numerusform>%Ln archivo · última subida %1</numerusform>
            <numerusform>%Ln archivos · última subida %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln files</source>
        <translation>
            <numerusform>%Ln archivo</numerusform>
            <numerusform>%Ln archivos</numerusform>
        </translation>
    </message>
    <message>
        <source>Backup</source>
        <translation>Copia</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>Restauración</translation>
    </message>
    <message>
        <source>Check</source>
        <translation>Comprobación</translation>
    </message>
    <message>
        <source>Deletion</source>
        <translation>Eliminación</translation>
    </message>
    <message>
        <source>File import</source>
        <extracomment>Kind of a run in an account&apos;s history: mbox files imported</extracomment>
        <translation>Importación de archivos</translation>
    </message>
    <message>
        <source>Upload</source>
        <extracomment>Kind of a run in an account&apos;s history: files sent to the destinations on their own</extracomment>
        <translation>Subida</translation>
    </message>
    <message>
        <source>%1h</source>
        <translation>%1 h</translation>
    </message>
    <message>
        <source>%1m</source>
        <translation>%1 min</translation>
    </message>
    <message>
        <source>%1s</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>En curso</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Completada</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Detenida</translation>
    </message>
    <message>
        <source>Failed</source>
        <extracomment>Result of a run in an account&apos;s history (a backup, an import, a restore), like Completed and Stopped</extracomment>
        <translation>Fallida</translation>
    </message>
    <message numerus="yes">
        <source>%Ln problems</source>
        <translation>
            <numerusform>%Ln problema</numerusform>
            <numerusform>%Ln problemas</numerusform>
        </translation>
    </message>
    <message>
        <source>With problems</source>
        <translation>Con problemas</translation>
    </message>
    <message>
        <source>Upload to %1 failed</source>
        <translation>La subida a %1 falló</translation>
    </message>
    <message>
        <source>upload to %1 failed</source>
        <translation>la subida a %1 falló</translation>
    </message>
    <message>
        <source>Upload to %1 destinations failed</source>
        <translation>La subida a %1 destinos falló</translation>
    </message>
    <message>
        <source>upload to %1 destinations failed</source>
        <translation>la subida a %1 destinos falló</translation>
    </message>
    <message>
        <source>Some files didn’t reach %1</source>
        <translation>Algunos archivos no llegaron a %1</translation>
    </message>
    <message>
        <source>some files didn’t reach %1</source>
        <translation>algunos archivos no llegaron a %1</translation>
    </message>
    <message>
        <source>Some files didn’t reach %1 destinations</source>
        <translation>Algunos archivos no llegaron a %1 destinos</translation>
    </message>
    <message>
        <source>some files didn’t reach %1 destinations</source>
        <translation>algunos archivos no llegaron a %1 destinos</translation>
    </message>
    <message>
        <source>Saved with problems; %1</source>
        <translation>Guardada con problemas; %1</translation>
    </message>
    <message>
        <source>Saved on this computer; %1</source>
        <translation>Guardada en este ordenador; %1</translation>
    </message>
    <message>
        <source>Uploading</source>
        <extracomment>Result of a run in the history: its mail is saved and its files are going up to the destinations</extracomment>
        <translation>Subiendo</translation>
    </message>
    <message>
        <source>From: %1 → %2 · “%3”</source>
        <translation>Desde: %1 → %2 · «%3»</translation>
    </message>
    <message>
        <source>From: %1 on this computer → %2 · “%3”</source>
        <translation>Desde: %1 en este ordenador → %2 · «%3»</translation>
    </message>
    <message>
        <source>From: this computer’s copy → %1 · “%2”</source>
        <translation>Desde: la copia de este ordenador → %1 · «%2»</translation>
    </message>
    <message>
        <source>Downloaded from the server</source>
        <translation>Descargado del servidor</translation>
    </message>
    <message>
        <source>%1 downloaded</source>
        <translation>%1 descargados</translation>
    </message>
    <message>
        <source>Read from the .mbox files</source>
        <translation>Leído de los archivos .mbox</translation>
    </message>
    <message>
        <source>%1 read from the files</source>
        <translation>%1 leídos de los archivos</translation>
    </message>
    <message>
        <source>Uploaded to the server</source>
        <translation>Subido al servidor</translation>
    </message>
    <message>
        <source>%1 uploaded</source>
        <translation>%1 subidos</translation>
    </message>
    <message>
        <source>Sent to the destinations (size before encryption)</source>
        <translation>Enviado a los destinos (tamaño antes del cifrado)</translation>
    </message>
    <message>
        <source>%1 sent to the destinations</source>
        <translation>%1 enviados a los destinos</translation>
    </message>
    <message>
        <source>Failed: %1</source>
        <extracomment>Result of a failed run in the history, with why it failed</extracomment>
        <translation>Falló: %1</translation>
    </message>
    <message>
        <source>%1 already there</source>
        <translation>%1 ya estaban</translation>
    </message>
    <message>
        <source>Destinations: %1</source>
        <translation>Destinos: %1</translation>
    </message>
    <message>
        <source>Show All %1 Folders</source>
        <translation>Mostrar las %1 carpetas</translation>
    </message>
    <message>
        <source>History</source>
        <translation>Historial</translation>
    </message>
    <message>
        <source>Backup history</source>
        <translation>Historial de copias</translation>
    </message>
    <message>
        <source>Nothing imported yet.</source>
        <translation>Aún no se ha importado nada.</translation>
    </message>
    <message>
        <source>No backups yet.</source>
        <translation>Aún no hay copias.</translation>
    </message>
    <message>
        <source>Last 30 days</source>
        <translation>Últimos 30 días</translation>
    </message>
    <message>
        <source>Latest runs</source>
        <translation>Últimas ejecuciones</translation>
    </message>
    <message>
        <source>Show All %1 Runs</source>
        <translation>Mostrar las %1 ejecuciones</translation>
    </message>
</context>
<context>
    <name>StatisticsSection</name>
    <message>
        <source>Loading statistics</source>
        <translation>Cargando estadísticas</translation>
    </message>
</context>
<context>
    <name>StillStoppingCallout</name>
    <message>
        <source>The backup is still stopping</source>
        <translation>La copia aún se está deteniendo</translation>
    </message>
    <message>
        <source>Tolm can’t see the backup right now: it may still be running.</source>
        <translation>Tolm no puede ver la copia ahora: puede que siga en curso.</translation>
    </message>
    <message>
        <source>Tolm asked it to stop and shows here when it has.</source>
        <translation>Tolm le pidió que se detenga y lo mostrará aquí cuando lo haga.</translation>
    </message>
    <message>
        <source>Check Again</source>
        <translation>Comprobar de nuevo</translation>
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
<context>
    <name>YearsCard</name>
    <message>
        <source>Messages per year</source>
        <translation>Mensajes por año</translation>
    </message>
    <message>
        <source>No messages saved yet.</source>
        <translation>Aún no hay mensajes guardados.</translation>
    </message>
</context>
<context>
    <name>tolm::LoopbackRedirect</name>
    <message>
        <source>Signed in. You can close this tab and go back to Tolm.</source>
        <translation>Sesión iniciada. Puedes cerrar esta pestaña y volver a Tolm.</translation>
    </message>
</context>
</TS>
