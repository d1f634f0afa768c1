#!/usr/bin/env python3
"""A corpus of mail with the vocabulary of a real mailbox, for the backup
benchmark, written as Maildir files (CRLF line ends, so an IMAP server serves
them unchanged).

usage: bench/realistic_corpus.py FOLDER FIRST COUNT

A benchmark mailbox is spread over the folders of bench/small_corpus.py
--folders, whichever corpus fills them.

The message shapes, headers and encodings are those of bench/small_corpus.py
(plain text, text and HTML alternatives, newsletters, attachments, list
headers, quoted-printable and base64, encoded words), with what that corpus
lacks for the full-text index: its texts come from vocabularies of 150,000
words in nine languages and five scripts (Latin with English, Spanish,
German and French, Cyrillic, Greek, Arabic, and Japanese and Chinese, which
are written without blanks), drawn with Zipf frequencies (the word of rank r
about 1/r as often as the first), so that a mailbox meets tens of thousands
of distinct words, most of them rare, as real mail does. Besides words, texts
carry what real mail carries: numbers, prices, dates and times, phone
numbers, order and ticket numbers, links with tracking parameters, addresses,
signatures, quoted replies, and names from a few thousand correspondents.
Charsets as delivered: UTF-8 mostly, ISO-8859-1 and windows-1252 for Latin
text, KOI8-R and windows-1251 for Cyrillic, ISO-2022-JP for Japanese.

Every word list is made by this script from syllables (a short list of real
words of each language at the top ranks), seeded, so message FIRST + k is
the same bytes on every run. Prints the count and bytes written to standard
error.
"""
import base64
import random

import small_corpus as small


class Language:
    """A script's way of making words, and its words by rank."""

    def __init__(self, name, common, size, make_word, spaced=True, charsets=("utf-8",)):
        self.name = name
        self.spaced = spaced  # words are separated by blanks
        self.charsets = charsets
        rng = random.Random(f"vocabulary-{name}")
        words = list(dict.fromkeys(common))
        seen = set(words)
        while len(words) < size:
            word = make_word(rng, len(words))
            if word not in seen:
                seen.add(word)
                words.append(word)
        self.words = words
        # Zipf with exponent 1: the word of rank r weighs 1/r.
        total, cumulative = 0.0, []
        for rank in range(1, len(words) + 1):
            total += 1.0 / rank
            cumulative.append(total)
        self.cumulative = cumulative

    def draw(self, rng, n):
        return rng.choices(self.words, cum_weights=self.cumulative, k=n)


def syllables(onsets, nuclei, codas):
    def make(rng):
        return rng.choice(onsets) + rng.choice(nuclei) + rng.choice(codas)
    return make


def syllable_count(rng, rank):
    """Rare words are longer, as in every language."""
    if rank < 2_000:
        return rng.choice((1, 1, 2, 2, 3))
    if rank < 20_000:
        return rng.choice((1, 2, 2, 2, 3))
    return rng.choice((2, 2, 2, 3, 3))


def latin_words(onsets, nuclei, codas, suffixes):
    syllable = syllables(onsets, nuclei, codas)

    def make(rng, rank):
        return "".join(syllable(rng) for _ in range(syllable_count(rng, rank))) + rng.choice(suffixes)
    return make


