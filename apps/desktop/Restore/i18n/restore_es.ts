<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="es" sourcelanguage="en">
<context>
    <name>ProgressCard</name>
    <message numerus="yes">
        <source>%Ln still to add</source>
        <translation><numerusform>Queda %Ln por añadir</numerusform><numerusform>Quedan %Ln por añadir</numerusform></translation>
    </message>
</context>
<context>
    <name>RestoreDestinationsList</name>
    <message>
        <source>By label</source>
        <translation>Por etiqueta</translation>
    </message>
    <message>
        <source>By folder</source>
        <translation>Por carpeta</translation>
    </message>
</context>
<context>
    <name>RestoreFailuresList</name>
    <message>
        <source>What went wrong</source>
        <translation>Qué salió mal</translation>
    </message>
    <message>
        <source>What the server answered</source>
        <translation>Lo que respondió el servidor</translation>
    </message>
    <message>
        <source>To report a problem, export the logs: they have no message content.</source>
        <translation>Para informar de un problema, exporta los registros: no contienen el contenido de los mensajes.</translation>
    </message>
</context>
<context>
    <name>RestoreTexts</name>
    <message numerus="yes">
        <source>%Ln messages weren’t restored</source>
        <extracomment>The title of a finished restore in which the server refused some messages</extracomment>
        <translation><numerusform>%Ln mensaje no se restauró</numerusform><numerusform>%Ln mensajes no se restauraron</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>Restore finished with %Ln problems</source>
        <translation><numerusform>Restauración terminada con %Ln problema</numerusform><numerusform>Restauración terminada con %Ln problemas</numerusform></translation>
    </message>
    <message>
        <source>Restore finished</source>
        <translation>Restauración terminada</translation>
    </message>
    <message numerus="yes">
        <source>%1 (%Ln deleted on the server)</source>
        <extracomment>A folder in the restore menu, with how many of its messages are gone from the server</extracomment>
        <translation><numerusform>%1 (%Ln eliminado en el servidor)</numerusform><numerusform>%1 (%Ln eliminados en el servidor)</numerusform></translation>
    </message>
    <message>
        <source>%1 to add</source>
        <translation>%1 por añadir</translation>
    </message>
    <message numerus="yes">
        <source>%Ln added</source>
        <translation><numerusform>%Ln añadido</numerusform><numerusform>%Ln añadidos</numerusform></translation>
    </message>
    <message>
        <source>%1 to label</source>
        <translation>%1 por etiquetar</translation>
    </message>
    <message numerus="yes">
        <source>%Ln labelled</source>
        <translation><numerusform>%Ln etiquetado</numerusform><numerusform>%Ln etiquetados</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln already there</source>
        <translation><numerusform>%Ln ya estaba</numerusform><numerusform>%Ln ya estaban</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln failed</source>
        <translation><numerusform>%Ln falló</numerusform><numerusform>%Ln fallaron</numerusform></translation>
    </message>
    <message>
        <source>nothing to do</source>
        <translation>nada que hacer</translation>
    </message>
    <message>
        <source>Gmail refused them</source>
        <translation>Gmail los rechazó</translation>
    </message>
    <message>
        <source>The server refused them</source>
        <translation>El servidor los rechazó</translation>
    </message>
    <message>
        <source>The server says the folder doesn’t exist</source>
        <translation>El servidor dice que la carpeta no existe</translation>
    </message>
    <message>
        <source>Too large for the server</source>
        <translation>Demasiado grandes para el servidor</translation>
    </message>
    <message>
        <source>The server couldn’t take them as they are</source>
        <translation>El servidor no pudo aceptarlos tal como están</translation>
    </message>
    <message>
        <source>The account can’t add messages to that folder</source>
        <translation>La cuenta no puede añadir mensajes a esa carpeta</translation>
    </message>
    <message>
        <source>The server’s limit was reached</source>
        <translation>Se alcanzó el límite del servidor</translation>
    </message>
    <message>
        <source>The server asked Tolm to slow down</source>
        <translation>El servidor pidió a Tolm que fuera más despacio</translation>
    </message>
    <message>
        <source>The connection was lost</source>
        <translation>Se perdió la conexión</translation>
    </message>
    <message>
        <source>Their copy in the backup can’t be read</source>
        <translation>Su copia en la copia de seguridad no se puede leer</translation>
    </message>
    <message>
        <source>Their other labels couldn’t be added</source>
        <translation>No se pudieron añadir sus otras etiquetas</translation>
    </message>
    <message>
        <source>The folder couldn’t be created or opened</source>
        <translation>No se pudo crear ni abrir la carpeta</translation>
    </message>
    <message>
        <source>Try again later: run the same restore again. What is already there isn’t added twice.</source>
        <translation>Inténtalo más tarde: repite la misma restauración. Lo que ya está no se añade dos veces.</translation>
    </message>
    <message>
        <source>Run the same restore again. If it keeps happening, choose another folder name.</source>
        <translation>Repite la misma restauración. Si sigue ocurriendo, elige otro nombre de carpeta.</translation>
    </message>
    <message>
        <source>The server doesn’t accept messages this big. Save them from Search as .eml files instead.</source>
        <translation>El servidor no acepta mensajes tan grandes. Guárdalos desde Buscar como archivos .eml.</translation>
    </message>
    <message>
        <source>Save them from Search as .eml files, and export the logs to report it.</source>
        <translation>Guárdalos desde Buscar como archivos .eml y exporta los registros para informar de ello.</translation>
    </message>
    <message>
        <source>Choose another folder name and restore again.</source>
        <translation>Elige otro nombre de carpeta y restaura de nuevo.</translation>
    </message>
    <message>
        <source>The mailbox is full or today’s upload limit was reached. Continue tomorrow, or free some space.</source>
        <translation>El buzón está lleno o se alcanzó el límite de subida de hoy. Continúa mañana o libera algo de espacio.</translation>
    </message>
    <message>
        <source>Wait a few minutes, then continue.</source>
        <translation>Espera unos minutos y luego continúa.</translation>
    </message>
    <message>
        <source>Choose Continue: Tolm checks what arrived and adds only what is missing.</source>
        <translation>Elige Continuar: Tolm comprueba lo que llegó y añade solo lo que falta.</translation>
    </message>
    <message>
        <source>This copy of the backup is damaged for these messages. Restore them from another copy, and export the logs to report it.</source>
        <translation>Esta copia de seguridad está dañada para estos mensajes. Restáuralos desde otra copia y exporta los registros para informar de ello.</translation>
    </message>
    <message>
        <source>The restored copy was moved or deleted before Tolm could label it. Add the labels in Gmail if you need them.</source>
        <translation>La copia restaurada se movió o se eliminó antes de que Tolm pudiera etiquetarla. Añade las etiquetas en Gmail si las necesitas.</translation>
    </message>
    <message>
        <source>Check the folder name and try again, or choose another one.</source>
        <translation>Comprueba el nombre de la carpeta e inténtalo de nuevo, o elige otro.</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <extracomment>A failure reason and how many messages failed for it</extracomment>
        <translation>%1 (%2)</translation>
    </message>
    <message numerus="yes">
        <source>and %Ln more</source>
        <translation><numerusform>y %Ln más</numerusform><numerusform>y %Ln más</numerusform></translation>
    </message>
    <message>
        <source>The server’s daily limit was reached. What was restored stays; continue tomorrow and Tolm goes on from there without duplicates.</source>
        <translation>Se alcanzó el límite diario del servidor. Lo restaurado se queda; continúa mañana y Tolm seguirá desde ahí sin duplicados.</translation>
    </message>
    <message>
        <source>The connection to %1 was lost. Nothing was added twice.</source>
        <translation>Se perdió la conexión con %1. No se añadió nada dos veces.</translation>
    </message>
    <message>
        <source>The restore stopped before the end. What was restored stays, and nothing is added twice.</source>
        <translation>La restauración se detuvo antes del final. Lo restaurado se queda y no se añade nada dos veces.</translation>
    </message>
    <message>
        <source>Imported .mbox</source>
        <translation>.mbox importado</translation>
    </message>
    <message>
        <source>Tolm is busy with a backup or another restore</source>
        <translation>Tolm está ocupado con una copia de seguridad u otra restauración</translation>
    </message>
    <message>
        <source>Wait for it to finish, or stop it, and check again.</source>
        <translation>Espera a que termine, o detenla, y vuelve a comprobar.</translation>
    </message>
    <message>
        <source>The restore couldn’t go on</source>
        <translation>La restauración no pudo continuar</translation>
    </message>
