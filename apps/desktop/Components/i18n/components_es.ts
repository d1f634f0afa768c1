<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es" sourcelanguage="en">
<context>
    <name>FolderChecklist</name>
    <message>
        <source>Folders</source>
        <translation>Carpetas</translation>
    </message>
    <message>
        <source>All Folders</source>
        <translation>Todas las carpetas</translation>
    </message>
    <message>
        <source>Leave every folder out</source>
        <translation>Dejar fuera todas las carpetas</translation>
    </message>
    <message>
        <source>Back up every folder</source>
        <translation>Copiar todas las carpetas</translation>
    </message>
    <message>
        <source>Every message, with its Gmail labels</source>
        <translation>Todos los mensajes, con sus etiquetas de Gmail</translation>
    </message>
    <message>
        <source>All your mail</source>
        <translation>Todo tu correo</translation>
    </message>
    <message>
        <source>Gmail empties it after 30 days</source>
        <translation>Gmail la vacía a los 30 días</translation>
    </message>
    <message>
        <source>Deleted messages land here first</source>
        <translation>Aquí van primero los mensajes eliminados</translation>
    </message>
    <message>
        <source>Off by default — turn it on if you want to keep it</source>
        <translation>Desactivada de forma predeterminada: actívala si quieres conservarla</translation>
    </message>
</context>
<context>
    <name>FolderKind</name>
    <message>
        <source>Inbox</source>
        <extracomment>The INBOX folder</extracomment>
        <translation>Recibidos</translation>
    </message>
    <message>
        <source>All Mail</source>
        <extracomment>Gmail’s folder with every message</extracomment>
        <translation>Todos</translation>
    </message>
    <message>
        <source>Sent</source>
        <extracomment>The sent mail folder</extracomment>
        <translation>Enviados</translation>
    </message>
    <message>
        <source>Drafts</source>
        <extracomment>The drafts folder</extracomment>
        <translation>Borradores</translation>
    </message>
    <message>
        <source>Trash</source>
        <extracomment>The deleted messages folder</extracomment>
        <translation>Papelera</translation>
    </message>
    <message>
        <source>Spam</source>
        <extracomment>The junk mail folder</extracomment>
        <translation>Spam</translation>
    </message>
    <message>
        <source>Archive</source>
        <extracomment>The archive folder</extracomment>
        <translation>Archivo</translation>
    </message>
    <message>
        <source>Starred</source>
        <extracomment>Gmail’s starred / flagged folder</extracomment>
        <translation>Destacados</translation>
    </message>
    <message>
        <source>Important</source>
        <extracomment>Gmail’s important folder</extracomment>
        <translation>Importantes</translation>
    </message>
</context>
<context>
    <name>NoFolderHint</name>
    <message>
        <source>Choose at least one folder.</source>
        <translation>Elige al menos una carpeta.</translation>
    </message>
</context>
<context>
    <name>OptionCard</name>
    <message>
        <source>On</source>
        <translation>Sí</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>No</translation>
    </message>
</context>
<context>
    <name>SaveFileDialog</name>
    <message>
        <source>Save</source>
        <translation>Guardar</translation>
    </message>
</context>
</TS>
