// Showing a link's address as it really goes: the host checked for spoofing,
// invisible characters written as escapes.
#include "preview/link_address.h"

#include "preview/url_text.h"

#include <QByteArray>
#include <QChar>
#include <QStringList>
#include <QUrl>

#include <unicode/uset.h>
#include <unicode/uspoof.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace tolm {

namespace {

struct SpoofCheckerDeleter {
    void operator()(USpoofChecker *checker) const { uspoof_close(checker); }
};
using SpoofChecker = std::unique_ptr<USpoofChecker, SpoofCheckerDeleter>;

// One checker, made once; checking with it is thread-safe (ICU's uspoof
// allows concurrent checks on a checker that is not changed any more).
const USpoofChecker *spoofChecker()
{
    static const SpoofChecker checker = [] {
        UErrorCode status = U_ZERO_ERROR;
        SpoofChecker made(uspoof_open(&status));
        uspoof_setChecks(made.get(),
                         USPOOF_RESTRICTION_LEVEL | USPOOF_INVISIBLE | USPOOF_CHAR_LIMIT | USPOOF_MIXED_NUMBERS |
                             USPOOF_HIDDEN_OVERLAY,
                         &status);
        uspoof_setRestrictionLevel(made.get(), USPOOF_HIGHLY_RESTRICTIVE);
        // The characters identifiers may hold: the recommended set and the
        // inclusions (the hyphen of a host label among them).
        USet *allowed = uset_cloneAsThawed(uspoof_getRecommendedSet(&status));
        uset_addAll(allowed, uspoof_getInclusionSet(&status));
        uspoof_setAllowedChars(made.get(), allowed, &status);
        uset_close(allowed);
        if (U_FAILURE(status))
            made.reset();
        return made;
    }();
    return checker.get();
}

bool isAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// Han and Kana characters that pass for a Latin letter, a digit or
// punctuation beside Latin letters: "一" and "ー" for a hyphen, "丨" for "l",
// "〇" for "o", "・" for a dot, "ノ" and "丿" for a slash.
bool passesForLatin(char32_t c)
{
    switch (c) {
    case 0x3007: // 〇
    case 0x3078: // へ
    case 0x30BD: // ソ
    case 0x30CE: // ノ
    case 0x30D8: // ヘ
    case 0x30F3: // ン
    case 0x30FB: // ・
    case 0x30FC: // ー
    case 0x4E00: // 一
    case 0x4E28: // 丨
    case 0x4E36: // 丶
    case 0x4E3F: // 丿
        return true;
    default:
        return false;
    }
}

bool isJapaneseOrChinese(QChar::Script script)
{
    return script == QChar::Script_Han || script == QChar::Script_Hiragana || script == QChar::Script_Katakana;
}

// ICU accepts Latin mixed with Han and Kana, as Japanese hosts write them, and
// characters such as "丨" have no skeleton of Latin look. A label is read as
// Latin with stand-ins when its Latin letters (or digits) hold a character
// that passes for a Latin one, or when its letters are Latin but for one or
// a few Han or Kana characters ("アpple"); a label of nothing but such
// characters reads as ASCII too. A label written in Han and Kana ("ヤフー",
// "日本語", "一番") is what it says; so is the prolonged sound mark after a Kana.
bool latinWithStandIns(QStringView label)
{
    int latin = 0;
    int digits = 0;
    int japaneseOrChinese = 0;
    bool standIn = false;
    QChar::Script before = QChar::Script_Unknown;
    for (qsizetype i = 0; i < label.size(); ++i) {
        char32_t c = label[i].unicode();
        if (label[i].isHighSurrogate() && i + 1 < label.size() && label[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(label[i], label[i + 1]);
            ++i;
        }
        const QChar::Script script = QChar::script(c);
        if (script == QChar::Script_Latin && QChar::isLetter(c))
            ++latin;
        else if (c >= u'0' && c <= u'9')
            ++digits;
        const bool soundMarkAfterKana =
            c == 0x30FC && (before == QChar::Script_Katakana || before == QChar::Script_Hiragana);
        if (passesForLatin(c) && !soundMarkAfterKana)
            standIn = true;
        else if (isJapaneseOrChinese(script) && QChar::isLetter(c))
            ++japaneseOrChinese;
        before = script;
    }
    // Stand-ins beside Latin letters or digits, or with no other Han or Kana
    // letter ("丨〇〇" for "100").
    if (standIn && (latin + digits > 0 || japaneseOrChinese == 0))
        return true;
    constexpr int few = 3;
    return latin > 0 && japaneseOrChinese > 0 && japaneseOrChinese <= few && japaneseOrChinese < latin;
}

// Whether a label that is not all ASCII can be shown as it is.
bool readableLabel(const QString &label)
{
    if (latinWithStandIns(label))
        return false;
    const USpoofChecker *checker = spoofChecker();
    if (checker == nullptr)
        return false;
    const auto *characters = reinterpret_cast<const UChar *>(label.utf16());
    const auto length = static_cast<int32_t>(label.size());
    UErrorCode status = U_ZERO_ERROR;
    if (uspoof_check2(checker, characters, length, nullptr, &status) != 0 || U_FAILURE(status))
        return false;
    // Its skeleton (what it looks like) is ASCII: it passes for an ASCII
    // label of the same look.
    UChar skeleton[256];
    const int32_t skeletonLength = uspoof_getSkeleton(checker, 0, characters, length, skeleton, 256, &status);
    if (U_FAILURE(status))
        return false;
    return !std::all_of(skeleton, skeleton + skeletonLength, [](UChar c) { return c < 0x80; });
}

// Whether a character may stand in the shown address as itself.
bool visibleInAddress(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    default:
        return true;
    }
}

// Whether a character could end the user information or pass for a
// character that does: a slash, backslash, "?", "#", "@" or ":" in the user
// information would make it read as a host with a path
// ("bank.example.com/@127.0.0.1"), in their ASCII, full-width and small forms
// and in the forms that look like them.
bool separatorLike(char32_t c)
{
    switch (c) {
    case u'/':
    case u'\\':
    case u'?':
    case u'#':
    case u'@':
    case u':':
    case 0x0338: // combining long solidus overlay
    case 0x0589: // Armenian full stop
    case 0x05C3: // Hebrew sof pasuq
    case 0x1735: // Philippine single punctuation
    case 0x2044: // fraction slash
    case 0x2215: // division slash
    case 0x2216: // set minus
    case 0x2236: // ratio
    case 0x2571: // box drawings light diagonal upper right to lower left
    case 0x2572: // box drawings light diagonal upper left to lower right
    case 0x29F5: // reverse solidus operator
    case 0x29F8: // big solidus
    case 0x29F9: // big reverse solidus
    case 0x2E2E: // reversed question mark
    case 0x3033: // vertical kana repeat mark upper half
    case 0xA789: // modifier letter colon
    case 0xFE13: // presentation form for vertical colon
    case 0xFE16: // presentation form for vertical question mark
    case 0xFE55: // small colon
    case 0xFE56: // small question mark
    case 0xFE5F: // small number sign
    case 0xFE68: // small reverse solidus
    case 0xFE6B: // small commercial at
    case 0xFF03: // full-width number sign
    case 0xFF0F: // full-width solidus
    case 0xFF1A: // full-width colon
    case 0xFF1F: // full-width question mark
    case 0xFF20: // full-width commercial at
    case 0xFF3C: // full-width reverse solidus
        return true;
    default:
        return false;
    }
}

// The text with every character that is not visible as itself escaped, and
// with `alsoEscaped` characters escaped too.
QString visible(QStringView text, bool (*alsoEscaped)(char32_t) = nullptr)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        qsizetype length = 1;
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            length = 2;
        }
        const QStringView character = text.mid(i, length);
        // None of the characters escaped is a letter or a digit; a lone
        // surrogate, which has no UTF-8 form, is shown as U+FFFD's escapes.
        if (visibleInAddress(c) && (alsoEscaped == nullptr || !alsoEscaped(c)))
            out += character;
        else
            out += percentEncodedExceptLettersAndDigits(character).value_or(QStringLiteral("%EF%BF%BD"));
        i += length - 1;
    }
    return out;
}