</context>
<context>
    <name>RestoreView</name>
    <message>
        <source>Restore “%1” into another account</source>
        <translation>Restaurar «%1» en otra cuenta</translation>
    </message>
    <message>
        <source>Restore to %1</source>
        <translation>Restaurar en %1</translation>
    </message>
    <message>
        <source>The imported messages go into a new folder of the account you choose. Nothing already there is changed.</source>
        <translation>Los mensajes importados van a una carpeta nueva de la cuenta que elijas. No se cambia nada de lo que ya hay.</translation>
    </message>
    <message>
        <source>Messages come back into a new folder of your account. Nothing already on the server is changed.</source>
        <translation>Los mensajes vuelven a una carpeta nueva de tu cuenta. No se cambia nada de lo que ya hay en el servidor.</translation>
    </message>
    <message>
        <source>Add the account to restore into first</source>
        <translation>Añade primero la cuenta en la que restaurar</translation>
    </message>
    <message>
        <source>Imported mail goes into an account with a server: add it with Add Account…, then restore.</source>
        <translation>El correo importado va a una cuenta con servidor: añádela con Añadir cuenta… y después restaura.</translation>
    </message>
    <message>
        <source>What</source>
        <translation>Qué</translation>
    </message>
    <message>
        <source>From</source>
        <translation>Desde</translation>
    </message>
    <message>
        <source>This computer’s copy</source>
        <translation>La copia de este ordenador</translation>
    </message>
    <message numerus="yes">
        <source>%Ln messages chosen in Search</source>
        <translation><numerusform>%Ln mensaje elegido en Buscar</numerusform><numerusform>%Ln mensajes elegidos en Buscar</numerusform></translation>
    </message>
    <message>
        <source>Folders</source>
        <translation>Carpetas</translation>
    </message>
    <message>
        <source>Month</source>
        <translation>Mes</translation>
    </message>
    <message>
        <source>Where</source>
        <translation>Dónde</translation>
    </message>
    <message>
        <source>Into account</source>
        <translation>En la cuenta</translation>
    </message>
    <message>
        <source>New folder</source>
        <translation>Carpeta nueva</translation>
    </message>
    <message>
        <source>Name of the new folder on the server</source>
        <translation>Nombre de la carpeta nueva en el servidor</translation>
    </message>
    <message>
        <source>Keep folders and labels</source>
        <translation>Mantener carpetas y etiquetas</translation>
    </message>
    <message>
        <source>Each message gets its labels back, inside the new label. Off: all in one label.</source>
        <translation>Cada mensaje recupera sus etiquetas, dentro de la etiqueta nueva. Desactivado: todo en una etiqueta.</translation>
    </message>
    <message>
        <source>Each message goes back to its folder, inside the new folder. Off: all in one folder.</source>
        <translation>Cada mensaje vuelve a su carpeta, dentro de la carpeta nueva. Desactivado: todo en una carpeta.</translation>
    </message>
    <message>
        <source>In Gmail the folder is a new label. Running the same restore again later adds only what is missing.</source>
        <translation>En Gmail la carpeta es una etiqueta nueva. Repetir la misma restauración más tarde añade solo lo que falta.</translation>
    </message>
    <message>
        <source>Tolm creates the folder if it doesn’t exist. Running the same restore again later adds only what is missing.</source>
        <translation>Tolm crea la carpeta si no existe. Repetir la misma restauración más tarde añade solo lo que falta.</translation>
    </message>
    <message>
        <source>What comes back</source>
        <translation>Qué vuelve</translation>
    </message>
    <message>
        <source>Also restore what is still on the server</source>
        <translation>Restaurar también lo que sigue en el servidor</translation>
    </message>
    <message>
        <source>On: everything chosen comes back, also what the server still has.</source>
        <translation>Activado: vuelve todo lo elegido, también lo que el servidor aún tiene.</translation>
    </message>
    <message>
        <source>Off: only what was deleted from the server comes back. That way there are no duplicates.</source>
        <translation>Desactivado: solo vuelve lo que se eliminó del servidor. Así no hay duplicados.</translation>
    </message>
    <message>
        <source>This duplicates what you still have: in Gmail the copies show twice in All Mail (messages in the Trash or Spam stay there). You will be asked to confirm.</source>
        <translation>Esto duplica lo que aún tienes: en Gmail las copias aparecen dos veces en Todos (los mensajes de la Papelera o Spam se quedan ahí). Se te pedirá confirmación.</translation>
    </message>
    <message>
        <source>This duplicates what you still have: the copies show next to the originals.</source>
        <translation>Esto duplica lo que aún tienes: las copias aparecen junto a los originales.</translation>
    </message>
    <message numerus="yes">
        <source>%Ln will be added</source>
        <translation><numerusform>se añadirá %Ln</numerusform><numerusform>se añadirán %Ln</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln already in the folder</source>
        <translation><numerusform>%Ln ya en la carpeta</numerusform><numerusform>%Ln ya en la carpeta</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln still on the server (skipped)</source>
        <translation><numerusform>%Ln sigue en el servidor (omitido)</numerusform><numerusform>%Ln siguen en el servidor (omitidos)</numerusform></translation>
    </message>
    <message>
        <source>Nothing to restore: everything chosen is already in that folder.</source>
        <translation>Nada que restaurar: todo lo elegido ya está en esa carpeta.</translation>
    </message>
    <message>
        <source>Nothing to restore: everything chosen is still on the server. Tolm leaves it alone so there are no duplicates.</source>
        <translation>Nada que restaurar: todo lo elegido sigue en el servidor. Tolm no lo toca para que no haya duplicados.</translation>
    </message>
    <message>
        <source>Checking what the server already has…</source>
        <translation>Comprobando lo que ya tiene el servidor…</translation>
    </message>
    <message>
        <source>Check first: Tolm asks the server what it already has and shows how many messages come back. Nothing changes yet.</source>
        <translation>Comprueba primero: Tolm pregunta al servidor lo que ya tiene y muestra cuántos mensajes vuelven. Aún no cambia nada.</translation>
    </message>
    <message>
        <source>Restoring to %1…</source>
        <translation>Restaurando en %1…</translation>
    </message>
    <message>
        <source>You can close this window: the restore goes on. If it stops, Tolm offers to continue.</source>
        <translation>Puedes cerrar esta ventana: la restauración sigue. Si se detiene, Tolm ofrece continuar.</translation>
    </message>
    <message numerus="yes">
        <source>%Ln handled</source>
        <translation><numerusform>%Ln procesado</numerusform><numerusform>%Ln procesados</numerusform></translation>
    </message>
    <message>
        <source>From this computer’s copy · “%1” · %2</source>
        <translation>Desde la copia de este ordenador · «%1» · %2</translation>
    </message>
    <message numerus="yes">
        <source>%Ln added</source>
        <translation><numerusform>%Ln añadido</numerusform><numerusform>%Ln añadidos</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln already there</source>
        <translation><numerusform>%Ln ya estaba</numerusform><numerusform>%Ln ya estaban</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln couldn’t be added</source>
        <translation><numerusform>%Ln no se pudo añadir</numerusform><numerusform>%Ln no se pudieron añadir</numerusform></translation>
    </message>
    <message>
        <source>Open your mail: the messages are inside the label “%1”, with their labels.</source>
        <translation>Abre tu correo: los mensajes están dentro de la etiqueta «%1», con sus etiquetas.</translation>
    </message>
    <message>
        <source>Open your mail: the messages are inside the folder “%1”, each in its folder.</source>
        <translation>Abre tu correo: los mensajes están dentro de la carpeta «%1», cada uno en su carpeta.</translation>
    </message>
    <message>
        <source>Open your mail: the messages are in the folder “%1”.</source>
        <translation>Abre tu correo: los mensajes están en la carpeta «%1».</translation>
    </message>
    <message numerus="yes">
        <source>%Ln were refused at first; Tolm checked again and they are in the folder.</source>
        <translation><numerusform>%Ln se rechazó al principio; Tolm volvió a comprobar y está en la carpeta.</numerusform><numerusform>%Ln se rechazaron al principio; Tolm volvió a comprobar y están en la carpeta.</numerusform></translation>
    </message>
    <message>
        <source>Retry the failed ones: what is already there isn’t added twice.</source>
        <translation>Reintenta los que fallaron: lo que ya está no se añade dos veces.</translation>
    </message>
    <message>
        <source>Restore paused</source>
        <translation>Restauración en pausa</translation>
    </message>
    <message>
        <source>Continue picks up where it stopped. You can also continue later from the account page.</source>
        <translation>Continuar sigue donde se detuvo. También puedes continuar más tarde desde la página de la cuenta.</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Detener</translation>
    </message>
    <message>
        <source>Stop after the current message. Continue later goes on from there.</source>
        <translation>Detener tras el mensaje actual. Continuar más tarde sigue desde ahí.</translation>
    </message>
    <message>
        <source>Discard</source>
        <translation>Descartar</translation>
    </message>
    <message>
        <source>Forget this restore. What was restored stays on the server.</source>
        <translation>Olvidar esta restauración. Lo restaurado se queda en el servidor.</translation>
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
        <source>Later</source>
        <translation>Más tarde</translation>
    </message>
    <message>
        <source>Continue Restore</source>
        <translation>Continuar restauración</translation>
    </message>
    <message>
        <source>Retry Failed</source>
        <translation>Reintentar fallidos</translation>
    </message>
    <message>
        <source>Send the messages that weren’t added again. What is already there isn’t added twice.</source>
        <translation>Enviar de nuevo los mensajes que no se añadieron. Lo que ya está no se añade dos veces.</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Hecho</translation>
    </message>
    <message>
        <source>Check Again</source>
        <translation>Comprobar de nuevo</translation>
    </message>
    <message numerus="yes">
        <source>Restore %Ln Messages</source>
        <translation><numerusform>Restaurar %Ln mensaje</numerusform><numerusform>Restaurar %Ln mensajes</numerusform></translation>
    </message>
    <message>
        <source>Check</source>
        <translation>Comprobar</translation>
    </message>
    <message>
        <source>Restore the imported mail into Gmail?</source>
        <translation>¿Restaurar el correo importado en Gmail?</translation>
    </message>
    <message>
        <source>Restore also what is still in Gmail?</source>
        <translation>¿Restaurar también lo que sigue en Gmail?</translation>
    </message>
    <message>
        <source>Messages that are still in that Gmail account may show up twice in All Mail. Messages that were in the Trash or Spam of the export aren’t restored.</source>
        <translation>Los mensajes que siguen en esa cuenta de Gmail pueden aparecer dos veces en Todos. Los mensajes que estaban en la Papelera o Spam de la exportación no se restauran.</translation>
    </message>
    <message>
        <source>Gmail doesn’t always merge a restored copy with the original: you will see those messages twice in All Mail. Messages in the Trash or Spam stay there. Only the messages already deleted are a safe restore.</source>
        <translation>Gmail no siempre une una copia restaurada con el original: verás esos mensajes dos veces en Todos. Los mensajes de la Papelera o Spam se quedan ahí. Solo los mensajes ya eliminados son una restauración segura.</translation>
    </message>
    <message>
        <source>Restore Anyway</source>
        <translation>Restaurar de todos modos</translation>
    </message>
    <message>
        <source>Restore Everything Anyway</source>
        <translation>Restaurar todo de todos modos</translation>
    </message>
