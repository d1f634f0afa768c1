<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es" sourcelanguage="en">
<context>
    <name>AddWhileBusyDialog</name>
    <message>
        <source>A backup is running</source>
        <translation>Hay una copia de seguridad en curso</translation>
    </message>
    <message>
        <source>Tolm can’t save a new account while a backup is using its data. Stop the backup now? What it saved stays, and it continues from there next time.</source>
        <translation>Tolm no puede guardar una cuenta nueva mientras una copia de seguridad usa sus datos. ¿Detener la copia ahora? Lo que guardó se conserva, y la próxima vez sigue desde ahí.</translation>
    </message>
    <message>
        <source>Stop Backup and Continue</source>
        <translation>Detener la copia y continuar</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
</context>
<context>
    <name>AlertDialog</name>
    <message>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
</context>
<context>
    <name>BackgroundBackupsCard</name>
    <message>
        <source>Shows the background backup settings</source>
        <translation>Muestra la configuración de las copias en segundo plano</translation>
    </message>
</context>
<context>
    <name>ContentView</name>
    <message>
        <source>Opening Tolm</source>
        <translation>Abriendo Tolm</translation>
    </message>
    <message>
        <source>Tolm can’t read its archive</source>
        <translation>Tolm no puede leer su archivo</translation>
    </message>
    <message>
        <source>It tries again by itself. Your saved mail is not affected.</source>
        <translation>Lo vuelve a intentar por sí solo. Tu correo guardado no se ve afectado.</translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation>Reintentar</translation>
    </message>
    <message>
        <source>Something went wrong</source>
        <translation>Algo ha fallado</translation>
    </message>
</context>
<context>
    <name>MainCommands</name>
    <message>
        <source>Add Account…</source>
        <translation>Añadir cuenta…</translation>
    </message>
    <message>
        <source>Import an .mbox File…</source>
        <translation>Importar un archivo .mbox…</translation>
    </message>
    <message>
        <source>Back Up All</source>
        <translation>Hacer copia de todo</translation>
    </message>
    <message>
        <source>Stop Backup</source>
        <translation>Detener la copia</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Salir</translation>
    </message>
    <message>
        <source>Settings…</source>
        <translation>Configuración…</translation>
    </message>
    <message>
        <source>Overview</source>
        <translation>Resumen</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Buscar</translation>
    </message>
    <message>
        <source>Find…</source>
        <translation>Buscar…</translation>
    </message>
    <message>
        <source>Find Next</source>
        <translation>Buscar siguiente</translation>
    </message>
    <message>
        <source>Find Previous</source>
        <translation>Buscar anterior</translation>
    </message>
    <message>
        <source>Use Selection for Find</source>
        <translation>Buscar la selección</translation>
    </message>
    <message>
        <source>About Tolm Doze Zidivi</source>
        <translation>Acerca de Tolm Doze Zidivi</translation>
    </message>
    <message>
        <source>Export Logs…</source>
        <translation>Exportar registros…</translation>
    </message>
</context>
<context>
    <name>MainMenuBar</name>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Archivo</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Editar</translation>
    </message>
    <message>
        <source>Find</source>
        <translation>Buscar</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Ver</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>Ay&amp;uda</translation>
    </message>
</context>
<context>
    <name>MainToolbar</name>
    <message>
        <source>Search</source>
        <translation>Buscar</translation>
    </message>
    <message>
        <source>Search the saved mail</source>
        <translation>Busca en el correo guardado</translation>
    </message>
    <message>
        <source>Add Account…</source>
        <translation>Añadir cuenta…</translation>
    </message>
    <message>
        <source>Add an email account</source>
        <translation>Añade una cuenta de correo</translation>
    </message>
    <message>
        <source>Back Up All</source>
        <translation>Hacer copia de todo</translation>
    </message>
    <message>
        <source>Back up every account now</source>
        <translation>Haz ahora la copia de seguridad de todas las cuentas</translation>
    </message>
    <message>
        <source>Add Account</source>
        <translation>Añadir cuenta</translation>
    </message>
</context>
<context>
    <name>MainView</name>
    <message>
        <source>Overview</source>
        <translation>Resumen</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Buscar</translation>
    </message>
    <message>
        <source>Accounts</source>
        <translation>Cuentas</translation>
    </message>
    <message>
        <source>Destinations</source>
        <translation>Destinos</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Tolm is still working</source>
        <translation>Tolm sigue trabajando</translation>
    </message>
    <message>
        <source>A backup, restore or import is running. If you quit now it stops; a backup continues from where it stopped next time.</source>
        <translation>Hay una copia de seguridad, una restauración o una importación en curso. Si sales ahora, se detiene; una copia de seguridad seguirá desde donde se quedó la próxima vez.</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Salir</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
</context>
<context>
    <name>Sidebar</name>
    <message>
        <source>Encrypted (age)</source>
        <translation>Cifrado (age)</translation>
    </message>
    <message>
        <source>Background backups on</source>
        <translation>Copias en segundo plano activadas</translation>
    </message>
    <message>
        <source>Background backups need your approval</source>
        <translation>Las copias en segundo plano necesitan tu aprobación</translation>
    </message>
    <message>
        <source>Background backups off</source>
        <translation>Copias en segundo plano desactivadas</translation>
    </message>
    <message>
        <source>Allow Tolm in the system settings</source>
        <translation>Da permiso a Tolm en la configuración del sistema</translation>
    </message>
    <message>
        <source>Turn them on in Settings › General</source>
        <translation>Actívalas en Configuración › General</translation>
    </message>
    <message>
        <source>Next: in a moment</source>
        <translation>Próxima: en un momento</translation>
    </message>
    <message>
        <source>Next: today at %1</source>
        <translation>Próxima: hoy a las %1</translation>
    </message>
    <message>
        <source>Next: %1</source>
        <translation>Próxima: %1</translation>
    </message>
    <message>
        <source>No backup scheduled</source>
        <translation>No hay copias programadas</translation>
    </message>
</context>
<context>
    <name>ImportChooser</name>
    <message>
        <source>Import an .mbox File</source>
        <translation>Importar un archivo .mbox</translation>
    </message>
    <message>
        <source>Choose .mbox files (such as Google Takeout’s), Apple Mail mailboxes or a Thunderbird profile folder.</source>
        <translation>Elige archivos .mbox (como los de Google Takeout), buzones de Apple Mail o una carpeta de perfil de Thunderbird.</translation>
    </message>
    <message>
        <source>Choose Files…</source>
        <translation>Elegir archivos…</translation>
    </message>
    <message>
        <source>Choose a Folder…</source>
        <translation>Elegir una carpeta…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Import</source>
        <translation>Importar</translation>
    </message>
    <message>
        <source>Mail files (*.mbox *.mbx *.mbs *.zip *.tgz *.gz)</source>
        <translation>Archivos de correo (*.mbox *.mbx *.mbs *.zip *.tgz *.gz)</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>Todos los archivos (*)</translation>
    </message>
</context>
</TS>
