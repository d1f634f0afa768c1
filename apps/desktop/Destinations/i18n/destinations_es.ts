<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es" sourcelanguage="en">
<context>
    <name>DestinationAccountsSheet</name>
    <message>
        <source>Which accounts back up to %1?</source>
        <translation>¿Qué cuentas se copian en %1?</translation>
    </message>
    <message>
        <source>You can change this at any time in Settings › Destinations or with Edit on each account’s page.</source>
        <translation>Puedes cambiarlo cuando quieras en Configuración › Destinos o con Editar en la página de cada cuenta.</translation>
    </message>
    <message>
        <source>No account yet.</source>
        <translation>Aún no hay ninguna cuenta.</translation>
    </message>
    <message>
        <source>No account will be uploaded there until you check one.</source>
        <translation>No se subirá ninguna cuenta allí hasta que marques una.</translation>
    </message>
    <message>
        <source>Waiting for the change to another destination to finish…</source>
        <translation>Esperando a que termine el cambio en otro destino…</translation>
    </message>
    <message>
        <source>The accounts weren’t saved</source>
        <translation>No se guardaron las cuentas</translation>
    </message>
    <message>
        <source>This destination still backs up the accounts it had. Try again, or close and choose them later in Settings.</source>
        <translation>Este destino sigue copiando las cuentas que tenía. Vuelve a intentarlo, o cierra y elígelas más tarde en Configuración.</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
    <message>
        <source>Saving</source>
        <translation>Guardando</translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation>Reintentar</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Hecho</translation>
    </message>
</context>
<context>
    <name>DestinationLibraryRow</name>
    <message>
        <source>Back up here</source>
        <translation>Copiar aquí</translation>
    </message>
    <message>
        <source>Backups go here</source>
        <translation>Las copias van aquí</translation>
    </message>
    <message>
        <source>Backups don’t go here</source>
        <translation>Las copias no van aquí</translation>
    </message>
</context>
<context>
    <name>DestinationLibraryView</name>
    <message>
        <source>Choose a folder on this computer, an external disk or a mounted network share.</source>
        <translation>Elige una carpeta de este ordenador, un disco externo o una unidad de red montada.</translation>
    </message>
    <message>
        <source>Use as Destination</source>
        <translation>Usar como destino</translation>
    </message>
    <message>
        <source>Remove “%1” from Tolm?</source>
        <translation>¿Quitar «%1» de Tolm?</translation>
    </message>
    <message>
        <source>Tolm stops uploading there and forgets its keys. The files already there stay where they are.</source>
        <translation>Tolm deja de subir allí y olvida sus claves. Los archivos que ya están allí se quedan donde están.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Quitar</translation>
    </message>
    <message>
        <source>Rename…</source>
        <translation>Renombrar…</translation>
    </message>
    <message>
        <source>Test Again</source>
        <translation>Probar de nuevo</translation>
    </message>
    <message>
        <source>Remove…</source>
        <translation>Quitar…</translation>
    </message>
    <message>
        <source>Each account is uploaded to the destinations checked for it. Turning a destination off pauses it for every account.</source>
        <translation>Cada cuenta se sube a los destinos marcados para ella. Desactivar un destino lo pausa para todas las cuentas.</translation>
    </message>
    <message>
        <source>No destination yet. Add at least one; you can add more later.</source>
        <translation>Aún no hay ningún destino. Añade al menos uno; puedes añadir más después.</translation>
    </message>
    <message>
        <source>Add Destination…</source>
        <translation>Añadir destino…</translation>
    </message>
    <message>
        <source>Folder or Disk…</source>
        <translation>Carpeta o disco…</translation>
    </message>
    <message>
        <source>S3-Compatible Storage…</source>
        <translation>Almacenamiento compatible con S3…</translation>
    </message>
    <message>
        <source>Accounts that back up here</source>
        <translation>Cuentas que se copian aquí</translation>
    </message>
    <message>
        <source>No account yet.</source>
        <translation>Aún no hay ninguna cuenta.</translation>
    </message>
    <message>
        <source>The accounts checked are uploaded to %1. Unchecking one stops its uploads there; nothing already there is deleted.</source>
        <translation>Las cuentas marcadas se suben a %1. Si desmarcas una, deja de subirse allí; no se elimina nada de lo que ya hay.</translation>
    </message>
    <message>
        <source>%1 is off: none of these accounts is uploaded there until it is turned on again.</source>
        <translation>%1 está desactivado: ninguna de estas cuentas se sube allí hasta que se vuelva a activar.</translation>
    </message>
    <message>
        <source>Removing a destination doesn’t delete anything already saved there.</source>
        <translation>Quitar un destino no elimina nada de lo que ya está guardado allí.</translation>
    </message>
