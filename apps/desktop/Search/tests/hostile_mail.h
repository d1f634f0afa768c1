// The messages that tried to break the preview, as a mailbox for the
// engine to import: a 10,000-character subject with 500 attachments and a
// right-to-left override in the sender's name and in an attachment's name; a
// display name starting with "<"; NUL bytes in the subject and the sender;
// HTML that tries every way around the sanitizer and links written with
// character references; nearly 4 MiB of HTML with a run of blanks after
// href=; a 1.5 MiB HTML newsletter without a text part; an ordinary HTML
// message with a text body; and a long Hebrew
// sender with Hebrew and Arabic names on the Cc line; a subject that
// overrides its own direction, with attachments named only by format
// characters; an HTML message whose inline image is larger than the
// preview takes; a sender and recipients whose encoded names override their
// own direction ("<RLO>moc.knab" reading "bank.com", "<RLO>troppuS" reading
// "Support"). Each is found by one word of its subject ("zlongsubject",
// "zquotedname", "zsubjectnul", "zbypass", "zbigblanks", "zbigpage", "zrefused",
// "zrighttoleft", "zformatonly", "zbigimage", "zreversednames"). Plain values;
// any thread.
#pragma once

#include "search_mail.h"

#include <string>

namespace tolm::test {

struct HostileMail {
    static constexpr int count = 11;

    // The origin of everything that must never load ("http://127.0.0.1:<port>").
    static std::string make(const std::string &remote)
    {
        using namespace std::string_literals;
        std::string mbox;
        int n = 0;
        const auto add = [&](const std::string &message) {
            char second[8];
            std::snprintf(second, sizeof second, "%02d", n);
            mbox += "From sender@example.org Mon Jan  5 10:00:"s + second + " 2026\n";
            mbox += "Date: Mon, 5 Jan 2026 10:00:"s + second + " +0000\nMessage-ID: <hostile" +
                    std::to_string(n) + "@example.org>\nMIME-Version: 1.0\n" + message + "\n";
            ++n;
        };

        // A subject of 10,000 characters, folded as mail folds it.
        std::string subject = "zlongsubject";
        while (subject.size() < 10000)
            subject += "\n a very long subject line that keeps going";
        std::string mixed = "From: \"Evil\xE2\x80\xAE\" <bob@example.org>\nTo: me@example.net\nSubject: " + subject +
                            "\nContent-Type: multipart/mixed; boundary=\"b\"\n\n--b\nContent-Type: text/plain\n\n"
                            "Five hundred attachments.\n";
        mixed += "--b\nContent-Type: application/octet-stream\n"
                 "Content-Disposition: attachment; filename*=utf-8''report%E2%80%AEfdp.exe\n"
                 "Content-Transfer-Encoding: base64\n\nTVo=\n";
        for (int i = 1; i < 500; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "file-%03d.txt", i);
            mixed += "--b\nContent-Type: text/plain; name=\""s + name + "\"\nContent-Disposition: attachment; filename=\"" +
                     name + "\"\n\nattachment " + std::to_string(i) + "\n";
        }
        mixed += "--b--\n";
        add(mixed);

        add("From: \"<boss@bank.example>\" <mallory@evil.example>\nTo: me@example.net\nSubject: zquotedname\n"
            "Content-Type: text/plain\n\nWho sent this?\n");

        add("From: An\0n <ann@example.org>\nTo: me@example.net\nSubject: Hel\0lo zsubjectnul\n"
            "Content-Type: text/plain\n\nNUL bytes in the header.\n"s);

        const std::string bypass =
            "<p id=\"marker\">bypass</p>"
            "<li<li<li<li<meta>nk>nk>nk>nk rel=preconnect href=\"" + remote + "/preconnect\">"
            "<me<me<me<me<meta>ta>ta>ta>ta http-equiv=refresh content=\"0;url=" + remote + "/refresh\">"
            "<ba<ba<ba<ba<meta>se>se>se>se href=\"" + remote + "/base/\">"
            "<if<if<if<if<meta>rame>rame>rame>rame src=\"" + remote + "/iframe\">"
            "<scr<scr<scr<scr<meta>ipt>ipt>ipt>ipt>new Image().src='" + remote + "/script'</script>"
            "<img src=\"" + remote + "/img.png\" onerror=\"this.src='" + remote + "/onerror'\">"
            "<a id=\"amp\" href=\"https://example.com/news?a=1&amp;b=2\">newsletter link</a> "
            "<a id=\"ref\" href=\"&#104;ttps://example.com/ref\">referenced link</a>";
        add("From: Mallory <mallory@evil.example>\nTo: me@example.net\nSubject: zbypass\n"
            "Content-Type: text/html; charset=utf-8\n\n" + bypass + "\n");