</context>
<context>
    <name>tolm::CountText</name>
    <message>
        <source>Zero bytes</source>
        <translation>Cero bytes</translation>
    </message>
    <message numerus="yes">
        <source>%Ln bytes</source>
        <translation><numerusform>%Ln byte</numerusform><numerusform>%Ln bytes</numerusform></translation>
    </message>
</context>
<context>
    <name>tolm::RestoreSheetModel</name>
    <message>
        <source>From this computer’s copy · into “%1” · %2</source>
        <extracomment>Where a restore goes: the new folder, then the account</extracomment>
        <translation>Desde la copia de este ordenador · en «%1» · %2</translation>
    </message>
    <message>
        <source>All except Trash and Spam</source>
        <translation>Todo excepto Papelera y Spam</translation>
    </message>
    <message>
        <source>The folders of this backup couldn’t be read, so only all folders can be chosen.</source>
        <translation>No se pudieron leer las carpetas de esta copia, así que solo se pueden elegir todas las carpetas.</translation>
    </message>
    <message>
        <source>The months of this backup couldn’t be read, so only all months can be chosen.</source>
        <translation>No se pudieron leer los meses de esta copia, así que solo se pueden elegir todos los meses.</translation>
    </message>
    <message>
        <source>All months</source>
        <translation>Todos los meses</translation>
    </message>
    <message>
        <source>Choose…</source>
        <translation>Elegir…</translation>
    </message>
    <message>
        <source>(no subject)</source>
        <translation>(sin asunto)</translation>
    </message>
    <message>
        <source>Some of the messages couldn’t be looked up in the backup.</source>
        <translation>Algunos de los mensajes no se pudieron buscar en la copia de seguridad.</translation>
    </message>
</context>
</TS>