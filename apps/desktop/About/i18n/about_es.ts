<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="es" sourcelanguage="en">
<context>
    <name>AboutView</name>
    <message>
        <source>Version %1 (%2)</source>
        <translation>Versión %1 (%2)</translation>
    </message>
    <message>
        <source>Your mail, in an open format, wherever you choose.</source>
        <translation>Tu correo, en un formato abierto, donde tú elijas.</translation>
    </message>
    <message>
        <source>No account with us, no tracking, no servers of ours. Your mail and passwords never leave your computer and your own storage.</source>
        <translation>Sin cuenta con nosotros, sin seguimiento, sin servidores nuestros. Tu correo y tus contraseñas nunca salen de tu ordenador ni de tu propio almacenamiento.</translation>
    </message>
    <message>
        <source>Website</source>
        <translation>Sitio web</translation>
    </message>
    <message>
        <source>Privacy policy</source>
        <translation>Política de privacidad</translation>
    </message>
    <message>
        <source>Help &amp; support</source>
        <translation>Ayuda y soporte</translation>
    </message>
    <message>
        <source>Acknowledgements</source>
        <translation>Agradecimientos</translation>
    </message>
    <message>
        <source>Open-source licences</source>
        <translation>Licencias de código abierto</translation>
    </message>
    <message>
        <source>Engine: Tolm engine %1 (Apache-2.0)</source>
        <translation>Motor: motor de Tolm %1 (Apache-2.0)</translation>
    </message>
    <message>
        <source>Copyright © 2026 Dunmarrow. Released under the Apache License 2.0.</source>
        <translation>Copyright © 2026 Dunmarrow. Publicado bajo la Licencia Apache 2.0.</translation>
    </message>
    <message>
        <source>Tolm Doze Zidivi is a trademark of Dunmarrow.</source>
        <translation>Tolm Doze Zidivi es una marca de Dunmarrow.</translation>
    </message>
</context>
<context>
    <name>AboutWindow</name>
    <message>
        <source>About %1</source>
        <comment>%1 is the program's name</comment>
        <translation>Acerca de %1</translation>
    </message>
</context>
<context>
    <name>AcknowledgementsModel</name>
    <message>
        <source>Tolm engine</source>
        <translation>Motor de Tolm</translation>
    </message>
    <message>
        <source>Free Software Foundation · character sets (iconv)</source>
        <translation>Free Software Foundation · juegos de caracteres (iconv)</translation>
    </message>
    <message>
        <source>The OpenSSL Project · TLS and cryptography</source>
        <translation>The OpenSSL Project · TLS y criptografía</translation>
    </message>
    <message>
        <source>their contributors</source>
        <translation>sus colaboradores</translation>
    </message>
</context>
<context>
    <name>AcknowledgementsView</name>
    <message>
        <source>Acknowledgements</source>
        <translation>Agradecimientos</translation>
    </message>
    <message>
        <source>Tolm Doze Zidivi is built with these open-source components. Thank you to their authors.</source>
        <translation>Tolm Doze Zidivi está hecho con estos componentes de código abierto. Gracias a sus autores.</translation>
    </message>
    <message>
        <source>All components</source>
        <translation>Todos los componentes</translation>
    </message>
    <message>
        <source>The full licence texts are included with Tolm.</source>
        <translation>Los textos completos de las licencias se incluyen con Tolm.</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Hecho</translation>
    </message>
</context>
<context>
    <name>ComponentRow</name>
    <message>
        <source>Shows the licence texts</source>
        <translation>Muestra los textos de las licencias</translation>
    </message>
</context>
<context>
    <name>LicenceDetail</name>
    <message>
        <source>Acknowledgements</source>
        <translation>Agradecimientos</translation>
    </message>
</context>
</TS>