</context>
<context>
    <name>DestinationStep</name>
    <message>
        <source>this account</source>
        <translation>esta cuenta</translation>
    </message>
    <message>
        <source>Choose a folder on this computer, an external disk or a mounted network share.</source>
        <translation>Elige una carpeta de este ordenador, un disco externo o una unidad de red montada.</translation>
    </message>
    <message>
        <source>Use as Destination</source>
        <translation>Usar como destino</translation>
    </message>
    <message>
        <source>Where should Tolm save your mail?</source>
        <translation>¿Dónde debe guardar Tolm tu correo?</translation>
    </message>
    <message>
        <source>Check where %1 is backed up: at least one place, or this computer only. Your other accounts keep their own destinations.</source>
        <translation>Marca dónde se copia %1: al menos un lugar, o solo este ordenador. Tus otras cuentas mantienen sus propios destinos.</translation>
    </message>
    <message>
        <source>A folder or external disk</source>
        <translation>Una carpeta o un disco externo</translation>
    </message>
    <message>
        <source>Choose a folder on this computer, an external drive or a NAS.</source>
        <translation>Elige una carpeta de este ordenador, un disco externo o un NAS.</translation>
    </message>
    <message>
        <source>Add Another Folder…</source>
        <translation>Añadir otra carpeta…</translation>
    </message>
    <message>
        <source>My cloud storage (S3)</source>
        <translation>Mi almacenamiento en la nube (S3)</translation>
    </message>
    <message>
        <source>Wasabi, Backblaze B2, Cloudflare R2, Hetzner or any S3-compatible bucket.</source>
        <translation>Wasabi, Backblaze B2, Cloudflare R2, Hetzner o cualquier bucket compatible con S3.</translation>
    </message>
    <message>
        <source>Add Another Bucket…</source>
        <translation>Añadir otro bucket…</translation>
    </message>
    <message>
        <source>Keep it only on this computer for now</source>
        <translation>Guardarla solo en este ordenador por ahora</translation>
    </message>
    <message>
        <source>If this computer is lost, stolen or its disk fails, the backup of %1 is lost with it.</source>
        <translation>Si este ordenador se pierde, lo roban o falla su disco, la copia de %1 se pierde con él.</translation>
    </message>
    <message>
        <source>Choose a destination for it later with Edit.</source>
        <translation>Elige un destino para ella más tarde con Editar.</translation>
    </message>
    <message>
        <source>Tolm also keeps a working copy in its own folder on this computer. You can change where each account goes later with Edit.</source>
        <translation>Tolm también guarda una copia de trabajo en su propia carpeta de este ordenador. Puedes cambiar dónde va cada cuenta más tarde con Editar.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Atrás</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Continuar</translation>
    </message>
