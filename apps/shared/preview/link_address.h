// A link from a message as the question before opening it shows it: where it
// really goes, in a form that cannot be read as another address.
//
// - The host (of a mailto link, the domain after its last "@") is shown in
//   its Unicode form only when every label of it passes the spoof checks of
//   Unicode's security mechanisms (ICU's uspoof: one script or an accepted
//   mix such as Latin with Han and Kana, characters of the recommended set,
//   no invisible marks, no digits of several systems) and no label could be
//   read as an ASCII one (its confusable skeleton is ASCII although it is
//   not: "аррӏе" in Cyrillic letters) or as a Latin one with stand-ins (Latin
//   letters with a Han or Kana character that passes for a Latin letter,
//   digit or punctuation, "paypa丨", "secureーbank"; Latin letters but for one
//   or a few Han or Kana characters, "アpple"). Otherwise it is shown in its
//   ASCII (punycode) form, "xn--80ak6aa92e.com".
// - In the whole address every character that is invisible or moves others
//   (controls, format characters such as the bidirectional overrides and
//   isolates, separators, private-use and unassigned code points) is
//   written as the percent escapes of its UTF-8 bytes, so "/<RLO>moc.knab"
//   cannot read as "bank.com" backwards. User information before an "@"
//   stays in sight, decoded but for the characters that could end it or
//   pass for one that does ("/", "\", "?", "#", "@", ":" and their
//   full-width and look-alike forms), so that "bank.example.com%2F@10.0.0.1"
//   cannot read as "bank.example.com/@10.0.0.1".
// - A mailto link names everyone it writes to, in its path and its header
//   fields alike, apart from its address: a long body cannot push a "bcc"
//   out of sight.
//
// Pure functions; any thread.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

class QUrl;

namespace tolm {

struct LinkAddress {
    // The host as shown (empty when the link has none).
    QString host;
    // The whole address with that host.
    QString address;
    // Of a mailto link, its recipients as shown (each domain as the host
    // is): the addresses of its path and "to" fields, of its "cc" fields and
    // of its "bcc" fields.
    QStringList to;
    QStringList cc;
    QStringList bcc;
};

LinkAddress linkAddress(const QUrl &url);

// The host as it is safe to show: its Unicode form when every label passes
// the checks above, else its ASCII form. Either form may be given.
QString shownHost(const QString &host);

} // namespace tolm
