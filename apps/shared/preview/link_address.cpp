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

// Whether a label that is not all ASCII can be shown as it is.
bool readableLabel(const QString &label)
{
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

// The text with every character that is not visible as itself escaped.
QString visible(QStringView text)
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
        if (visibleInAddress(c))
            out += character;
        else
            out += percentEncodedExceptLettersAndDigits(character).value_or(QStringLiteral("%EF%BF%BD"));
        i += length - 1;
    }
    return out;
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
    } else {
        // "//" and an authority, even an empty one ("file:///tmp").
        const QString encoded = url.toString(QUrl::FullyEncoded);
        const qsizetype afterScheme = url.scheme().isEmpty() ? 0 : url.scheme().size() + 1;
        if (QStringView(encoded).mid(afterScheme).startsWith(u"//")) {
            out += QStringLiteral("//");
            const QString userInfo = url.userInfo(QUrl::PrettyDecoded);
            if (!userInfo.isEmpty())
                out += visible(userInfo) + u'@';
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