        // Blanks after href=, in lines, up to just under the engine's limit
        // for a previewed body.
        std::string big = "<p>zbigblanks</p><a href=";
        const std::string line(1023, ' ');
        while (big.size() < 4 * 1024 * 1024 - 4096)
            big += line + "\n";
        big += "https://example.com/far>far link</a>";
        add("From: Big <big@example.org>\nTo: me@example.net\nSubject: zbigblanks\n"
            "Content-Type: text/html; charset=utf-8\n\n" + big + "\n");

        // An HTML newsletter without a text part whose page is past what is
        // shown as a page while a screen reader reads the window.
        std::string newsletter = "<p>zbigpage opens</p>";
        for (int line = 0; newsletter.size() < 3 * 1024 * 1024 / 2; ++line)
            newsletter += "<table><tr><td><p>News item " + std::to_string(line) +
                          " with <b>bold</b> words</p></td></tr></table>\n";
        newsletter += "<p>zbigpage ends</p>";
        add("From: News <news@example.org>\nTo: me@example.net\nSubject: zbigpage\n"
            "Content-Type: text/html; charset=utf-8\n\n" + newsletter + "\n");

        add("From: Plain <plain@example.org>\nTo: me@example.net\nSubject: zrefused\n"
            "Content-Type: multipart/alternative; boundary=\"a\"\n\n--a\nContent-Type: text/plain\n\n"
            "the text body of zrefused\n--a\nContent-Type: text/html\n\n<p>formatted zrefused</p>\n--a--\n");

        // "דניאל כהן-לוי מהמשרד הראשי בירושלים ומחלקת הכספים והחשבונות",
        // "נועה ברק" and "فاطمة الزهراء", under a subject that starts with
        // "דוח רבעוני", as mail encodes them.
        add("From: =?UTF-8?B?15PXoNeZ15DXnCDXm9eU158t15zXldeZINee15TXntep16jXkyDXlNeo15DXqdeZINeR15nXqNeV16nXnNeZ150g15XXnteX"
            "15zXp9eqINeU15vXodek15nXnSDXldeU15fXqdeR15XXoNeV16o=?= "
            "<dan@example.org>\nTo: me@example.net\n"
            "Cc: =?UTF-8?B?16DXldei15Qg15HXqNen?= <noa@example.org>, "
            "=?UTF-8?B?2YHYp9i32YXYqSDYp9mE2LLZh9ix2KfYoQ==?= <fatima@example.org>, an.nguyen@example.org\n"
            "Subject: =?UTF-8?B?15PXldeXINeo15HXoteV16DXmQ==?= zrighttoleft\nContent-Type: text/plain\n\n"
            "Names of either direction.\n");

        // "invoice <RLO>gnp.exe and <LRO>more<PDF><RLM>" (which reads
        // "invoice ...dna exe.png"), and attachments named "<RLO>" and three
        // ZERO WIDTH SPACEs.
        add("From: Billing <billing@example.org>\nTo: me@example.net\n"
            "Subject: =?UTF-8?B?aW52b2ljZSDigK5nbnAuZXhlIGFuZCDigK1tb3Jl4oCs4oCP?= zformatonly\n"
            "Content-Type: multipart/mixed; boundary=\"f\"\n\n--f\nContent-Type: text/plain\n\nSee attached.\n"
            "--f\nContent-Type: application/pdf\nContent-Disposition: attachment; filename*=utf-8''%E2%80%AE\n"
            "Content-Transfer-Encoding: base64\n\nJVBERi0xLjQK\n"
            "--f\nContent-Type: image/png\n"
            "Content-Disposition: attachment; filename*=utf-8''%E2%80%8B%E2%80%8B%E2%80%8B\n"
            "Content-Transfer-Encoding: base64\n\niVBORw0KGgo=\n--f--\n");

        // An inline image of 9 MiB, beyond what the preview carries.
        std::string image;
        const std::string imageLine(76, 'A'); // 57 bytes a line
        while (image.size() / 77 * 57 < 9 * 1024 * 1024)
            image += imageLine + "\n";
        add("From: Photos <photos@example.org>\nTo: me@example.net\nSubject: zbigimage\n"
            "Content-Type: multipart/related; boundary=\"r\"\n\n--r\nContent-Type: text/html; charset=utf-8\n\n"
            "<p>The view from the top:</p><img src=\"cid:summit@example.org\" alt=\"summit\">\n"
            "--r\nContent-Type: image/png\nContent-ID: <summit@example.org>\nContent-Disposition: inline\n"
            "Content-Transfer-Encoding: base64\n\n" + image + "--r--\n");

        add("From: =?utf-8?b?4oCubW9jLmtuYWI=?= <x@evil.example>\n"
            "To: =?utf-8?b?4oCudHJvcHB1Uw==?= <help@evil.example>\n"
            "Cc: =?utf-8?b?4oCudHJvcHB1Uw==?= <desk@evil.example>\nSubject: zreversednames\n"
            "Content-Type: text/plain\n\nWho is this from?\n");
        return mbox;
    }
};

} // namespace tolm::test
