<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es" sourcelanguage="en">
<context>
    <name>AttachmentChip</name>
    <message>
        <source>Save…</source>
        <translation>Guardar…</translation>
    </message>
    <message>
        <source>Save %1</source>
        <translation>Guardar %1</translation>
    </message>
</context>
<context>
    <name>DatePicker</name>
    <message>
        <source>Previous Month</source>
        <translation>Mes anterior</translation>
    </message>
    <message>
        <source>Next Month</source>
        <translation>Mes siguiente</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>Fecha</translation>
    </message>
    <message>
        <source>Type a day on or after %1</source>
        <translation>Escribe un día a partir del %1</translation>
    </message>
    <message>
        <source>Type a day such as %1</source>
        <extracomment>%1 is today&apos;s date as it is typed, in digits (&quot;12/28/2026&quot;)</extracomment>
        <translation>Escribe un día como %1</translation>
    </message>
    <message>
        <source>Year</source>
        <translation>Año</translation>
    </message>
</context>
<context>
    <name>DeletedBadge</name>
    <message>
        <source>Deleted on server</source>
        <translation>Eliminado en el servidor</translation>
    </message>
    <message>
        <source>This message no longer exists on the server. Tolm keeps it.</source>
        <translation>Este mensaje ya no existe en el servidor. Tolm lo conserva.</translation>
    </message>
</context>
<context>
    <name>FilterChips</name>
    <message>
        <source>Account: %1</source>
        <translation>Cuenta: %1</translation>
    </message>
    <message>
        <source>All accounts</source>
        <translation>Todas las cuentas</translation>
    </message>
    <message>
        <source>Folder: %1</source>
        <translation>Carpeta: %1</translation>
    </message>
    <message>
        <source>All folders</source>
        <translation>Todas las carpetas</translation>
    </message>
    <message>
        <source>Date: %1</source>
        <translation>Fecha: %1</translation>
    </message>
    <message>
        <source>Any time</source>
        <translation>Cualquier fecha</translation>
    </message>
    <message>
        <source>Last 7 days</source>
        <translation>Últimos 7 días</translation>
    </message>
    <message>
        <source>Last 30 days</source>
        <translation>Últimos 30 días</translation>
    </message>
    <message>
        <source>Last 12 months</source>
        <translation>Últimos 12 meses</translation>
    </message>
    <message>
        <source>Custom Range…</source>
        <translation>Intervalo personalizado…</translation>
    </message>
    <message>
        <source>From</source>
        <comment>start of a date range</comment>
        <translation>Desde</translation>
    </message>
    <message>
        <source>To</source>
        <comment>end of a date range</comment>
        <translation>Hasta</translation>
    </message>
    <message>
        <source>From</source>
        <translation>De</translation>
    </message>
    <message>
        <source>To</source>
        <translation>Para</translation>
    </message>
    <message>
        <source>Attachments: %1</source>
        <translation>Adjuntos: %1</translation>
    </message>
    <message>
        <source>Any</source>
        <translation>Cualquiera</translation>
    </message>
    <message>
        <source>With attachments</source>
        <translation>Con adjuntos</translation>
    </message>
    <message>
        <source>PDF</source>
        <translation>PDF</translation>
    </message>
    <message>
        <source>Images</source>
        <translation>Imágenes</translation>
    </message>
    <message>
        <source>Documents</source>
        <translation>Documentos</translation>
    </message>
    <message>
        <source>Spreadsheets</source>
        <translation>Hojas de cálculo</translation>
    </message>
    <message>
        <source>Presentations</source>
        <translation>Presentaciones</translation>
    </message>
    <message>
        <source>Archives</source>
        <translation>Archivos comprimidos</translation>
    </message>
    <message>
        <source>People: %1</source>
        <translation>Personas: %1</translation>
    </message>
    <message>
        <source>Name or address</source>
        <translation>Nombre o dirección</translation>
    </message>
    <message>
        <source>Name or address, To or Cc</source>
        <translation>Nombre o dirección, Para o Cc</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Borrar</translation>
    </message>
    <message>
        <source>Show new messages</source>
        <translation>Mostrar mensajes nuevos</translation>
    </message>
    <message>
        <source>New messages were saved after these results were loaded. Searches again from the top.</source>
        <translation>Se guardaron mensajes nuevos después de cargar estos resultados. Vuelve a buscar desde el principio.</translation>
    </message>
