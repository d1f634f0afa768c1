<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es" sourcelanguage="en">
<context>
    <name>tolm::AppModel</name>
    <message>
        <source>The check of “%1” did not finish.</source>
        <translation>La comprobación de «%1» no terminó.</translation>
    </message>
    <message>
        <source>The saved mail of “%1” is complete and readable.</source>
        <translation>El correo guardado de «%1» está completo y se puede leer.</translation>
    </message>
    <message numerus="yes">
        <source>Tolm found %Ln difference(s) between what it recorded and the saved mail of “%1”. Export the logs and contact Tolm support.</source>
        <translation>
            <numerusform>Tolm encontró %Ln diferencia entre lo que registró y el correo guardado de «%1». Exporta los registros y contacta con el soporte de Tolm.</numerusform>
            <numerusform>Tolm encontró %Ln diferencias entre lo que registró y el correo guardado de «%1». Exporta los registros y contacta con el soporte de Tolm.</numerusform>
        </translation>
    </message>
    <message>
        <source>The backup is still stopping</source>
        <translation>La copia aún se está deteniendo</translation>
    </message>
</context>
</TS>