// The user information as shown: decoded, but for the characters that would
// let it read as a host, a path or a port. Escapes that are not UTF-8 stay as
// written (ASCII, and none of them can end the user information).
QString shownUserInfo(const QUrl &url)
{
    const auto shown = [](const QString &encoded) {
        const std::optional<QString> decoded = percentDecoded(encoded);
        return decoded ? visible(*decoded, separatorLike) : encoded;
    };
    QString out = shown(url.userName(QUrl::FullyEncoded));
    if (url.userInfo(QUrl::FullyEncoded).contains(u':'))
        out += QStringLiteral("%3A") + shown(url.password(QUrl::FullyEncoded));
    return out;
}

// One mail address as shown: its domain as shownHost shows it, everything
// else with its invisible characters escaped. A display name and angle
// brackets around the address ("Bob <bob@example.com>") stay.
QString shownMailAddress(QStringView entry)
{
    const qsizetype at = entry.lastIndexOf(u'@');
    if (at < 0)
        return visible(entry);
    qsizetype end = entry.size();
    while (end > at + 1 && (entry[end - 1] == u'>' || entry[end - 1].isSpace()))
        --end;
    return visible(entry.left(at + 1)) + shownHost(entry.mid(at + 1, end - at - 1).toString()) +
           visible(entry.mid(end));
}

