<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!--
Qt Quick's own file dialog (the one shown where no desktop file chooser
answers) has texts that Qt's Spanish catalogue lacks, and one it words
otherwise than the program ("ficheros"). Kept by hand: lupdate never
rewrites this file, and the program's catalogues are installed after Qt's,
so these win.
-->
<TS version="2.1" language="es" sourcelanguage="en">
<context>
    <name>FileDialog</name>
    <message>
        <source>File name</source>
        <translation>Nombre del archivo</translation>
    </message>
    <message>
        <source>Filter</source>
        <translation>Filtro</translation>
    </message>
</context>
<context>
    <name>QFileDialog</name>
    <message>
        <source>All Files (*)</source>
        <translation>Todos los archivos (*)</translation>
    </message>
</context>
</TS>
