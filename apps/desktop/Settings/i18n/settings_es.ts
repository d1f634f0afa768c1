<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="es" sourcelanguage="en">
<context>
    <name>AdvancedSettings</name>
    <message>
        <source>Local Store</source>
        <translation>Almacén local</translation>
    </message>
    <message>
        <source>Location</source>
        <translation>Ubicación</translation>
    </message>
    <message>
        <source>Show in File Manager</source>
        <translation>Mostrar en el gestor de archivos</translation>
    </message>
    <message>
        <source>Tolm keeps its working copy here (mbox files and the index) and copies it to your destinations. It lives in Tolm’s data folder, shared with its background agent; it can’t be moved yet.</source>
        <translation>Tolm guarda aquí su copia de trabajo (archivos mbox y el índice) y la copia a tus destinos. Está en la carpeta de datos de Tolm, compartida con su agente en segundo plano; todavía no se puede mover.</translation>
    </message>
    <message>
        <source>Background Agent</source>
        <translation>Agente en segundo plano</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Estado</translation>
    </message>
    <message>
        <source>This build does not share its data with the background agent.</source>
        <translation>Esta versión no comparte sus datos con el agente en segundo plano.</translation>
    </message>
    <message>
        <source>Logs</source>
        <translation>Registros</translation>
    </message>
    <message>
        <source>Export Logs</source>
        <translation>Exportar registros</translation>
    </message>
    <message>
        <source>Logs hold ids, counts and error codes only: no subjects, addresses or message content.</source>
        <translation>Los registros solo contienen identificadores, recuentos y códigos de error: ni asuntos, ni direcciones, ni contenido de mensajes.</translation>
    </message>
</context>
<context>
    <name>CheckForUpdatesMenuItem</name>
    <message>
        <source>Check for Updates…</source>
        <translation>Buscar actualizaciones…</translation>
    </message>
</context>
<context>
    <name>ExportLogsButton</name>
    <message>
        <source>Export Logs…</source>
        <translation>Exportar registros…</translation>
    </message>
    <message>
        <source>Save Tolm’s logs (no message content) to send them with a problem report</source>
        <translation>Guarda los registros de Tolm (sin contenido de mensajes) para enviarlos con un informe de problemas</translation>
    </message>
</context>
<context>
    <name>GeneralSettings</name>
    <message>
        <source>Appearance</source>
        <translation>Apariencia</translation>
    </message>
    <message>
        <source>Theme</source>
        <translation>Tema</translation>
    </message>
    <message>
        <source>System</source>
        <translation>Sistema</translation>
    </message>
    <message>
        <source>Light</source>
        <translation>Claro</translation>
    </message>
    <message>
        <source>Dark</source>
        <translation>Oscuro</translation>
    </message>
    <message>
        <source>Only Tolm’s windows. With the system setting, Tolm follows Light or Dark in the system settings.</source>
        <translation>Solo las ventanas de Tolm. Con el ajuste del sistema, Tolm sigue el modo claro u oscuro de la configuración del sistema.</translation>
    </message>
    <message>
        <source>Backups</source>
        <translation>Copias de seguridad</translation>
    </message>
    <message>
        <source>Notifications</source>
        <translation>Notificaciones</translation>
    </message>
    <message>
        <source>Tell me when something needs attention</source>
        <translation>Avisarme cuando algo requiera atención</translation>
    </message>
    <message>
        <source>After 3 failed backups in a row, or a destination missing for 2 days.</source>
        <translation>Tras 3 copias fallidas seguidas, o si un destino falta durante 2 días.</translation>
    </message>
    <message>
        <source>Allow Notifications…</source>
        <translation>Permitir notificaciones…</translation>
    </message>
    <message>
        <source>Notification Settings…</source>
        <translation>Ajustes de notificaciones…</translation>
    </message>
</context>
<context>
    <name>LanguageSettings</name>
    <message>
        <source>System</source>
        <translation>Sistema</translation>
    </message>
    <message>
        <source>Interface</source>
        <translation>Interfaz</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Idioma</translation>
    </message>
    <message>
        <source>Only Tolm’s windows; notifications from the background agent follow the system language.</source>
        <translation>Solo las ventanas de Tolm; las notificaciones del agente en segundo plano siguen el idioma del sistema.</translation>
    </message>
    <message>
        <source>Tolm uses the new language the next time it opens.</source>
        <translation>Tolm usará el nuevo idioma la próxima vez que se abra.</translation>
    </message>
    <message>
        <source>Relaunch Now</source>
        <translation>Reiniciar ahora</translation>
    </message>
    <message>
        <source>System Settings</source>
        <translation>Configuración del sistema</translation>
    </message>
    <message>
        <source>With “System”, Tolm follows the language chosen in the system settings.</source>
        <translation>Con «Sistema», Tolm sigue el idioma elegido en la configuración del sistema.</translation>
    </message>
    <message>
        <source>Open Region &amp; Language…</source>
        <translation>Abrir Región e idioma…</translation>
    </message>
