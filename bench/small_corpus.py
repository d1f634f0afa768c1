#!/usr/bin/env python3
"""A corpus of small, everyday mail for the backup benchmark, written as
Maildir files (CRLF line ends, so an IMAP server serves them unchanged).

usage: bench/small_corpus.py FOLDER FIRST COUNT
       bench/small_corpus.py --folders COUNT

The second form prints how a mailbox of COUNT messages is spread over the
benchmark's folders, one "NAME FIRST COUNT" line per folder (both corpora,
and every corpus of bench/backup_bench.sh, use it).

Message FIRST + k is the same bytes on every run (the generator is seeded by
the number). About 5 KB per message on average, like a real mailbox of
person-to-person mail and newsletters:
  - plain text (7bit, 8bit UTF-8, quoted-printable UTF-8 or ISO-8859-1,
    base64 UTF-8), some replies with quoted text;
  - multipart/alternative, text and HTML (HTML mostly quoted-printable);
  - HTML only (newsletters: style sheet, tables, links);
  - multipart/mixed with a small attachment (calendar invitation, image,
    PDF, text file), sometimes around an alternative part;
  - a few large ones (100-400 KB attachments).
Headers as delivered mail carries them: Received chain, DKIM signature,
authentication results, encoded-word names and subjects, list headers.
Prints the count and bytes written to standard error.
"""
import base64
import os
import quopri
import random
import sys

LATIN = ("the of and to in is for on that with as at this be by from are your we our will have not "
         "meeting project report update invoice please thanks review next week attached schedule "
         "team budget quarter customer order delivery account payment draft notes call friday "
         "monday contract proposal figures agenda office release version feedback question").split()
SPANISH = ("el la de que y en los se del las un por con una para es al lo como más pero sus le ya "
           "reunión año información también señor días mañana después público número teléfono "
           "pequeño niño corazón acción está aquí así según").split()
GERMAN = ("der die und in den von zu das mit sich des auf für ist im dem nicht ein eine als auch "
          "Grüße Größe Straße müssen können über Bücher Tür schön Mädchen fährt Büro Änderung "
          "Prüfung Übersicht").split()
FRENCH = ("le la les de des et à un une du en est que pour dans qui pas sur été être très "
          "réunion déjà français où père mère frère élève café œuvre garçon naïve Noël").split()
GREEK = "καλημέρα σας ευχαριστώ πολύ για την συνάντηση αύριο το πρωί στο γραφείο".split()
JAPANESE = "お世話になっております 会議 資料 確認 よろしくお願いします 明日 午後 予定 添付 ファイル".split()

FIRST_NAMES = ["Ana", "Bob", "Carla", "David", "Elena", "François", "Günter", "Hélène", "Íñigo", "Jürgen",
               "Karin", "Lars", "María José", "Nikos", "Olga", "Pedro", "Renée", "Søren", "Takeshi", "Zoë"]
LAST_NAMES = ["García", "Smith", "Müller", "Dubois", "Rossi", "Núñez", "Papadopoulos", "Tanaka",
              "O'Brien", "Schäfer", "Larsen", "Kowalski", "Fernández", "Lefèvre", "Björk"]
DOMAINS = ["example.org", "example.com", "mail.example.net", "corp.example", "lists.example.org"]
LISTS = ["news@lists.example.org", "offers@shop.example.com", "digest@community.example.net"]