</context>
<context>
    <name>Destinations</name>
    <message>
        <source>Other S3-compatible</source>
        <translation>Otro compatible con S3</translation>
    </message>
    <message>
        <source>Nothing uploaded yet</source>
        <translation>Aún no se ha subido nada</translation>
    </message>
    <message>
        <source>1 year</source>
        <translation>1 año</translation>
    </message>
    <message>
        <source>%1 years</source>
        <translation>%1 años</translation>
    </message>
    <message>
        <source>1 day</source>
        <translation>1 día</translation>
    </message>
    <message>
        <source>%1 days</source>
        <translation>%1 días</translation>
    </message>
    <message>
        <source>Write test passed · Object Lock is on</source>
        <translation>Prueba de escritura superada · Object Lock está activado</translation>
    </message>
    <message>
        <source>Write test passed · Object Lock (%1): each copy is protected for %2</source>
        <translation>Prueba de escritura superada · Object Lock (%1): cada copia está protegida durante %2</translation>
    </message>
    <message>
        <source>Write test passed · Versioning on: earlier copies are kept</source>
        <translation>Prueba de escritura superada · Control de versiones activado: se conservan las copias anteriores</translation>
    </message>
    <message>
        <source>Versioning is off: if something overwrites the backup, the earlier copy is lost. Turn it on in your provider’s console.</source>
        <translation>El control de versiones está desactivado: si algo sobrescribe la copia, la anterior se pierde. Actívalo en la consola de tu proveedor.</translation>
    </message>
    <message>
        <source>Write test passed · The provider didn’t say whether versioning is on. Check it in its console.</source>
        <translation>Prueba de escritura superada · El proveedor no indicó si el control de versiones está activado. Compruébalo en su consola.</translation>
    </message>
    <message>
        <source>Write test passed</source>
        <translation>Prueba de escritura superada</translation>
    </message>
    <message>
        <source>1 account</source>
        <translation>1 cuenta</translation>
    </message>
    <message>
        <source>%1 accounts</source>
        <translation>%1 cuentas</translation>
    </message>
    <message>
        <source>Encrypted (age)</source>
        <translation>Cifrado (age)</translation>
    </message>
    <message>
        <source>not tested yet</source>
        <translation>aún sin probar</translation>
    </message>
    <message>
        <source>versioning on</source>
        <translation>control de versiones activado</translation>
    </message>
    <message>
        <source>Object Lock on</source>
        <translation>Object Lock activado</translation>
    </message>
    <message>
        <source>last upload %1</source>
        <translation>última subida %1</translation>
    </message>
    <message>
        <source>%1: Tolm can write here.</source>
        <translation>%1: Tolm puede escribir aquí.</translation>
    </message>
    <message>
        <source>%1: not tested on this version of Tolm yet.</source>
        <translation>%1: aún sin probar con esta versión de Tolm.</translation>
    </message>
    <message>
        <source>Enter the bucket name: 3 to 63 lowercase letters, numbers, dots or hyphens.</source>
        <translation>Escribe el nombre del bucket: de 3 a 63 letras minúsculas, números, puntos o guiones.</translation>
    </message>
    <message>
        <source>Enter the access key ID.</source>
        <translation>Escribe el ID de la clave de acceso.</translation>
    </message>
    <message>
        <source>Enter the secret access key.</source>
        <translation>Escribe la clave de acceso secreta.</translation>
    </message>
    <message>
        <source>Enter your Cloudflare account ID (letters and numbers, from the R2 overview).</source>
        <translation>Escribe el ID de tu cuenta de Cloudflare (letras y números, del resumen de R2).</translation>
    </message>
    <message>
        <source>Enter the endpoint address, starting with https://.</source>
        <translation>Escribe la dirección del endpoint, empezando por https://.</translation>
    </message>
    <message>
        <source>Choose a region.</source>
        <translation>Elige una región.</translation>
    </message>
    <message>
        <source>This access key ID is too long: it has at most %1 characters.</source>
        <extracomment>%1 is a number of characters</extracomment>
        <translation>Este ID de clave de acceso es demasiado largo: tiene como máximo %1 caracteres.</translation>
    </message>
    <message>
        <source>This secret access key is too long: it has at most %1 characters.</source>
        <extracomment>%1 is a number of characters</extracomment>
        <translation>Esta clave de acceso secreta es demasiado larga: tiene como máximo %1 caracteres.</translation>
    </message>
    <message>
        <source>This account ID is too long: it has at most %1 characters.</source>
        <extracomment>%1 is a number of characters</extracomment>
        <translation>Este ID de cuenta es demasiado largo: tiene como máximo %1 caracteres.</translation>
    </message>
    <message>
        <source>This endpoint address is too long: it has at most %1 characters, and its server name at most %2.</source>
        <extracomment>%1 and %2 are numbers of characters</extracomment>
        <translation>Esta dirección del endpoint es demasiado larga: tiene como máximo %1 caracteres, y su nombre de servidor como máximo %2.</translation>
    </message>
    <message>
        <source>This region is too long: it has at most %1 characters.</source>
        <extracomment>%1 is a number of characters</extracomment>
        <translation>Esta región es demasiado larga: tiene como máximo %1 caracteres.</translation>
    </message>
</context>
<context>
    <name>EncryptedLabel</name>
    <message>
        <source>Encrypted (age)</source>
        <translation>Cifrado (age)</translation>
    </message>
