<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es" sourcelanguage="en">
<context>
    <name>ImportTexts</name>
    <message>
        <source>Apple Mail mailbox</source>
        <translation>Buzón de Apple Mail</translation>
    </message>
    <message>
        <source>Apple Mail mailbox · folder “%1”</source>
        <translation>Buzón de Apple Mail · carpeta «%1»</translation>
    </message>
    <message>
        <source>Folder “%1”</source>
        <translation>Carpeta «%1»</translation>
    </message>
    <message>
        <source>Cut off at the end of a file</source>
        <translation>Cortado al final de un archivo</translation>
    </message>
    <message>
        <source>Too large</source>
        <translation>Demasiado grande</translation>
    </message>
    <message>
        <source>Not an email</source>
        <translation>No es un correo</translation>
    </message>
    <message>
        <source>Empty entries</source>
        <translation>Entradas vacías</translation>
    </message>
    <message>
        <source>Date out of range</source>
        <translation>Fecha fuera de rango</translation>
    </message>
    <message>
        <source>Couldn’t be read</source>
        <translation>No se pudo leer</translation>
    </message>
    <message>
        <source>The download of the file was probably cut short. Download the export again and import it: what is already here isn’t added twice.</source>
        <translation>Probablemente la descarga del archivo se cortó. Descarga de nuevo la exportación e impórtala: lo que ya está aquí no se añade dos veces.</translation>
    </message>
    <message>
        <source>Messages over 256 MB aren’t imported.</source>
        <translation>Los mensajes de más de 256 MB no se importan.</translation>
    </message>
    <message>
        <source>Text in the file that isn’t an email message.</source>
        <translation>Texto del archivo que no es un mensaje de correo.</translation>
    </message>
    <message>
        <source>Nothing between two message separators.</source>
        <translation>Nada entre dos separadores de mensaje.</translation>
    </message>
    <message>
        <source>A date Tolm can’t file (before year 1 or after 9999).</source>
        <translation>Una fecha que Tolm no puede archivar (antes del año 1 o después de 9999).</translation>
    </message>
    <message>
        <source>Tolm couldn’t make a message of it.</source>
        <translation>Tolm no pudo hacer un mensaje con ello.</translation>
    </message>
    <message>
        <source>Tolm is busy with a backup or a restore</source>
        <translation>Tolm está ocupado con una copia de seguridad o una restauración</translation>
    </message>
    <message>
        <source>Wait for it to finish, or stop it, and import again.</source>
        <translation>Espera a que termine, o detenla, e importa de nuevo.</translation>
    </message>