def german_word(rng, rank):
    stem = latin_words(["", "b", "d", "f", "g", "h", "k", "l", "m", "n", "p", "r", "s", "t", "w", "z", "sch", "schw",
                        "sp", "st", "pf", "kr", "gr", "bl", "fl", "br", "tr", "fr", "kl"],
                       ["a", "e", "i", "o", "u"] * 3 + ["ä", "ö", "ü", "ei", "au", "eu", "ie", "ee"],
                       [""] * 6 + ["n", "r", "s", "t", "ch", "cht", "ng", "nd", "ß", "tz", "ck", "ft", "st", "l", "m"],
                       [""] * 6 + ["ung", "heit", "keit", "lich", "en", "er", "ig", "isch", "schaft"])
    parts = 1 if rank < 3_000 else rng.choice((1, 1, 1, 2, 2))
    word = "".join(stem(rng, rank // 4) for _ in range(parts))
    return word[0].upper() + word[1:] if rng.random() < 0.4 else word


def cyrillic_word(rng, rank):
    consonants = "бвгджзклмнпрстфхцчшщ"
    vowels = "аеиоуыяюэё"
    count = syllable_count(rng, rank)
    word = "".join(rng.choice(consonants) + rng.choice(vowels) + rng.choice(("", "", "н", "р", "с", "т", "л", "й"))
                   for _ in range(count))
    return word + rng.choice(("", "", "ов", "ий", "ая", "ость", "ать", "ение", "ный", "ого", "ами"))


def greek_word(rng, rank):
    consonants = "βγδζθκλμνξπρστφχψ"
    vowels = ("α", "ε", "η", "ι", "ο", "υ", "ω") * 3 + ("ά", "έ", "ή", "ί", "ό", "ύ", "ώ", "ου", "αι", "ει")
    word = "".join(rng.choice(consonants) + rng.choice(vowels) for _ in range(syllable_count(rng, rank)))
    return word + rng.choice(("", "ς", "ς", "ν", "ση", "μένος", "ια"))


def arabic_word(rng, rank):
    letters = "ابتثجحخدذرزسشصضطظعغفقكلمنهوي"
    word = "".join(rng.choice(letters) for _ in range(rng.randint(3, 4) + syllable_count(rng, rank)))
    return ("ال" + word) if rng.random() < 0.3 else word


# Ideographs of the CJK block, a few thousand of them (real text uses about
# that many), and the kana that Japanese writes particles and loanwords with.
IDEOGRAPHS = [chr(c) for c in random.Random("ideographs").sample(range(0x4E00, 0x9FA6), 3_500)]
HIRAGANA = [chr(c) for c in range(0x3041, 0x3097)]
KATAKANA = [chr(c) for c in range(0x30A1, 0x30FB)]


def japanese_word(rng, rank):
    r = rng.random()
    if r < 0.55:
        return "".join(rng.choice(IDEOGRAPHS) for _ in range(rng.choice((1, 2, 2, 2, 3))))
    if r < 0.8:
        return "".join(rng.choice(KATAKANA) for _ in range(rng.randint(2, 6)))
    return "".join(rng.choice(IDEOGRAPHS) for _ in range(rng.randint(1, 2))) + "".join(
        rng.choice(HIRAGANA) for _ in range(rng.randint(1, 3)))


def chinese_word(rng, rank):
    return "".join(rng.choice(IDEOGRAPHS) for _ in range(rng.choice((1, 2, 2, 2, 3, 4))))


ENGLISH_COMMON = small.LATIN + (
    "it you he she they was were has had can would could should may might must do does did get got make made "
    "know think see look want give use find tell ask work seem feel try leave put mean keep let begin help talk "
    "time year people way day man thing woman life child world school state family student group country problem "
    "hand part place case point company number system program question government night home water room mother "
    "area money story fact month lot right study book eye job word business issue side kind head house service "
    "friend father power hour game line end member law car city community name president minute idea body "
    "information back parent face level door health person art war history party result change morning reason "
    "research girl guy moment air teacher force education good new first last long great little own other old "
    "big high different small large early young important few public bad same able sure free full").split()
SPANISH_COMMON = small.SPANISH + (
    "no su al esto ese eso cuando muy sin sobre ser tiene hay entre todo hasta desde también fue había porque "
    "gracias saludos hola buenos tardes semana próxima adjunto envío factura pedido cliente equipo proyecto").split()
GERMAN_COMMON = small.GERMAN + (
    "ich du er sie wir ihr es nach bei aus wie noch nur oder aber wenn dass schon jetzt Danke Hallo Termin "
    "Besprechung Rechnung Anhang Woche nächste Projekt Kunde Angebot Bestellung freundlichen").split()
FRENCH_COMMON = small.FRENCH + (
    "je tu il elle nous vous ils ce se ne au aux avec mais ou donc car merci bonjour cordialement semaine "
    "prochaine réunion facture commande client projet équipe pièce jointe").split()
RUSSIAN_COMMON = ("и в не на я что он с как а то все она так его но да ты к у же вы за бы по только ее мне было "
                  "вот от меня еще нет о из ему теперь когда даже ну вдруг ли если уже или ни быть был него до "
                  "спасибо здравствуйте встреча завтра проект отчет письмо вложение счет заказ").split()
GREEK_COMMON = small.GREEK + "και να το η ο που με δεν θα είναι από ένα μια στην στο αλλά όταν".split()
ARABIC_COMMON = ("في من على إلى أن عن مع هذا هذه التي الذي كان لا ما هو هي شكرا مرحبا اجتماع غدا مشروع تقرير "
                 "الملف المرفق الفاتورة الطلب").split()
JAPANESE_COMMON = small.JAPANESE + ["の", "に", "は", "を", "が", "で", "と", "も", "です", "ます", "から", "まで"]
CHINESE_COMMON = "的 一 是 不 了 在 人 有 我 他 这 个 们 中 来 上 大 为 和 国 地 到 以 说 时 要 就 出 会 谢谢 会议 附件 项目".split()

LANGUAGES = {
    "en": Language("en", ENGLISH_COMMON, 40_000, latin_words(
        ["b", "c", "d", "f", "g", "h", "k", "l", "m", "n", "p", "r", "s", "t", "v", "w"] * 3 +
        ["", "j", "y", "z", "bl", "br", "ch", "cl", "cr", "dr", "fl", "fr", "gl", "gr", "pl", "pr", "sc", "sh", "sk",
         "sl", "sm", "sn", "sp", "st", "str", "sw", "th", "tr", "tw", "wh", "qu"],
        ["a", "e", "i", "o", "u"] * 4 + ["ai", "ea", "ee", "oo", "ou", "ie", "oa", "y"],
        [""] * 12 + ["n", "r", "s", "t", "l", "m", "nd", "nt", "st", "ng", "ck", "rd", "rt", "ll", "ss", "x", "ght",
                     "sh", "ch", "th", "mp", "lt"],
        [""] * 12 + ["s", "ed", "ing", "er", "ly", "tion", "ment", "ness", "able", "al", "ic", "ity", "ous"]),
        charsets=("utf-8", "us-ascii", "windows-1252")),
    "es": Language("es", SPANISH_COMMON, 20_000, latin_words(
        ["", "b", "c", "d", "f", "g", "j", "l", "ll", "m", "n", "ñ", "p", "qu", "r", "rr", "s", "t", "v", "z", "br",
         "cr", "dr", "gr", "pl", "pr", "tr", "ch"],
        ["a", "e", "i", "o", "u"] * 4 + ["á", "é", "í", "ó", "ú", "ue", "ie", "io", "ia"],
        [""] * 8 + ["n", "s", "r", "l", "z", "d"],
        [""] * 8 + ["ción", "mente", "ado", "ada", "idad", "ero", "os", "as", "ar", "er", "ir", "ía"]),
        charsets=("utf-8", "iso-8859-1")),
    "de": Language("de", GERMAN_COMMON, 20_000, german_word, charsets=("utf-8", "iso-8859-1")),
    "fr": Language("fr", FRENCH_COMMON, 15_000, latin_words(
        ["", "b", "c", "d", "f", "g", "j", "l", "m", "n", "p", "qu", "r", "s", "t", "v", "ch", "gn", "ph", "br", "cr",
         "fl", "gr", "pl", "pr", "tr"],
        ["a", "e", "i", "o", "u"] * 4 + ["é", "é", "è", "ê", "à", "â", "ô", "ou", "ai", "eau", "oi", "eu", "ie"],
        [""] * 8 + ["n", "r", "s", "t", "l", "x"],
        [""] * 8 + ["ment", "tion", "eur", "euse", "ée", "ier", "ique", "ais", "ent", "ées"]),
        charsets=("utf-8", "iso-8859-1", "windows-1252")),
    "ru": Language("ru", RUSSIAN_COMMON, 15_000, cyrillic_word, charsets=("utf-8", "koi8-r", "windows-1251")),
    "el": Language("el", GREEK_COMMON, 10_000, greek_word, charsets=("utf-8", "iso-8859-7")),
    "ar": Language("ar", ARABIC_COMMON, 10_000, arabic_word, charsets=("utf-8",)),
    "ja": Language("ja", JAPANESE_COMMON, 12_000, japanese_word, spaced=False, charsets=("utf-8", "iso-2022-jp")),
    "zh": Language("zh", CHINESE_COMMON, 8_000, chinese_word, spaced=False, charsets=("utf-8",)),
}
# Share of the messages written in each language (the rest of a message's
# words may come from English, as in real mail).
LANGUAGE_SHARE = [("en", 0.50), ("es", 0.12), ("de", 0.10), ("fr", 0.08), ("ru", 0.07), ("el", 0.03),
                  ("ar", 0.03), ("ja", 0.05), ("zh", 0.02)]

# Correspondents: a few thousand people on a few hundred domains, some of
# them written to far more often than others.
NAME_RNG = random.Random("correspondents")
FIRST_NAMES = small.FIRST_NAMES + ["Alice", "Ben", "Chloe", "Daniel", "Emma", "Felix", "Greta", "Hugo", "Ines",
                                   "Jonas", "Kenji", "Lucía", "Mateo", "Nadia", "Omar", "Paula", "Quentin", "Rosa",
                                   "Sven", "Tomás", "Ute", "Valentina", "Wei", "Xavier", "Yuki", "Zainab", "Дмитрий",
                                   "Анна", "Γιώργος", "Μαρία", "محمد", "فاطمة", "陽菜", "大翔", "李娜"]
LAST_NAMES = small.LAST_NAMES + ["Nakamura", "Ivanova", "Petrov", "Haddad", "Okafor", "Silva", "Jansen",
                                 "Novak", "Costa", "Wang", "Kim", "Nguyen", "Schmidt", "Moreau", "Ricci",
                                 "Соколов", "Παπαδάκης", "العلي", "佐藤", "王"]
DOMAINS = ["".join(NAME_RNG.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(NAME_RNG.randint(4, 10))) +
           NAME_RNG.choice((".com", ".org", ".net", ".de", ".es", ".fr", ".co.uk", ".io", ".example"))
           for _ in range(400)]
PEOPLE = []
for _ in range(3_000):
    first, last = NAME_RNG.choice(FIRST_NAMES), NAME_RNG.choice(LAST_NAMES)
    local = (first.split()[0] + "." + last).lower().encode("ascii", "ignore").decode().replace("'", "").strip(".")
    if not local or NAME_RNG.random() < 0.2:
        local = "".join(NAME_RNG.choice("abcdefghijklmnopqrstuvwxyz0123456789") for _ in range(NAME_RNG.randint(5, 12)))
    PEOPLE.append((f"{first} {last}", f"{local}@{NAME_RNG.choice(DOMAINS)}"))
PEOPLE_CUMULATIVE = []
_total = 0.0
for _rank in range(1, len(PEOPLE) + 1):
    _total += 1.0 / _rank
    PEOPLE_CUMULATIVE.append(_total)
LISTS = [f"{NAME_RNG.choice(('news', 'info', 'digest', 'updates', 'team', 'dev', 'announce'))}@"
         f"{NAME_RNG.choice(DOMAINS)}" for _ in range(60)]


class RealisticWriter(small.Writer):
    """small_corpus's messages with real mail's vocabulary."""

    def __init__(self, seed):
        super().__init__(seed)
        self.lang = LANGUAGES["en"]

    def language(self):
        r, acc = self.rng.random(), 0.0
        for name, share in LANGUAGE_SHARE:
            acc += share
            if r < acc:
                self.lang = LANGUAGES[name]
                return self.lang, name
        self.lang = LANGUAGES["en"]
        return self.lang, "en"

    def words(self, vocabulary, n):
        if isinstance(vocabulary, list):
            return super().words(vocabulary, n)
        out = vocabulary.draw(self.rng, n)
        # Real text also carries numbers, names, codes and English words.
        for k in range(n):
            r = self.rng.random()
            if r < 0.025:
                out[k] = self.number()
            elif r < 0.032:
                out[k] = self.person()[0].split()[0]
            elif r < 0.034:
                out[k] = self.code()
            elif r < 0.09 and vocabulary is not LANGUAGES["en"]:
                out[k] = LANGUAGES["en"].draw(self.rng, 1)[0]
        return out

    def number(self):
        rng = self.rng
        kind = rng.random()
        if kind < 0.35:
            return str(rng.randint(1, 100))
        if kind < 0.5:
            return str(rng.randint(1990, 2030))
        if kind < 0.65:
            return f"{rng.randint(0, 23)}:{rng.choice(('00', '15', '30', '45'))}"
        if kind < 0.8:
            return f"{rng.randint(1, 9999)},{rng.randint(0, 99):02d}"
        if kind < 0.9:
            return f"{rng.randint(1, 28)}/{rng.randint(1, 12)}/{rng.randint(2018, 2026)}"
        return f"+{rng.randint(1, 49)} {rng.randint(100, 999)} {rng.randint(100, 999)} {rng.randint(100, 999)}"

    def code(self):
        """Order, ticket and invoice numbers, tracking codes."""
        rng = self.rng
        kind = rng.random()
        if kind < 0.4:
            return f"#{rng.randint(10_000, 9_999_999)}"
        if kind < 0.7:
            return rng.choice(("INV", "ORD", "TCK", "REF", "PO")) + f"-{rng.randint(2018, 2026)}-{rng.randint(1, 99999):05d}"
        return "".join(rng.choice("ABCDEFGHJKLMNPQRSTUVWXYZ0123456789") for _ in range(rng.randint(8, 14)))

    def person(self):
        return self.rng.choices(PEOPLE, cum_weights=PEOPLE_CUMULATIVE, k=1)[0]

    def link(self, domain):
        rng = self.rng
        path = "/".join(w.lower() for w in LANGUAGES["en"].draw(rng, rng.randint(1, 3)))
        token = base64.urlsafe_b64encode(rng.randbytes(rng.choice((6, 9, 12)))).decode().rstrip("=")
        return f"https://{rng.choice(('www.', 'click.', 'links.', ''))}{domain}/{path}?id={token}&utm_source=" \
               f"{rng.choice(('newsletter', 'email', 'crm'))}&utm_campaign={rng.randint(1000, 99999)}"

    def paragraphs(self, vocabulary, size):
        if isinstance(vocabulary, list) or vocabulary.spaced:
            text = super().paragraphs(vocabulary, size)
        else:
            text = self.unspaced_paragraphs(vocabulary, size)
        if self.rng.random() < 0.25:
            text += "\n\n" + self.link(self.rng.choice(DOMAINS))
        if size >= 250 and self.rng.random() < 0.6:
            text += "\n\n" + self.signature(self.person())
        return text

    def unspaced_paragraphs(self, vocabulary, size):
        """Japanese and Chinese: clauses of words without blanks, closed by
        their own comma and full stop."""
        rng = self.rng
        comma, stop = ("、", "。") if vocabulary is LANGUAGES["ja"] else ("，", "。")
        out, n = [], 0
        while n < size:
            sentences = []
            for _ in range(rng.randint(1, 4)):
                clauses = ["".join(vocabulary.draw(rng, rng.randint(3, 9))) for _ in range(rng.randint(1, 3))]
                sentences.append(comma.join(clauses) + stop)
            para = "".join(sentences)
            lines = [para[i:i + 36] for i in range(0, len(para), 36)]
            block = "\n".join(lines)
            out.append(block)
            n += len(block.encode()) + 2
        return "\n\n".join(out)

    def signature(self, sender):
        rng = self.rng
        name, addr = sender
        lines = ["-- ", name]
        if rng.random() < 0.6:
            lines.append(" ".join(w.capitalize() for w in LANGUAGES["en"].draw(rng, rng.randint(1, 3))))
        if rng.random() < 0.5:
            lines.append(self.number() if rng.random() < 0.3 else
                         f"+{rng.randint(1, 49)} {rng.randint(100, 999)} {rng.randint(100, 999)} {rng.randint(1000, 9999)}")
        lines.append(addr)
        if rng.random() < 0.4:
            lines.append("https://www." + addr.split("@")[1])
        return "\n".join(lines)

    def text_part(self, body):
        """A text/plain part; non-ASCII text also in the charsets its language
        is often sent in."""
        rng = self.rng
        charsets = [c for c in self.lang.charsets if c not in ("utf-8", "us-ascii")]
        if charsets and rng.random() < 0.3:
            charset = rng.choice(charsets)
            try:
                data = body.replace("\n", "\r\n").encode(charset)
            except UnicodeEncodeError:
                data = None
            if data is not None:
                if charset == "iso-2022-jp":
                    return (b"Content-Type: text/plain; charset=ISO-2022-JP\r\nContent-Transfer-Encoding: 7bit\r\n\r\n"
                            + data + b"\r\n")
                if rng.random() < 0.5:
                    return (f"Content-Type: text/plain; charset={charset}\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
                            .encode() + data + b"\r\n")
                return (f"Content-Type: text/plain; charset={charset}\r\n"
                        "Content-Transfer-Encoding: quoted-printable\r\n\r\n").encode() + self.qp(body, charset)
        return super().text_part(body)

    def html_of(self, body, newsletter):
        html = super().html_of(body, newsletter)
        if not newsletter:
            return html
        # Newsletters carry a hidden preheader, tracked links and a footer
        # with the sender's address.
        rng = self.rng
        domain = rng.choice(DOMAINS)
        preheader = " ".join(self.words(self.lang, rng.randint(8, 20)))
        links = "".join(f"<p><a href=\"{self.link(domain)}\" style=\"color:#0066cc\">"
                        f"{' '.join(self.words(self.lang, rng.randint(2, 6)))}</a></p>\n"
                        for _ in range(rng.randint(2, 6)))
        return html.replace("<body>", f"<body><div style=\"display:none;max-height:0;overflow:hidden\">{preheader}"
                                      f"</div>\n{links}", 1).replace(
            "</table></body>", f"<tr><td>{rng.randint(1, 999)} {' '.join(self.words(LANGUAGES['en'], 4))}, "
                               f"{rng.choice(DOMAINS)}</td></tr></table>"
                               f"<img src=\"{self.link(domain)}\" width=\"1\" height=\"1\"></body>", 1)

    def file_name(self, name):
        """Real file names vary: words, dates and numbers in them."""
        rng = self.rng
        if rng.random() < 0.3:
            return name
        stem = "_".join(self.words(self.lang, rng.randint(1, 3)))
        stem = "".join(c for c in stem if c.isalnum() or c in "_-")[:40] or "file"
        extension = name.rsplit(".", 1)[1]
        return f"{stem}_{rng.randint(2018, 2026)}-{rng.randint(1, 12):02d}-{rng.randint(1, 9999)}.{extension}"

    def message(self, i):
        rng = self.rng
        head_and_body = super().message(i)
        # Discussion lists and mail clients add header fields of their own.
        extra = []
        if rng.random() < 0.08:
            listed = rng.choice(LISTS)
            extra.append(f"List-Id: {' '.join(self.words(LANGUAGES['en'], 2))} <{listed.replace('@', '.')}>")
            extra.append(f"List-Post: <mailto:{listed}>")
            extra.append(f"List-Archive: <https://{listed.split('@')[1]}/archive/>")
        if rng.random() < 0.3:
            extra.append(f"Thread-Topic: {' '.join(self.words(self.lang, 4)) if self.lang.spaced else ''.join(self.words(self.lang, 4))}")
            extra.append("Thread-Index: " + base64.b64encode(rng.randbytes(22)).decode())
            extra.append(f"Content-Language: {rng.choice(('en-US', 'es-ES', 'de-DE', 'fr-FR', 'ru-RU', 'ja-JP'))}")
        if not extra:
            return head_and_body
        head, sep, body = head_and_body.partition(b"\r\nMIME-Version: 1.0\r\n")
        lines = []
        for line in extra:
            try:
                line.encode("ascii")
                lines.append(line)
            except UnicodeEncodeError:
                name, _, value = line.partition(": ")
                lines.append(f"{name}: {self.encoded_word(value)}")
        return head + b"\r\n" + "\r\n".join(lines).encode() + sep + body


def main():
    small.write_corpus(lambda i: RealisticWriter(i * 7919 + 29), "real")


if __name__ == "__main__":
    main()
