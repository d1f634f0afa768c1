// The two texts of "README.txt", the readme every destination carries: one
// Spanish part, a line "---", one English part. Which one a destination gets
// depends only on whether it encrypts.
#include "jobs/upload/readme.h"

namespace tolm::upload {
namespace {

// The literal's bytes are the object's exact content: upload_objects hashes them and asks the
// index whether that digest is recorded under the README key. Editing even one space gives a new
// digest, so the next run of each non-encrypting destination sends the README again. The text
// starts right after the opening parenthesis, with no blank first line, and ends in one line feed.
// Quotes and parentheses need no escaping here; only a closing parenthesis followed by the
// delimiter word and a quote would end the literal early.
constexpr std::string_view kPlain = R"readme(Copia de seguridad de correo hecha con Tolm Doze Zidivi
=======================================================

Este directorio es una copia de seguridad en formato abierto. No hace falta
Tolm para leerla.

- accounts/<cuenta>/folders/<carpeta>/<año>/<año-mes>.mbox
  Un fichero mbox (variante mboxrd) por carpeta y mes. Se abren con
  Thunderbird (complemento ImportExportTools NG), Apple Mail
  (Archivo > Importar buzones > ficheros mbox) o Paperlane (https://paperlane.app), que además lee
  index.sqlite para mostrar qué mensajes se borraron en el servidor y sus
  marcas actuales.
- manifest.json: lista de ficheros con su SHA-256, tamaño y número de
  mensajes. manifests/ guarda el de cada ejecución. Una cuenta marcada
  "uploads_stopped": true ya no se copia aquí: sus ficheros son los que
  quedaron de antes.
- index.sqlite.zst: copia del índice (SQLite comprimido con zstd;
  descomprimir con `zstd -d index.sqlite.zst`). Solo tiene las cuentas que
  se copian en este destino.

Si los ficheros terminan en .age están cifrados con age (https://age-encryption.org). Para descifrarlos
hace falta la identidad o la frase de recuperación que guardaste al activar
el cifrado:

    age -d -i identidad.txt -o 2026-09.mbox 2026-09.mbox.age

Cada mensaje lleva al principio cabeceras X-Tolm-* (hash, carpeta, marcas,
etiquetas de Gmail); el resto es el mensaje original, byte a byte.

---

Mail backup made with Tolm Doze Zidivi. Open format: one mbox (mboxrd) file per folder
and month, readable with Thunderbird, Apple Mail or Paperlane (https://paperlane.app). Files ending
in .age are encrypted with age (https://age-encryption.org): decrypt them with your identity or recovery
phrase. manifest.json lists every file with its SHA-256 and size; the
index copy has only the accounts backed up to this destination.
)readme";

// This text is stored readable beside the encrypted files, so it must hold nothing specific to a
// user or destination. It also describes the manifest's format: plain_sha256 and plain_size are
// the members of ManifestFile filled only when encrypting, and original folder names count as
// hidden because ManifestFolder leaves remote_name absent there. A change to those records, or to
// the .age suffix, has to be repeated in both languages here.
constexpr std::string_view kEncrypted = R"readme(Copia de seguridad de correo CIFRADA hecha con Tolm Doze Zidivi
===============================================================

Este directorio es una copia de seguridad en formato abierto, cifrada con
age (https://age-encryption.org). No hace falta Tolm para leerla, pero sí una de sus claves: la clave de
recuperación que guardaste al activar el cifrado (AGE-SECRET-KEY-1...) o la clave de este equipo.
Sin ninguna de las dos la copia es irrecuperable.

Guarda la clave de recuperación en un fichero, p. ej. recovery.txt, y:

    age -d -i recovery.txt -o 2026-09.mbox 2026-09.mbox.age
    age -d -i recovery.txt index.sqlite.zst.age | zstd -d -o index.sqlite
    sqlite3 index.sqlite 'SELECT count(*) FROM messages'

- accounts/<cuenta>/folders/<carpeta>/<año>/<año-mes>.mbox.age
  Un fichero mbox (variante mboxrd) por carpeta y mes, cifrado. Descifrado,
  se abre con Thunderbird (complemento ImportExportTools NG), Apple Mail
  (Archivo > Importar buzones > ficheros mbox) o Paperlane (https://paperlane.app).
- index.sqlite.zst.age: copia del índice (SQLite, comprimido con zstd y
  cifrado). Tiene asuntos, direcciones y nombres de carpeta, solo de las
  cuentas que se copian en este destino.
- manifest.json (sin cifrar): lista de ficheros con el SHA-256 y el tamaño
  del fichero cifrado (sha256, size) y del mbox de dentro (plain_sha256,
  plain_size), y las claves públicas (age1...) a las que se cifró. Una
  cuenta marcada "uploads_stopped": true ya no se copia aquí.

Lo que se ve sin descifrar: esta estructura de carpetas (nombres de cuenta y
de carpeta convertidos a minúsculas sin acentos), los meses, los tamaños y
el número de mensajes por fichero. El contenido, los asuntos, las
direcciones y los nombres originales de las carpetas van cifrados.

---

Encrypted mail backup made with Tolm Doze Zidivi, in an open format: one
mbox (mboxrd) file per folder and month, encrypted with age (https://age-encryption.org). Decrypt with
your recovery key (or this computer's key) saved as recovery.txt:

    age -d -i recovery.txt -o 2026-09.mbox 2026-09.mbox.age
    age -d -i recovery.txt index.sqlite.zst.age | zstd -d -o index.sqlite

Visible without the key: folder layout (account and folder slugs), months,
sizes and message counts. manifest.json lists every file with the SHA-256
and size of the encrypted file and of the mbox inside it; the index copy
has only the accounts backed up to this destination.
)readme";

}  // namespace

// The view points into a string literal, so it stays valid for the whole program and callers need
// not copy it to keep it. upload_objects passes true exactly when the destination has encryption
// settings.
std::string_view readme_text(bool encrypted) { return encrypted ? kEncrypted : kPlain; }

// Both texts share this one key. When a destination's encryption is switched on or off, the other
// text's digest is not the one last sent, and the put goes to the same name instead of adding a
// second readme. The key also serves the index lookup, so a different name here would make the
// README count as not yet sent.
std::string readme_key(std::string_view prefix) {
  std::string key(prefix);
  // No separator is inserted, so a non-empty prefix must already end in "/": "mail/" gives
  // "mail/README.txt", but "mail" would give "mailREADME.txt". An empty prefix gives plain
  // "README.txt".
  key += "README.txt";
  return key;
}

}  // namespace tolm::upload