</context>
<context>
    <name>MessagePreview</name>
    <message>
        <source>No message selected</source>
        <translation>Ningún mensaje seleccionado</translation>
    </message>
    <message>
        <source>Restore them together with Restore Selected.</source>
        <translation>Restáuralos juntos con Restaurar selección.</translation>
    </message>
    <message>
        <source>Can’t open this message</source>
        <translation>No se puede abrir este mensaje</translation>
    </message>
    <message>
        <source>Its copy on this computer can’t be read. Export .eml may still work from a destination.</source>
        <translation>No se puede leer su copia en este ordenador. Exportar .eml puede funcionar aún desde un destino.</translation>
    </message>
    <message>
        <source>Open in Mail</source>
        <translation>Abrir en el correo</translation>
    </message>
    <message>
        <source>Ctrl+Shift+O</source>
        <translation>Ctrl+Mayús+O</translation>
    </message>
    <message>
        <source>Export .eml…</source>
        <translation>Exportar .eml…</translation>
    </message>
    <message>
        <source>Ctrl+Shift+E</source>
        <translation>Ctrl+Mayús+E</translation>
    </message>
    <message>
        <source>Plain Text</source>
        <translation>Texto sin formato</translation>
    </message>
    <message>
        <source>(No subject)</source>
        <translation>(Sin asunto)</translation>
    </message>
    <message>
        <source>From</source>
        <translation>De</translation>
    </message>
    <message>
        <source>To</source>
        <translation>Para</translation>
    </message>
    <message>
        <source>Cc</source>
        <translation>Cc</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>Fecha</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Cuenta</translation>
    </message>
    <message>
        <source>Remote content and scripts are blocked. Nothing loads from the internet.</source>
        <translation>El contenido remoto y los scripts están bloqueados. No se carga nada de internet.</translation>
    </message>
    <message>
        <source>An image is too large to show here. It is among the attachments.</source>
        <translation>Una imagen es demasiado grande para mostrarla aquí. Está entre los adjuntos.</translation>
    </message>
    <message>
        <source>Shortened in the preview; the .eml has it all.</source>
        <translation>Acortado en la vista previa; el .eml lo tiene completo.</translation>
    </message>
    <message>
        <source>This message has no text.</source>
        <translation>Este mensaje no tiene texto.</translation>
    </message>
    <message>
        <source>E-mail messages (*.eml)</source>
        <translation>Mensajes de correo (*.eml)</translation>
    </message>
    <message>
        <source>Open this link in your browser?</source>
        <translation>¿Abrir este enlace en el navegador?</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Open Link</source>
        <translation>Abrir enlace</translation>
    </message>
    <message>
        <source>Message text</source>
        <translation>Texto del mensaje</translation>
    </message>
    <message>
        <source>Attachments</source>
        <translation>Adjuntos</translation>
    </message>
    <message>
        <source>This message is large, so it is shown as text while a screen reader is on. Turn off Plain Text to show it formatted.</source>
        <translation>Este mensaje es grande, así que se muestra como texto mientras hay un lector de pantalla activo. Desactiva Texto sin formato para verlo con formato.</translation>
    </message>
    <message>
        <source>The formatted version of this message can’t be shown safely, so its text is shown.</source>
        <translation>La versión con formato de este mensaje no se puede mostrar de forma segura, así que se muestra su texto.</translation>
    </message>
    <message>
        <source>Bcc</source>
        <translation>Cco</translation>
    </message>