class Writer:
    def __init__(self, seed):
        self.rng = random.Random(seed)

    def words(self, vocabulary, n):
        return [self.rng.choice(vocabulary) for _ in range(n)]

    def language(self):
        r = self.rng.random()
        if r < 0.55:
            return LATIN, "en"
        if r < 0.72:
            return SPANISH + LATIN, "es"
        if r < 0.84:
            return GERMAN + LATIN, "de"
        if r < 0.94:
            return FRENCH, "fr"
        if r < 0.97:
            return GREEK + LATIN, "el"
        return JAPANESE, "ja"

    def paragraphs(self, vocabulary, size):
        """Prose of about `size` bytes (UTF-8), lines under 76 characters."""
        out, n = [], 0
        while n < size:
            sentence = " ".join(self.words(vocabulary, self.rng.randint(6, 18)))
            sentence = sentence[0].upper() + sentence[1:] + self.rng.choice([".", ".", ".", "?", "!"])
            para = [sentence]
            for _ in range(self.rng.randint(1, 4)):
                s = " ".join(self.words(vocabulary, self.rng.randint(6, 18)))
                para.append(s[0].upper() + s[1:] + ".")
            text = " ".join(para)
            lines, line = [], ""
            for w in text.split(" "):
                if len(line) + len(w) + 1 > 72 and line:
                    lines.append(line)
                    line = w
                else:
                    line = (line + " " + w) if line else w
            lines.append(line)
            block = "\n".join(lines)
            out.append(block)
            n += len(block.encode()) + 2
        return "\n\n".join(out)

    def person(self):
        first = self.rng.choice(FIRST_NAMES)
        last = self.rng.choice(LAST_NAMES)
        local = (first.split()[0] + "." + last).lower().encode("ascii", "ignore").decode().replace("'", "")
        return f"{first} {last}", f"{local or 'user'}@{self.rng.choice(DOMAINS)}"

    def encoded_word(self, text):
        """RFC 2047 form of a header text: as is when ASCII, else B or Q words."""
        try:
            text.encode("ascii")
            return text
        except UnicodeEncodeError:
            pass
        if self.rng.random() < 0.5:
            raw = text.encode("utf-8")
            words, chunk = [], b""
            for ch in text:
                b = ch.encode("utf-8")
                if len(chunk) + len(b) > 45:
                    words.append(chunk)
                    chunk = b""
                chunk += b
            words.append(chunk)
            del raw
            return "\r\n ".join("=?UTF-8?B?" + base64.b64encode(w).decode() + "?=" for w in words)
        charset = "UTF-8"
        try:
            data = text.encode("iso-8859-1")
            charset = "ISO-8859-1"
        except UnicodeEncodeError:
            data = text.encode("utf-8")
        q = "".join(chr(c) if (48 <= c <= 57 or 65 <= c <= 90 or 97 <= c <= 122) else
                    ("_" if c == 32 else f"={c:02X}") for c in data)
        parts = [q[i:i + 60] for i in range(0, len(q), 60)]
        # Do not cut inside an =XX escape.
        fixed, carry = [], ""
        for p in parts:
            p = carry + p
            carry = ""
            cut = p.rfind("=")
            if cut >= len(p) - 2 and cut >= 0:
                carry, p = p[cut:], p[:cut]
            fixed.append(p)
        if carry:
            fixed.append(carry)
        return "\r\n ".join(f"=?{charset}?Q?{p}?=" for p in fixed if p)

    def address(self, name, addr):
        try:
            name.encode("ascii")
            shown = f'"{name}"' if "'" in name or "," in name else name
        except UnicodeEncodeError:
            shown = self.encoded_word(name)
        return f"{shown} <{addr}>"

    def b64_lines(self, data):
        enc = base64.b64encode(data)
        return b"\r\n".join(enc[i:i + 76] for i in range(0, len(enc), 76)) + b"\r\n"

    def qp(self, text, charset="utf-8"):
        data = quopri.encodestring(text.replace("\n", "\r\n").encode(charset))
        return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n") + b"\r\n"

    def headers(self, i, sender, to, subject, listed):
        rng = self.rng
        name, addr = sender
        domain = addr.split("@")[1]
        day = 1 + i % 28
        hour, minute, second = rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 59)
        stamp = f"{['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'][i % 7]}, {day} " \
                f"{['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'][i % 12]} " \
                f"{2018 + i % 7} {hour:02d}:{minute:02d}:{second:02d} {rng.choice(['+0000', '+0100', '-0500', '+0200', '+0900'])}"
        lines = [f"Return-Path: <{addr}>", f"Delivered-To: {to[0][1]}"]
        for hop in range(rng.randint(2, 4)):
            ip = f"192.0.2.{rng.randint(1, 254)}"
            qid = "".join(rng.choice("0123456789ABCDEF") for _ in range(12))
            lines.append(f"Received: from mx{hop}.{domain} (mx{hop}.{domain} [{ip}])\r\n"
                         f"\tby mail.example.net (Postfix) with ESMTPS id {qid}\r\n"
                         f"\tfor <{to[0][1]}>; {stamp}")
        if rng.random() < 0.7:
            sig = base64.b64encode(rng.randbytes(128)).decode()
            bh = base64.b64encode(rng.randbytes(32)).decode()
            lines.append(f"DKIM-Signature: v=1; a=rsa-sha256; c=relaxed/relaxed; d={domain};\r\n"
                         f"\ts=selector1; t={1500000000 + i}; h=from:to:subject:date:message-id:mime-version;\r\n"
                         f"\tbh={bh};\r\n\tb={sig[:70]}\r\n\t {sig[70:140]}\r\n\t {sig[140:]}")
            lines.append(f"Authentication-Results: mail.example.net;\r\n\tdkim=pass header.d={domain};\r\n"
                         f"\tspf=pass smtp.mailfrom={addr}; dmarc=pass header.from={domain}")
        lines.append(f"From: {self.address(name, addr)}")
        lines.append("To: " + ",\r\n\t".join(self.address(n, a) for n, a in to))
        if rng.random() < 0.25:
            cc = [self.person() for _ in range(rng.randint(1, 3))]
            lines.append("Cc: " + ",\r\n\t".join(self.address(n, a) for n, a in cc))
        lines.append(f"Subject: {self.encoded_word(subject)}")
        lines.append(f"Date: {stamp}")
        lines.append(f"Message-ID: <{i}.{rng.randint(10**8, 10**9)}@{domain}>")
        if rng.random() < 0.3:
            ref = f"<{max(0, i - rng.randint(1, 50))}.{rng.randint(10**8, 10**9)}@{domain}>"
            lines.append(f"In-Reply-To: {ref}")
            lines.append(f"References: {ref}")
        if listed:
            lines.append(f"List-Id: <{listed.split('@')[0]}.{domain}>")
            lines.append(f"List-Unsubscribe: <https://{domain}/unsubscribe?u={rng.randint(10**6, 10**7)}>,\r\n"
                         f"\t<mailto:{listed}?subject=unsubscribe>")
            lines.append("Precedence: bulk")
        lines.append(f"X-Mailer: {rng.choice(['Mail 16.0', 'Thunderbird 115.3', 'Outlook 16.0', 'Roundcube 1.6'])}")
        lines.append("MIME-Version: 1.0")
        return "\r\n".join(lines).encode("utf-8") + b"\r\n"

    def text_part(self, body):
        """A text/plain part in one of the usual transfer encodings."""
        r = self.rng.random()
        try:
            body.encode("ascii")
            ascii_only = True
        except UnicodeEncodeError:
            ascii_only = False
        if ascii_only and r < 0.6:
            return (b"Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit\r\n\r\n" +
                    body.replace("\n", "\r\n").encode() + b"\r\n")
        if r < 0.35:
            return (b"Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
                    body.replace("\n", "\r\n").encode() + b"\r\n")
        if r < 0.55:
            try:
                body.encode("iso-8859-1")
                return (b"Content-Type: text/plain; charset=ISO-8859-1; format=flowed\r\n"
                        b"Content-Transfer-Encoding: quoted-printable\r\n\r\n" + self.qp(body, "iso-8859-1"))
            except UnicodeEncodeError:
                pass
        if r < 0.85:
            return (b"Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
                    self.qp(body))
        return (b"Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                self.b64_lines(body.replace("\n", "\r\n").encode()))

    def html_of(self, body, newsletter):
        paras = "".join(f"<p style=\"margin:0 0 12px 0;font-family:Arial,sans-serif;font-size:14px\">"
                        f"{p.replace(chr(10), ' ')}</p>\n" for p in body.split("\n\n"))
        if not newsletter:
            return ("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head>\n"
                    f"<body><div dir=\"ltr\">{paras}</div>\n<div class=\"signature\">--<br>Sent from my office</div>"
                    "</body></html>\n")
        rows = "".join(f"<tr><td class=\"item\"><a href=\"https://shop.example.com/p/{self.rng.randint(1000, 9999)}"
                       f"?utm_source=newsletter\">{' '.join(self.words(LATIN, 4))}</a></td>"
                       f"<td class=\"price\">{self.rng.randint(5, 500)},{self.rng.randint(10, 99)} €</td></tr>\n"
                       for _ in range(self.rng.randint(3, 8)))
        return ("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Newsletter</title>\n"
                "<style type=\"text/css\">body{margin:0;padding:0}.item{padding:8px;color:#333}"
                ".price{font-weight:bold;text-align:right}@media (max-width:600px){.wrap{width:100%!important}}"
                "</style></head>\n<body><table class=\"wrap\" width=\"600\" cellpadding=\"0\" cellspacing=\"0\" "
                "align=\"center\"><tr><td><img src=\"https://shop.example.com/logo.png\" alt=\"Logo\" width=\"120\">"
                f"</td></tr>\n<tr><td>{paras}</td></tr>\n{rows}<tr><td style=\"font-size:11px;color:#999\">"
                "You receive this mail because you subscribed. <a href=\"https://shop.example.com/unsubscribe\">"
                "Unsubscribe</a></td></tr></table></body></html>\n")

    def html_part(self, html):
        if self.rng.random() < 0.75:
            return (b"Content-Type: text/html; charset=UTF-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
                    self.qp(html))
        return (b"Content-Type: text/html; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                self.b64_lines(html.replace("\n", "\r\n").encode()))

    def boundary(self, tag):
        return f"----=_Part_{tag}_{self.rng.randint(10**9, 10**10)}.{self.rng.randint(10**12, 10**13)}"

    def multipart(self, subtype, parts, tag):
        b = self.boundary(tag)
        out = f"Content-Type: multipart/{subtype};\r\n\tboundary=\"{b}\"\r\n\r\n".encode()
        out += b"This is a multi-part message in MIME format.\r\n"
        for p in parts:
            out += f"\r\n--{b}\r\n".encode() + p
        return out + f"\r\n--{b}--\r\n".encode()

    def file_name(self, name):
        """The name an attachment is sent under (a hook for other corpora)."""
        return name

    def attachment_headers(self, ctype, name):
        """Content-Type with the name, and Content-Disposition: a plain
        filename when ASCII, else RFC 2231's filename*."""
        try:
            name.encode("ascii")
            disposition = f"attachment; filename=\"{name}\""
        except UnicodeEncodeError:
            disposition = "attachment;\r\n\tfilename*=utf-8''" + "".join(
                chr(c) if chr(c).isalnum() and c < 128 or chr(c) in "._-" else f"%{c:02X}" for c in name.encode())
        return f"Content-Type: {ctype}; name=\"{name}\"\r\nContent-Disposition: {disposition}\r\n"

    def attachment(self, size):
        rng = self.rng
        kind = rng.choice(["ics", "png", "pdf", "txt", "jpg", "docx"])
        if kind == "ics":
            body = ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Example//Calendar//EN\r\nMETHOD:REQUEST\r\n"
                    f"BEGIN:VEVENT\r\nUID:{rng.randint(10**8, 10**9)}@example.org\r\nDTSTART:20240105T100000Z\r\n"
                    "DTEND:20240105T110000Z\r\nSUMMARY:Reunión de equipo\r\nLOCATION:Sala 2\r\nEND:VEVENT\r\n"
                    "END:VCALENDAR\r\n").encode()
            return (self.attachment_headers("text/calendar; charset=UTF-8; method=REQUEST",
                                            self.file_name("invite.ics")).encode() +
                    b"Content-Transfer-Encoding: base64\r\n\r\n" + self.b64_lines(body))
        if kind == "txt":
            name = self.file_name("notes.txt")
            body = self.paragraphs(LATIN, size)
            return (self.attachment_headers("text/plain; charset=UTF-8", name).encode() +
                    b"Content-Transfer-Encoding: quoted-printable\r\n\r\n" + self.qp(body))
        ctype, name = {"png": ("image/png", "chart.png"), "pdf": ("application/pdf", "factura_2024.pdf"),
                       "jpg": ("image/jpeg", "foto_año_nuevo.jpg"),
                       "docx": ("application/vnd.openxmlformats-officedocument.wordprocessingml.document",
                                "Übersicht.docx")}[kind]
        return (self.attachment_headers(ctype, self.file_name(name)) +
                "Content-Transfer-Encoding: base64\r\n\r\n").encode() + self.b64_lines(rng.randbytes(size))

    def message(self, i):
        rng = self.rng
        vocabulary, _ = self.language()
        sender = self.person()
        to = [self.person() for _ in range(1 if rng.random() < 0.8 else rng.randint(2, 4))]
        subject = " ".join(self.words(vocabulary, rng.randint(3, 9)))
        subject = subject[0].upper() + subject[1:]
        kind = rng.random()
        listed = None
        if kind < 0.003:
            # A large one: a photo or a document of 100-400 KB.
            body = self.paragraphs(vocabulary, rng.randint(200, 800))
            payload = self.multipart("mixed", [self.text_part(body), self.attachment(rng.randint(75_000, 300_000))], "L")
        elif kind < 0.36:
            body = self.paragraphs(vocabulary, rng.randint(300, 2_600))
            if rng.random() < 0.3:
                subject = "Re: " + subject
                quoted = self.paragraphs(vocabulary, rng.randint(200, 1_500))
                body += "\n\nOn " + str(2018 + i % 7) + " someone wrote:\n" + "\n".join(
                    "> " + line for line in quoted.split("\n"))
            payload = self.text_part(body)
        elif kind < 0.70:
            body = self.paragraphs(vocabulary, rng.randint(250, 1_900))
            html = self.html_of(body, newsletter=rng.random() < 0.3)
            payload = self.multipart("alternative", [self.text_part(body), self.html_part(html)], "A")
        elif kind < 0.84:
            listed = rng.choice(LISTS)
            body = self.paragraphs(vocabulary, rng.randint(300, 2_100))
            html = self.html_of(body, newsletter=True)
            payload = self.html_part(html)
        else:
            body = self.paragraphs(vocabulary, rng.randint(200, 1_200))
            first = self.text_part(body)
            if rng.random() < 0.35:
                first = self.multipart("alternative", [first, self.html_part(self.html_of(body, False))], "A")
            parts = [first] + [self.attachment(rng.randint(300, 3_000)) for _ in range(rng.randint(1, 2))]
            payload = self.multipart("mixed", parts, "M")
        return self.headers(i, sender, to, subject, listed) + payload


# The folders of a benchmark mailbox and their shares of its messages, in
# percent: four folders of different sizes, as a person's mailbox has, so a
# backup of it crosses folder boundaries.
FOLDERS = (("bench", 45), ("bench-lists", 30), ("bench-sent", 15), ("bench-old", 10))


def folder_split(count):
    """(name, first, count) of each folder for a mailbox of COUNT messages;
    the first folder takes what the rounding leaves."""
    counts = [count * share // 100 for _, share in FOLDERS]
    counts[0] += count - sum(counts)
    split, first = [], 0
    for (name, _), n in zip(FOLDERS, counts):
        split.append((name, first, n))
        first += n
    return split


def write_corpus(writer_for, tag):
    """Writes message FIRST + k, for k below COUNT, into FOLDER (the command
    line's three arguments), each made by writer_for(number).message(number)."""
    folder, first, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    total = 0
    for i in range(first, first + count):
        msg = writer_for(i).message(i)
        # Named the way Dovecot names the files it stores, sizes included
        # (CRLF line ends, so the two sizes are equal): without them the
        # server reads every file again to learn its size.
        path = os.path.join(folder, f"{1600000000 + i}.M{i}P1.{tag},S={len(msg)},W={len(msg)}:2,S")
        with open(path, "wb") as f:
            f.write(msg)
        t = 1600000000 + i * 60
        os.utime(path, (t, t))
        total += len(msg)
    print(f"generated {count} messages, {total} bytes ({total / max(count, 1) / 1024:.1f} KiB on average)",
          file=sys.stderr)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--folders":
        for name, first, n in folder_split(int(sys.argv[2])):
            print(name, first, n)
        return
    write_corpus(lambda i: Writer(i * 7919 + 17), "small")


if __name__ == "__main__":
    main()
