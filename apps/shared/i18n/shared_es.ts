<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es" sourcelanguage="en">
<context>
    <name>DiskSpace</name>
    <message>
        <source>Almost no space is left on this computer, so the next backup can’t save mail. Free up space until at least %1 is free.</source>
        <translation>Casi no queda espacio en este ordenador, así que la próxima copia no podrá guardar correo. Libera espacio hasta que haya al menos %1 libres.</translation>
    </message>
</context>
<context>
    <name>FolderName</name>
    <message>
        <source>Home</source>
        <extracomment>The user's home folder, naming a destination folder in one line.</extracomment>
        <translation>Carpeta personal</translation>
    </message>
    <message>
        <source>%1 › %2</source>
        <extracomment>A folder named by the place it is in: the home folder or a disk, then the folder's name.</extracomment>
        <translation>%1 › %2</translation>
    </message>
</context>
<context>
    <name>ImportModel</name>
    <message>
        <source>Imported Mail</source>
        <extracomment>Default name of an offline account made by importing several mbox files</extracomment>
        <translation>Correo importado</translation>
    </message>
</context>
<context>
    <name>Notifier</name>
    <message>
        <source>Open</source>
        <translation>Abrir</translation>
    </message>
</context>
<context>
    <name>RecoveryKey</name>
    <message>
        <source>Tolm Doze Zidivi: recovery key of the encrypted backups made on this computer.</source>
        <translation>Tolm Doze Zidivi: clave de recuperación de las copias cifradas hechas en este ordenador.</translation>
    </message>
    <message>
        <source>Keep this file safe and private: anyone who has it can read those backups.</source>
        <translation>Guarda este archivo en un lugar seguro y privado: quien lo tenga puede leer esas copias.</translation>
    </message>
    <message>
        <source>To open an encrypted file without Tolm, with the age tool (https://age-encryption.org):</source>
        <translation>Para abrir un archivo cifrado sin Tolm, con la herramienta age (https://age-encryption.org):</translation>
    </message>
</context>
<context>
    <name>RestoreLabelNames</name>
    <message>
        <source>Inbox</source>
        <translation>Recibidos</translation>
    </message>
    <message>
        <source>Sent</source>
        <translation>Enviados</translation>
    </message>
    <message>
        <source>Drafts</source>
        <translation>Borradores</translation>
    </message>
    <message>
        <source>All Mail</source>
        <translation>Todo el correo</translation>
    </message>
    <message>
        <source>Trash</source>
        <translation>Papelera</translation>
    </message>
    <message>
        <source>Spam</source>
        <translation>Spam</translation>
    </message>
</context>
<context>
    <name>RestorePlan</name>
    <message>
        <source>Restored Tolm</source>
        <extracomment>The start of the default name of the folder a restore creates on the server, before the date.</extracomment>
        <translation>Restaurado por Tolm</translation>
    </message>
</context>
<context>
    <name>RunConditions</name>
    <message>
        <source>Waiting: on battery</source>
        <translation>En espera: con batería</translation>
    </message>
    <message>
        <source>Waiting: metered network</source>
        <translation>En espera: red con límite de datos</translation>
    </message>
</context>
<context>
    <name>tolm::Notifier</name>
    <message>
        <source>First backup finished</source>
        <translation>Primera copia terminada</translation>
    </message>
    <message>
        <source>The mail of %1 is now backed up.</source>
        <translation>El correo de %1 ya tiene copia de seguridad.</translation>
    </message>
    <message>
        <source>Backups are failing</source>
        <translation>Las copias están fallando</translation>
    </message>
    <message>
        <source>The last %1 backups of %2 failed. Open Tolm to see why.</source>
        <translation>Las últimas %1 copias de %2 han fallado. Abre Tolm para ver por qué.</translation>
    </message>
    <message>
        <source>The disk with Tolm’s data is full</source>
        <translation>El disco con los datos de Tolm está lleno</translation>
    </message>
    <message>
        <source>The backup of %1 stopped because almost no space is left on this computer. Free up space until at least %2 is free: the backup then continues by itself from where it stopped.</source>
        <translation>La copia de %1 se detuvo porque casi no queda espacio en este ordenador. Libera espacio hasta que haya al menos %2 libres: la copia seguirá sola donde se detuvo.</translation>
    </message>
    <message>
        <source>A backup stopped because almost no space is left on this computer. Free up space until at least %1 is free: the backup then continues by itself from where it stopped.</source>
        <translation>Una copia se detuvo porque casi no queda espacio en este ordenador. Libera espacio hasta que haya al menos %1 libres: la copia seguirá sola donde se detuvo.</translation>
    </message>
    <message>
        <source>Destination unavailable</source>
        <translation>Destino no disponible</translation>
    </message>
    <message>
        <source>%1 has been unreachable for more than 48 hours. Connect it or open Tolm.</source>
        <translation>No se ha podido acceder a %1 durante más de 48 horas. Conéctalo o abre Tolm.</translation>
    </message>
    <message>
        <source>No recent backup</source>
        <translation>Sin copia reciente</translation>
    </message>
    <message>
        <source>%1 has gone %2 days without a successful backup.</source>
        <translation>%1 lleva %2 días sin una copia correcta.</translation>
    </message>
    <message>
        <source>Open Tolm to see what’s happening.</source>
        <translation>Abre Tolm para ver qué ocurre.</translation>
    </message>
    <message>
        <source>Background backups are turned off.</source>
        <translation>Las copias en segundo plano están desactivadas.</translation>
    </message>
    <message>
        <source>Waiting for power.</source>
        <translation>Esperando a estar conectado a la corriente.</translation>
    </message>
    <message>
        <source>Waiting for a network that isn’t metered.</source>
        <translation>Esperando una red sin límite de datos.</translation>
    </message>
    <message>
        <source>Tolm needs the password again.</source>
        <translation>Tolm necesita de nuevo la contraseña.</translation>
    </message>
    <message>
        <source>Tolm needs you to sign in again.</source>
        <translation>Tolm necesita que vuelvas a iniciar sesión.</translation>
    </message>
    <message>
        <source>Almost no space is left on this computer, so the next backup of %1 can’t save mail. Free up space until at least %2 is free.</source>
        <translation>Casi no queda espacio en este ordenador, así que la próxima copia de %1 no podrá guardar correo. Libera espacio hasta que haya al menos %2 libres.</translation>
    </message>
    <message>
        <source>The server no longer accepts the password</source>
        <translation>El servidor ya no acepta la contraseña</translation>
    </message>
    <message>
        <source>Backups of %1 wait until you give Tolm the new password. Open the account to enter it.</source>
        <translation>Las copias de %1 esperan a que le des a Tolm la contraseña nueva. Abre la cuenta para escribirla.</translation>
    </message>
</context>
<context>
    <name>tolm::ReauthModel</name>
    <message>
        <source>Signed in. Tolm is backing up the account now.</source>
        <translation>Sesión iniciada. Tolm está haciendo ahora la copia de la cuenta.</translation>
    </message>
    <message>
        <source>Signed in.</source>
        <translation>Sesión iniciada.</translation>
    </message>
</context>
</TS>