</context>
<context>
    <name>ResultRow</name>
    <message>
        <source>Deleted on server</source>
        <translation>Eliminado en el servidor</translation>
    </message>
    <message>
        <source>Has attachments</source>
        <translation>Tiene adjuntos</translation>
    </message>
</context>
<context>
    <name>SafeHTMLView</name>
    <message>
        <source>Find in message</source>
        <translation>Buscar en el mensaje</translation>
    </message>
    <message>
        <source>Not found</source>
        <translation>No encontrado</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 de %2</translation>
    </message>
    <message>
        <source>Previous Match</source>
        <translation>Coincidencia anterior</translation>
    </message>
    <message>
        <source>Next Match</source>
        <translation>Siguiente coincidencia</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Hecho</translation>
    </message>
    <message>
        <source>Message body</source>
        <translation>Cuerpo del mensaje</translation>
    </message>
</context>
<context>
    <name>SearchTexts</name>
    <message numerus="yes">
        <source>More than %Ln results</source>
        <translation>
            <numerusform>Más de %Ln resultado</numerusform>
            <numerusform>Más de %Ln resultados</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln results</source>
        <translation>
            <numerusform>%Ln resultado</numerusform>
            <numerusform>%Ln resultados</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln selected</source>
        <translation>
            <numerusform>%Ln seleccionado</numerusform>
            <numerusform>%Ln seleccionados</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln messages selected</source>
        <translation>
            <numerusform>%Ln mensaje seleccionado</numerusform>
            <numerusform>%Ln mensajes seleccionados</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Preparing search by attachment type: %Ln messages to go</source>
        <translation>
            <numerusform>Preparando la búsqueda por tipo de adjunto: falta %Ln mensaje</numerusform>
            <numerusform>Preparando la búsqueda por tipo de adjunto: faltan %Ln mensajes</numerusform>
        </translation>
    </message>
    <message>
        <source>from %1 to %2</source>
        <translation>de %1 para %2</translation>
    </message>
    <message>
        <source>from %1</source>
        <translation>de %1</translation>
    </message>
    <message>
        <source>to %1</source>
        <translation>para %1</translation>
    </message>
    <message>
        <source>Anyone</source>
        <translation>Cualquiera</translation>
    </message>
    <message>
        <source>Unknown operator, searched as text</source>
        <translation>Operador desconocido, buscado como texto</translation>
    </message>
    <message>
        <source>OR needs something on each side</source>
        <translation>OR necesita algo a cada lado</translation>
    </message>
    <message>
        <source>A date couldn’t be read and was ignored</source>
        <translation>No se pudo leer una fecha y se ha ignorado</translation>
    </message>
    <message>
        <source>With attachments</source>
        <translation>Con adjuntos</translation>
    </message>
    <message>
        <source>PDF</source>
        <translation>PDF</translation>
    </message>
    <message>
        <source>Images</source>
        <translation>Imágenes</translation>
    </message>
    <message>
        <source>Documents</source>
        <translation>Documentos</translation>
    </message>
    <message>
        <source>Spreadsheets</source>
        <translation>Hojas de cálculo</translation>
    </message>
    <message>
        <source>Presentations</source>
        <translation>Presentaciones</translation>
    </message>
    <message>
        <source>Archives</source>
        <translation>Archivos comprimidos</translation>
    </message>
