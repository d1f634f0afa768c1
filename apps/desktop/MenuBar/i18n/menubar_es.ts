<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="es" sourcelanguage="en">
<context>
    <name>TrayMenu</name>
    <message>
        <source>Check the password</source>
        <translation>Comprueba la contraseña</translation>
    </message>
    <message>
        <source>New app password needed</source>
        <translation>Hace falta una contraseña de aplicación nueva</translation>
    </message>
    <message>
        <source>Sign in again</source>
        <translation>Vuelve a iniciar sesión</translation>
    </message>
    <message>
        <source>Ask your administrator</source>
        <translation>Pregunta a tu administrador</translation>
    </message>
    <message>
        <source>Can’t connect</source>
        <translation>No se puede conectar</translation>
    </message>
    <message>
        <source>Check the server settings</source>
        <translation>Comprueba la configuración del servidor</translation>
    </message>
    <message>
        <source>Show All Mail in Gmail</source>
        <translation>Muestra «Todos» en Gmail</translation>
    </message>
    <message>
        <source>Free up disk space</source>
        <translation>Libera espacio en disco</translation>
    </message>
    <message>
        <source>Check this computer’s clock</source>
        <translation>Comprueba el reloj de este ordenador</translation>
    </message>
    <message>
        <source>No recent backup</source>
        <translation>Sin copia reciente</translation>
    </message>
    <message>
        <source>First backup · day %1</source>
        <translation>Primera copia · día %1</translation>
    </message>
    <message>
        <source>First backup · day %1 of %2</source>
        <translation>Primera copia · día %1 de %2</translation>
    </message>
    <message>
        <source>others up to date</source>
        <translation>las demás al día</translation>
    </message>
    <message>
        <source>Stop Backup</source>
        <translation>Detener la copia</translation>
    </message>
    <message>
        <source>Back Up All Now</source>
        <translation>Hacer copia de todo ahora</translation>
    </message>
    <message>
        <source>Open Tolm Doze Zidivi</source>
        <translation>Abrir Tolm Doze Zidivi</translation>
    </message>
    <message>
        <source>Settings…</source>
        <translation>Configuración…</translation>
    </message>
    <message>
        <source>Quit Tolm Doze Zidivi</source>
        <translation>Salir de Tolm Doze Zidivi</translation>
    </message>
</context>
</TS>