// The addresses of a list of them, as a mailto link writes it (commas
// between, escapes decoded).
void addRecipients(QStringList &to, QStringView encoded)
{
    const std::optional<QString> decoded = percentDecoded(encoded);
    const QString list = decoded.value_or(encoded.toString());
    for (const QStringView entry : QStringView(list).split(u',')) {
        const QStringView trimmed = entry.trimmed();
        if (!trimmed.isEmpty())
            to << shownMailAddress(trimmed);
    }
}

// Everyone a mailto link writes to: the addresses of its path and of its
// header fields "to", "cc" and "bcc" (named in any case, each field as often
// as the link gives it).
void readRecipients(const QUrl &url, LinkAddress &shown)
{
    addRecipients(shown.to, url.path(QUrl::FullyEncoded));
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QStringView field : QStringView(query).split(u'&')) {
        const qsizetype equals = field.indexOf(u'=');
        if (equals < 0)
            continue;
        const QString name = percentDecoded(field.left(equals)).value_or(QString()).toLower();
        const QStringView value = field.mid(equals + 1);
        if (name == u"to")
            addRecipients(shown.to, value);
        else if (name == u"cc")
            addRecipients(shown.cc, value);
        else if (name == u"bcc")
            addRecipients(shown.bcc, value);
    }
}

} // namespace

QString shownHost(const QString &host)
{
    if (host.isEmpty())
        return {};
    const QByteArray ascii = QUrl::toAce(host, QUrl::IgnoreIDNWhitelist);
    // A host that has no ASCII form (not a valid name) is shown with its
    // invisible characters escaped.
    if (ascii.isEmpty())
        return visible(host);
    const QString asciiHost = QString::fromLatin1(ascii);
    const QString unicode = QUrl::fromAce(ascii, QUrl::IgnoreIDNWhitelist);
    const QStringList labels = unicode.split(u'.');
    const bool readable = std::all_of(labels.begin(), labels.end(), [](const QString &label) {
        return isAscii(label) || readableLabel(label);
    });
    return readable && unicode != asciiHost ? visible(unicode) : asciiHost;
}

LinkAddress linkAddress(const QUrl &url)
{
    LinkAddress shown;
    QString &out = shown.address;
    if (!url.scheme().isEmpty())
        out += url.scheme() + u':';
    QString path = url.path(QUrl::PrettyDecoded);
    if (url.scheme().compare(QLatin1StringView("mailto"), Qt::CaseInsensitive) == 0) {
        // The domain of the address the link writes to.
        const qsizetype at = path.lastIndexOf(u'@');
        if (at >= 0) {
            const QString domain = path.mid(at + 1);
            shown.host = shownHost(domain);
            path = visible(QStringView(path).left(at + 1)) + shown.host;
        } else {
            path = visible(path);
        }
        out += path;
        readRecipients(url, shown);
    } else {
        // "//" and an authority, even an empty one ("file:///tmp").
        const QString encoded = url.toString(QUrl::FullyEncoded);
        const qsizetype afterScheme = url.scheme().isEmpty() ? 0 : url.scheme().size() + 1;
        if (QStringView(encoded).mid(afterScheme).startsWith(u"//")) {
            out += QStringLiteral("//");
            if (!url.userInfo().isEmpty())
                out += shownUserInfo(url) + u'@';
            const QString host = url.host(QUrl::FullyDecoded);
            shown.host = shownHost(host);
            // An IPv6 address keeps its brackets.
            out += host.contains(u':') ? u'[' + shown.host + u']' : shown.host;
            if (url.port() >= 0)
                out += u':' + QString::number(url.port());
        }
        out += visible(path);
    }
    if (url.hasQuery())
        out += u'?' + visible(url.query(QUrl::PrettyDecoded));
    if (url.hasFragment())
        out += u'#' + visible(url.fragment(QUrl::PrettyDecoded));
    return shown;
}

} // namespace tolm
