// A generated mailbox for the search page's tests: `count` messages, one an
// hour back from the start of the current year's January 2, from a few
// senders, with words the queries find in different shares of them. Every
// fifth message is HTML with an inline image (cid) and a remote image that
// must never load; every seventh carries a PDF and an image attachment; one
// in eleven has no subject. Plain values; any thread.
#pragma once

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace tolm::test {

struct SearchMail {
    // The mbox text, and each message's own text as it stands in it.
    std::string mbox;
    std::vector<std::string> messages;

    // The bytes of the PDF attachment (decoded).
    static std::string pdfBytes() { return "%PDF-1.4\n%\xC7\xEC\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n"; }

    static std::string base64(const std::string &bytes)
    {
        static const char *table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        std::size_t i = 0;
        for (; i + 2 < bytes.size(); i += 3) {
            const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                               (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
            out += {table[(n >> 18) & 63], table[(n >> 12) & 63], table[(n >> 6) & 63], table[n & 63]};
        }
        if (i + 1 == bytes.size()) {
            const unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
            out += {table[(n >> 18) & 63], table[(n >> 12) & 63], '=', '='};
        } else if (i + 2 == bytes.size()) {
            const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
            out += {table[(n >> 18) & 63], table[(n >> 12) & 63], table[(n >> 6) & 63], '='};
        }
        return out;
    }

    // A 1x1 PNG.
    static std::string pngBytes()
    {
        static const char data[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\rIDATx\x9c"
                                   "c\xf8\xcf\xc0\xf0\x1f\0\x05\0\x01\xff\x89\x99=\x1d\0\0\0\0IEND\xae\x42\x60\x82";
        return std::string(data, sizeof data - 1);
    }

    // `remote` is the origin of the images that must not load
    // ("http://127.0.0.1:<port>").
    static SearchMail make(int count, const std::string &remote = "http://127.0.0.1:9")
    {
        using namespace std::chrono;
        SearchMail mail;
        const auto now = system_clock::now();
        const year thisYear = year_month_day(floor<days>(now)).year();
        const sys_seconds start = sys_days(thisYear / January / 2) + 12h;
        const char *senders[] = {"Ana Lopez <ana@example.org>", "\"Bob Stone\" <bob@example.org>",
                                 "carol@example.org", "Dan <dan@example.net>"};
        for (int i = 0; i < count; ++i) {
            const sys_seconds when = start - hours(i);
            const std::time_t seconds = system_clock::to_time_t(when);
            std::tm parts{};
            gmtime_r(&seconds, &parts);
            char envelope[64];
            std::strftime(envelope, sizeof envelope, "%a %b %e %H:%M:%S %Y", &parts);
            char header[64];
            std::strftime(header, sizeof header, "%a, %d %b %Y %H:%M:%S +0000", &parts);
            const std::string sender = senders[i % 4];
            std::string subject = i % 4 == 0 ? "invoice" : "notes";
            if (i % 5 == 0)
                subject += " meeting";
            subject += " number " + std::to_string(i);
            const std::string words = i % 3 == 0 ? "the quarterly report is ready" : "nothing much to say";
            std::string message = "From: " + sender + "\nTo: me@example.net\n";
            if (i % 11 != 3)
                message += "Subject: " + subject + "\n";
            message += std::string("Date: ") + header + "\nMessage-ID: <m" + std::to_string(i) +
                       "@example.org>\nMIME-Version: 1.0\n";
            const std::string html =
                "<html><body><h1>Hello " + std::to_string(i) + "</h1><p>" + words +
                " findme findme findme</p><p><img src=\"cid:logo" + std::to_string(i) +
                "@example.org\" width=\"16\" height=\"16\"><img src=\"" + remote +
                "/remote.png\"></p><p><a href=\"https://example.com/page?x=1\">a link</a></p>"
                "<div style=\"background:url(" + remote + "/bg.png)\">styled</div></body></html>";
            if (i % 7 == 0) {
                message += "Content-Type: multipart/mixed; boundary=\"mixed\"\n\n--mixed\nContent-Type: text/plain\n\n" +
                           words + "\n--mixed\nContent-Type: application/pdf; name=\"Report.PDF\"\n"
                           "Content-Disposition: attachment; filename=\"Report.PDF\"\nContent-Transfer-Encoding: base64\n\n" +
                           base64(pdfBytes()) + "\n--mixed\nContent-Type: image/png; name=\"photo.png\"\n"
                           "Content-Disposition: attachment; filename=\"photo.png\"\nContent-Transfer-Encoding: base64\n\n" +
                           base64(pngBytes()) + "\n--mixed--\n";
            } else if (i % 5 == 0) {
                message += "Content-Type: multipart/related; boundary=\"rel\"\n\n--rel\n"
                           "Content-Type: multipart/alternative; boundary=\"alt\"\n\n--alt\n"
                           "Content-Type: text/plain; charset=utf-8\n\nplain version " + std::to_string(i) + " " + words +
                           "\n--alt\nContent-Type: text/html; charset=utf-8\n\n" + html + "\n--alt--\n--rel\n"
                           "Content-Type: image/png\nContent-ID: <logo" + std::to_string(i) +
                           "@example.org>\nContent-Transfer-Encoding: base64\n\n" + base64(pngBytes()) + "\n--rel--\n";
            } else {
                message += "Content-Type: text/plain\n\n" + words + "\n";
            }
            mail.mbox += std::string("From sender@example.org ") + envelope + "\n" + message + "\n";
            mail.messages.push_back(message);
        }
        return mail;
    }
};

} // namespace tolm::test