</context>
<context>
    <name>ImportView</name>
    <message>
        <source>Import mail from .mbox files</source>
        <translation>Importar correo de archivos .mbox</translation>
    </message>
    <message>
        <source>Import more into %1</source>
        <translation>Importar más en %1</translation>
    </message>
    <message>
        <source>Tolm copies the messages into an offline account on this computer and your destinations. Your files aren’t changed.</source>
        <translation>Tolm copia los mensajes en una cuenta sin conexión de este ordenador y en tus destinos. Tus archivos no cambian.</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Cuenta</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nombre</translation>
    </message>
    <message>
        <source>Imported Mail</source>
        <translation>Correo importado</translation>
    </message>
    <message>
        <source>Files found</source>
        <translation>Archivos encontrados</translation>
    </message>
    <message numerus="yes">
        <source>and %Ln more</source>
        <translation>
            <numerusform>y %Ln más</numerusform>
            <numerusform>y %Ln más</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln files · %1</source>
        <translation>
            <numerusform>%Ln archivo · %1</numerusform>
            <numerusform>%Ln archivos · %1</numerusform>
        </translation>
    </message>
    <message>
        <source>A Google Takeout export: Tolm keeps its labels, Trash and Spam as in Gmail, so restoring it into Gmail brings the labels back.</source>
        <translation>Una exportación de Google Takeout: Tolm conserva sus etiquetas, Papelera y Spam como en Gmail, así que restaurarla en Gmail recupera las etiquetas.</translation>
    </message>
    <message>
        <source>Back Up To</source>
        <translation>Copiar en</translation>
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
        <source>Keep it only on this computer for now</source>
        <translation>Guardarlo solo en este ordenador por ahora</translation>
    </message>
    <message>
        <source>If this computer is lost, stolen or its disk fails, this mail is lost with it. You can choose destinations for it later in Settings › Destinations.</source>
        <translation>Si este ordenador se pierde, lo roban o falla su disco, este correo se pierde con él. Puedes elegir destinos más tarde en Configuración › Destinos.</translation>
    </message>
    <message>
        <source>Check a destination, or keep the account only on this computer for now.</source>
        <translation>Marca un destino o guarda la cuenta solo en este ordenador por ahora.</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Avanzado</translation>
    </message>
    <message>
        <source>Read the files as</source>
        <translation>Leer los archivos como</translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation>Automático</translation>
    </message>
    <message>
        <source>Google Takeout (labels)</source>
        <translation>Google Takeout (etiquetas)</translation>
    </message>
    <message>
        <source>One folder per file</source>
        <translation>Una carpeta por archivo</translation>
    </message>
    <message>
        <source>Automatic recognises a Google Takeout export by its labels. Otherwise each file becomes a folder named after it.</source>
        <translation>Automático reconoce una exportación de Google Takeout por sus etiquetas. Si no, cada archivo se convierte en una carpeta con su nombre.</translation>
    </message>
    <message>
        <source>Importing into %1…</source>
        <translation>Importando en %1…</translation>
    </message>
    <message>
        <source>You can close this window: the import goes on. If it stops, Tolm offers to continue.</source>
        <translation>Puedes cerrar esta ventana: la importación sigue. Si se detiene, Tolm ofrece continuar.</translation>
    </message>
    <message>
        <source>%1 read</source>
        <translation>%1 leídos</translation>
    </message>
    <message>
        <source>of %1</source>
        <translation>de %1</translation>
    </message>
    <message>
        <source>Messages already in the account aren’t added twice.</source>
        <translation>Los mensajes que ya están en la cuenta no se añaden dos veces.</translation>
    </message>
    <message numerus="yes">
        <source>Import finished with %Ln problems</source>
        <translation>
            <numerusform>Importación terminada con %Ln problema</numerusform>
            <numerusform>Importación terminada con %Ln problemas</numerusform>
        </translation>
    </message>
    <message>
        <source>Import finished</source>
        <translation>Importación terminada</translation>
    </message>
    <message numerus="yes">
        <source>%Ln imported</source>
        <translation>
            <numerusform>%Ln importado</numerusform>
            <numerusform>%Ln importados</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln already there</source>
        <translation>
            <numerusform>%Ln ya estaba</numerusform>
            <numerusform>%Ln ya estaban</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln not imported</source>
        <translation>
            <numerusform>%Ln sin importar</numerusform>
            <numerusform>%Ln sin importar</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln files couldn’t be read to the end</source>
        <translation>
            <numerusform>%Ln archivo no se pudo leer hasta el final</numerusform>
            <numerusform>%Ln archivos no se pudieron leer hasta el final</numerusform>
        </translation>
    </message>
    <message>
        <source>Check that it’s still there and the disk is connected, then retry: Tolm goes on from where it stopped.</source>
        <translation>Comprueba que sigue ahí y que el disco está conectado, y reintenta: Tolm sigue desde donde se detuvo.</translation>
    </message>
    <message numerus="yes">
        <source>%Ln files were already imported into this account</source>
        <translation>
            <numerusform>%Ln archivo ya se había importado en esta cuenta</numerusform>
            <numerusform>%Ln archivos ya se habían importado en esta cuenta</numerusform>
        </translation>
    </message>
    <message>
        <source>Tolm didn’t read it again, so it adds nothing here. Its messages are in the account.</source>
        <translation>Tolm no lo volvió a leer, así que no añade nada aquí. Sus mensajes están en la cuenta.</translation>
    </message>
    <message>
        <source>Tolm didn’t read them again, so they add nothing here. Their messages are in the account.</source>
        <translation>Tolm no los volvió a leer, así que no añaden nada aquí. Sus mensajes están en la cuenta.</translation>
    </message>
    <message>
        <source>Not imported</source>
        <translation>Sin importar</translation>
    </message>
    <message>
        <source>Find the messages in Search, or open the account to see its folders.</source>
        <translation>Encuentra los mensajes en Buscar o abre la cuenta para ver sus carpetas.</translation>
    </message>
    <message numerus="yes">
        <source>%Ln messages already there got their labels or flags from this export.</source>
        <translation>
            <numerusform>%Ln mensaje que ya estaba recibió sus etiquetas o marcas de esta exportación.</numerusform>
            <numerusform>%Ln mensajes que ya estaban recibieron sus etiquetas o marcas de esta exportación.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln messages had no date: they are filed under January 1970.</source>
        <translation>
            <numerusform>%Ln mensaje no tenía fecha: se archiva en enero de 1970.</numerusform>
            <numerusform>%Ln mensajes no tenían fecha: se archivan en enero de 1970.</numerusform>
        </translation>
    </message>
    <message>
        <source>Some destinations weren’t available: Tolm uploads the imported mail with the next backup.</source>
        <translation>Algunos destinos no estaban disponibles: Tolm sube el correo importado con la próxima copia.</translation>
    </message>
    <message>
        <source>Import paused</source>
        <translation>Importación en pausa</translation>
    </message>
    <message>
        <source>You stopped it. What was imported stays, and nothing is added twice.</source>
        <translation>La detuviste. Lo importado se queda y no se añade nada dos veces.</translation>
    </message>
    <message>
        <source>The import stopped before the end. What was imported stays, and nothing is added twice.</source>
        <translation>La importación se detuvo antes del final. Lo importado se queda y no se añade nada dos veces.</translation>
    </message>
    <message>
        <source>%1 of %2 read</source>
        <translation>%1 de %2 leídos</translation>
    </message>
    <message>
        <source>Continue picks up where it stopped. You can also continue later from the account’s page.</source>
        <translation>Continuar sigue donde se detuvo. También puedes continuar más tarde desde la página de la cuenta.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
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
        <source>Forget this import. What was imported stays in the account.</source>
        <translation>Olvidar esta importación. Lo importado se queda en la cuenta.</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Reintentar</translation>
    </message>
    <message>
        <source>Read again what couldn’t be read. What was imported isn’t added twice.</source>
        <translation>Volver a leer lo que no se pudo leer. Lo importado no se añade dos veces.</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Hecho</translation>
    </message>
    <message>
        <source>Later</source>
        <translation>Más tarde</translation>
    </message>
    <message>
        <source>Continue Import</source>
        <translation>Continuar importación</translation>
    </message>
    <message>
        <source>Import</source>
        <translation>Importar</translation>
    </message>
    <message>
        <source>An offline account has no server: there is nothing to download later. Tolm keeps its mail here and copies it to the destinations you check below. Search it, export it or restore it into another account like any other.</source>
        <translation>Una cuenta sin conexión no tiene servidor: no hay nada que descargar después. Tolm guarda su correo aquí y lo copia a los destinos que marques abajo. Búscalo, expórtalo o restáuralo en otra cuenta como cualquier otra.</translation>
    </message>
</context>
</TS>