</context>
<context>
    <name>EncryptedMark</name>
    <message>
        <source>Encrypted (age)</source>
        <translation>Cifrado (age)</translation>
    </message>
</context>
<context>
    <name>EncryptionOption</name>
    <message>
        <source>Encrypt the backups on this destination</source>
        <translation>Cifrar las copias en este destino</translation>
    </message>
    <message>
        <source>Encryption (with age) protects the messages, their subjects and addresses. Folder and month names and file sizes stay visible. It can’t be changed later.</source>
        <translation>El cifrado (con age) protege los mensajes, sus asuntos y direcciones. Los nombres de carpetas y meses y el tamaño de los archivos siguen visibles. No se puede cambiar después.</translation>
    </message>
</context>
<context>
    <name>EntryResult</name>
    <message>
        <source>Back up %1 to %2</source>
        <translation>Copiar %1 en %2</translation>
    </message>
    <message>
        <source>Test</source>
        <translation>Probar</translation>
    </message>
    <message>
        <source>Paused for every account</source>
        <translation>En pausa para todas las cuentas</translation>
    </message>
</context>
<context>
    <name>FolderDestinationSheet</name>
    <message>
        <source>Folder or Disk</source>
        <translation>Carpeta o disco</translation>
    </message>
    <message>
        <source>Tolm writes a test file there before adding it.</source>
        <translation>Tolm escribe allí un archivo de prueba antes de añadirlo.</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Carpeta</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Testing the destination</source>
        <translation>Probando el destino</translation>
    </message>
    <message>
        <source>Writing a test file…</source>
        <translation>Escribiendo un archivo de prueba…</translation>
    </message>
    <message>
        <source>Test and Add</source>
        <translation>Probar y añadir</translation>
    </message>
    <message>
        <source>Points to</source>
        <extracomment>The folder a chosen folder leads to through a symbolic link</extracomment>
        <translation>Apunta a</translation>
    </message>
</context>
<context>
    <name>RenameDestinationSheet</name>
    <message>
        <source>Rename Destination</source>
        <translation>Renombrar destino</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nombre</translation>
    </message>
    <message>
        <source>Another change to a destination is still running. Try again in a moment.</source>
        <translation>Todavía se está haciendo otro cambio en un destino. Vuelve a intentarlo en un momento.</translation>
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
    <name>S3Sheet</name>
    <message>
        <source>S3-Compatible Storage</source>
        <translation>Almacenamiento compatible con S3</translation>
    </message>
    <message>
        <source>Your own bucket and keys. Tolm writes a test file there before adding it.</source>
        <translation>Tu propio bucket y tus claves. Tolm escribe allí un archivo de prueba antes de añadirlo.</translation>
    </message>
    <message>
        <source>Provider</source>
        <translation>Proveedor</translation>
    </message>
    <message>
        <source>Region</source>
        <translation>Región</translation>
    </message>
    <message>
        <source>Account ID</source>
        <translation>ID de cuenta</translation>
    </message>
    <message>
        <source>Endpoint</source>
        <translation>Endpoint</translation>
    </message>
    <message>
        <source>Bucket</source>
        <translation>Bucket</translation>
    </message>
    <message>
        <source>my-mail-backup</source>
        <translation>mi-copia-de-correo</translation>
    </message>
    <message>
        <source>Access Keys</source>
        <translation>Claves de acceso</translation>
    </message>
    <message>
        <source>Access key ID</source>
        <translation>ID de la clave de acceso</translation>
    </message>
    <message>
        <source>Secret access key</source>
        <translation>Clave de acceso secreta</translation>
    </message>
    <message>
        <source>The keys are saved in this computer’s keyring, never in files. Give them access to this bucket only.</source>
        <translation>Las claves se guardan en el depósito de claves de este ordenador, nunca en archivos. Dales acceso solo a este bucket.</translation>
    </message>
    <message>
        <source>How to Create Access Keys…</source>
        <translation>Cómo crear claves de acceso…</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nombre</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Testing the destination</source>
        <translation>Probando el destino</translation>
    </message>
    <message>
        <source>Writing a test file…</source>
        <translation>Escribiendo un archivo de prueba…</translation>
    </message>
    <message>
        <source>Test and Add</source>
        <translation>Probar y añadir</translation>
    </message>
</context>
</TS>