</context>
<context>
    <name>SearchTips</name>
    <message>
        <source>Search Tips</source>
        <translation>Consejos de búsqueda</translation>
    </message>
    <message>
        <source>Add to the search</source>
        <translation>Añadir a la búsqueda</translation>
    </message>
    <message>
        <source>Words, operators and filters all have to match. The filters above the results add to what you type.</source>
        <translation>Las palabras, los operadores y los filtros deben cumplirse todos. Los filtros sobre los resultados se suman a lo que escribes.</translation>
    </message>
    <message>
        <source>from:name</source>
        <translation>de:nombre</translation>
    </message>
    <message>
        <source>from:</source>
        <translation>de:</translation>
    </message>
    <message>
        <source>Sender</source>
        <translation>Remitente</translation>
    </message>
    <message>
        <source>to:name</source>
        <translation>para:nombre</translation>
    </message>
    <message>
        <source>to:</source>
        <translation>para:</translation>
    </message>
    <message>
        <source>Recipient (To or Cc)</source>
        <translation>Destinatario (Para o Cc)</translation>
    </message>
    <message>
        <source>subject:word</source>
        <translation>asunto:palabra</translation>
    </message>
    <message>
        <source>subject:</source>
        <translation>asunto:</translation>
    </message>
    <message>
        <source>In the subject</source>
        <translation>En el asunto</translation>
    </message>
    <message>
        <source>has:attachment</source>
        <translation>tiene:adjunto</translation>
    </message>
    <message>
        <source>With attachments</source>
        <translation>Con adjuntos</translation>
    </message>
    <message>
        <source>has:pdf</source>
        <translation>tiene:pdf</translation>
    </message>
    <message>
        <source>With a PDF (or image, document, spreadsheet, presentation, archive)</source>
        <translation>Con un PDF (o imagen, documento, hoja, presentación, comprimido)</translation>
    </message>
    <message>
        <source>filename:invoice</source>
        <translation>archivo:factura</translation>
    </message>
    <message>
        <source>filename:</source>
        <translation>archivo:</translation>
    </message>
    <message>
        <source>Attachment name or extension</source>
        <translation>Nombre o extensión del adjunto</translation>
    </message>
    <message>
        <source>before:2026-01-31</source>
        <translation>antes:2026-01-31</translation>
    </message>
    <message>
        <source>before:</source>
        <translation>antes:</translation>
    </message>
    <message>
        <source>Before a day</source>
        <translation>Antes de un día</translation>
    </message>
    <message>
        <source>after:2026-01-01</source>
        <translation>despues:2026-01-01</translation>
    </message>
    <message>
        <source>after:</source>
        <translation>despues:</translation>
    </message>
    <message>
        <source>From a day on</source>
        <translation>Desde un día</translation>
    </message>
    <message>
        <source>In the last 7 days (d, w, m, y)</source>
        <translation>En los últimos 7 días (d, w, m, y)</translation>
    </message>
    <message>
        <source>More than a year ago (d, w, m, y)</source>
        <translation>Hace más de un año (d, w, m, y)</translation>
    </message>
    <message>
        <source>Deleted on the server, kept by Tolm</source>
        <translation>Eliminado en el servidor, conservado por Tolm</translation>
    </message>
    <message>
        <source>-word</source>
        <translation>-palabra</translation>
    </message>
    <message>
        <source>Without this word or operator</source>
        <translation>Sin esta palabra u operador</translation>
    </message>
    <message>
        <source>word OR word</source>
        <translation>palabra OR palabra</translation>
    </message>
    <message>
        <source>Either one</source>
        <translation>Uno u otro</translation>
    </message>
    <message>
        <source>&quot;exact phrase&quot;</source>
        <translation>&quot;frase exacta&quot;</translation>
    </message>
    <message>
        <source>These words together</source>
        <translation>Estas palabras juntas</translation>
    </message>