</context>
<context>
    <name>LogExportDialogs</name>
    <message>
        <source>Export Logs</source>
        <translation>Exportar registros</translation>
    </message>
    <message>
        <source>Text files (*.txt)</source>
        <translation>Archivos de texto (*.txt)</translation>
    </message>
    <message>
        <source>The logs couldn’t be exported</source>
        <translation>No se pudieron exportar los registros</translation>
    </message>
    <message>
        <source>Choose another folder and try again.</source>
        <translation>Elige otra carpeta e inténtalo de nuevo.</translation>
    </message>
    <message>
        <source>Tolm’s logs hold ids, counts and error codes only: no subjects, addresses or message content.</source>
        <translation>Los registros de Tolm solo guardan identificadores, recuentos y códigos de error: ni asuntos, ni direcciones, ni contenido de los mensajes.</translation>
    </message>
</context>
<context>
    <name>SettingsModel</name>
    <message>
        <source>Notifications are off</source>
        <translation>Las notificaciones están desactivadas</translation>
    </message>
    <message>
        <source>Notifications are on</source>
        <translation>Las notificaciones están activadas</translation>
    </message>
    <message>
        <source>Tolm hasn’t asked yet</source>
        <translation>Tolm aún no lo ha pedido</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Desactivado</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>En ejecución</translation>
    </message>
    <message>
        <source>Enabled; starting…</source>
        <translation>Activado; iniciándose…</translation>
    </message>
    <message>
        <source>Waiting for approval</source>
        <translation>Esperando aprobación</translation>
    </message>
    <message>
        <source>Missing from this copy of Tolm</source>
        <translation>No está en esta copia de Tolm</translation>
    </message>
</context>
<context>
    <name>SettingsView</name>
    <message>
        <source>General</source>
        <translation>General</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Idioma</translation>
    </message>
    <message>
        <source>Destinations</source>
        <translation>Destinos</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Avanzado</translation>
    </message>
</context>
<context>
    <name>SettingsWindow</name>
    <message>
        <source>Settings</source>
        <translation>Configuración</translation>
    </message>
</context>
<context>
    <name>UpdatesSection</name>
    <message>
        <source>Updates</source>
        <translation>Actualizaciones</translation>
    </message>
    <message>
        <source>Check for updates automatically</source>
        <translation>Buscar actualizaciones automáticamente</translation>
    </message>
    <message>
        <source>Check for Updates…</source>
        <translation>Buscar actualizaciones…</translation>
    </message>
    <message>
        <source>Check Now</source>
        <translation>Buscar ahora</translation>
    </message>
    <message>
        <source>Install Update</source>
        <translation>Instalar actualización</translation>
    </message>
    <message>
        <source>Relaunch Now</source>
        <translation>Reiniciar ahora</translation>
    </message>
    <message>
        <source>Updates come from Tolm’s package source through the system’s package manager, which checks their signatures.</source>
        <translation>Las actualizaciones llegan del origen de paquetes de Tolm a través del gestor de paquetes del sistema, que comprueba sus firmas.</translation>
    </message>
</context>
<context>
    <name>tolm::SettingsModel</name>
    <message>
        <source>Unknown</source>
        <translation>Desconocida</translation>
    </message>
</context>
<context>
    <name>tolm::SoftwareUpdates</name>
    <message>
        <source>Checking for updates…</source>
        <translation>Buscando actualizaciones…</translation>
    </message>
    <message>
        <source>Tolm is up to date.</source>
        <translation>Tolm está actualizado.</translation>
    </message>
    <message>
        <source>Version %1 is available.</source>
        <translation>La versión %1 está disponible.</translation>
    </message>
    <message>
        <source>Installing the update…</source>
        <translation>Instalando la actualización…</translation>
    </message>
    <message>
        <source>The update is installed. Relaunch Tolm to use it.</source>
        <translation>La actualización está instalada. Reinicia Tolm para usarla.</translation>
    </message>
    <message>
        <source>The update wasn’t installed: permission was refused.</source>
        <translation>La actualización no se instaló: se denegó el permiso.</translation>
    </message>
    <message>
        <source>The update check failed.</source>
        <translation>La búsqueda de actualizaciones falló.</translation>
    </message>
    <message>
        <source>The update check failed: %1</source>
        <translation>La búsqueda de actualizaciones falló: %1</translation>
    </message>
    <message>
        <source>The update couldn’t be installed.</source>
        <translation>No se pudo instalar la actualización.</translation>
    </message>
    <message>
        <source>The update couldn’t be installed: %1</source>
        <translation>No se pudo instalar la actualización: %1</translation>
    </message>
</context>
</TS>