</context>
<context>
    <name>SearchView</name>
    <message>
        <source>Search</source>
        <translation>Buscar</translation>
    </message>
    <message>
        <source>Subject, sender, text… or from:, has:attachment</source>
        <translation>Asunto, remitente, texto… o de:, tiene:adjunto</translation>
    </message>
    <message>
        <source>Search Tips</source>
        <translation>Consejos de búsqueda</translation>
    </message>
    <message>
        <source>Order</source>
        <translation>Orden</translation>
    </message>
    <message>
        <source>Newest First</source>
        <translation>Más recientes primero</translation>
    </message>
    <message>
        <source>Best Match</source>
        <translation>Más relevantes</translation>
    </message>
    <message>
        <source>Order of the results</source>
        <translation>Orden de los resultados</translation>
    </message>
    <message>
        <source>Results</source>
        <translation>Resultados</translation>
    </message>
    <message>
        <source>Search couldn’t run</source>
        <translation>No se pudo hacer la búsqueda</translation>
    </message>
    <message>
        <source>No Results for “%1”</source>
        <translation>Sin resultados para «%1»</translation>
    </message>
    <message>
        <source>No Results</source>
        <translation>Sin resultados</translation>
    </message>
    <message>
        <source>No messages</source>
        <translation>No hay mensajes</translation>
    </message>
    <message>
        <source>Messages appear here once a backup has saved them.</source>
        <translation>Los mensajes aparecen aquí en cuanto una copia de seguridad los guarda.</translation>
    </message>
    <message>
        <source>Check the spelling or try a new search.</source>
        <translation>Revisa la ortografía o prueba otra búsqueda.</translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation>Reintentar</translation>
    </message>
    <message>
        <source>Restore Selected…</source>
        <translation>Restaurar selección…</translation>
    </message>
    <message>
        <source>Put the selected messages back in a new folder of their account</source>
        <translation>Devuelve los mensajes seleccionados a una carpeta nueva de su cuenta</translation>
    </message>
    <message>
        <source>Open in Mail</source>
        <translation>Abrir en el correo</translation>
    </message>
    <message>
        <source>Export .eml…</source>
        <translation>Exportar .eml…</translation>
    </message>
    <message>
        <source>Search Messages from This Sender</source>
        <translation>Buscar mensajes de este remitente</translation>
    </message>
    <message>
        <source>Restore…</source>
        <translation>Restaurar…</translation>
    </message>
    <message>
        <source>E-mail messages (*.eml)</source>
        <translation>Mensajes de correo (*.eml)</translation>
    </message>
    <message>
        <source>Choose messages of one account</source>
        <translation>Elige mensajes de una sola cuenta</translation>
    </message>
    <message>
        <source>No messages match these filters. Change or remove one.</source>
        <translation>Ningún mensaje coincide con estos filtros. Cambia o quita alguno.</translation>
    </message>
</context>
<context>
    <name>tolm::SearchModel</name>
    <message>
        <source>All accounts</source>
        <translation>Todas las cuentas</translation>
    </message>
    <message>
        <source>All folders</source>
        <translation>Todas las carpetas</translation>
    </message>
    <message>
        <source>Any time</source>
        <translation>Cualquier fecha</translation>
    </message>
    <message>
        <source>Last 7 days</source>
        <translation>Últimos 7 días</translation>
    </message>
    <message>
        <source>Last 30 days</source>
        <translation>Últimos 30 días</translation>
    </message>
    <message>
        <source>Last 12 months</source>
        <translation>Últimos 12 meses</translation>
    </message>
    <message>
        <source>Any</source>
        <translation>Cualquiera</translation>
    </message>
    <message>
        <source>One restore can take up to 10,000 messages. Choose fewer, or restore a folder or a month from the account’s page.</source>
        <translation>Una restauración admite hasta 10.000 mensajes. Elige menos, o restaura una carpeta o un mes desde la página de la cuenta.</translation>
    </message>
    <message>
        <source>A restore goes to one account at a time. Filter by account, or choose messages of only one.</source>
        <translation>Una restauración va a una sola cuenta. Filtra por cuenta o elige mensajes de una sola.</translation>
    </message>
</context>
<context>
    <name>tolm::SearchResults</name>
    <message>
        <source>(No sender)</source>
        <translation>(Sin remitente)</translation>
    </message>
    <message>
        <source>(No subject)</source>
        <translation>(Sin asunto)</translation>
    </message>
</context>
</TS>
