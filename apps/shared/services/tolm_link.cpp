// Deep links: the scheme, forming and parsing URLs, and links from
// notification payloads.
#include "services/tolm_link.h"

#include "services/app_info.h"

#include <QStringList>

#include <cmath>
#include <functional>
#include <limits>

namespace tolm {

namespace {

// Turns notification payloads and URLs into link targets, and a target back into a URL. Payload
// values pass through payloadId() and URL ids through parse(); ids in text form end in
// digitsValue() on both routes, and both routes refuse ids below 1. A payload without a usable id
// still gives the overview, while a URL that does not fit gives nothing. url() and parse() use the
// same scheme(), fixed at its first use in the process.
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

// Decimal digits (and only those) as a 64-bit number; nothing on overflow.
std::optional<std::int64_t> digitsValue(QStringView digits, bool negative)
{
    if (digits.isEmpty())
        return std::nullopt;
    // Accumulate toward the sign so that the most negative value fits.
    std::int64_t value = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c.unicode() - u'0';
        if (negative) {
            // Tested before multiplying, because signed overflow is undefined. After
            // 922337203685477580 with a minus sign, a last digit 8 still fits and 9 is refused.
            if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10)
                return std::nullopt;
            value = value * 10 - digit;
        } else {
            // The positive limit is one lower: after 922337203685477580 a last digit 7 fits and 8
            // is refused.
            if (value > (int64Max - digit) / 10)
                return std::nullopt;
            value = value * 10 + digit;
        }
    }
    return value;
}

// An id held by a payload value, positive or nothing.
std::optional<std::int64_t> payloadId(const QVariant &value)
{
    std::optional<std::int64_t> number;
    // Chosen by stored type rather than by convertibility, so a bool does not become id 1.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::Char:
        number = value.toLongLong();
        break;
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        // Beyond the 64-bit signed range it would wrap to a negative id.
        if (value.toULongLong() <= static_cast<qulonglong>(int64Max))
            number = static_cast<std::int64_t>(value.toULongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double real = value.toDouble();
        // Both bounds are exact doubles, while int64Max is not. The test must precede the cast,
        // which is undefined for NaN or out-of-range values. 7.9 gives 7; 0.5 gives 0 and fails
        // the check below.
        if (std::isfinite(real) && real > -9223372036854775808.0 && real < 9223372036854775808.0)
            number = static_cast<std::int64_t>(real);
        break;
    }
    case QMetaType::QString: {
        const QString text = value.toString();
        QStringView digits(text);
        const bool negative = digits.startsWith(u'-');
        // Takes off one sign only: "+-5" leaves "-5", which digitsValue() refuses.
        if (negative || digits.startsWith(u'+'))
            digits = digits.mid(1);
        number = digitsValue(digits, negative);
        break;
    }
    default:
        break;
    }
    if (number && *number >= 1)
        return number;
    return std::nullopt;
}

} // namespace

TolmLink::TolmLink(const QVariantMap &userInfo) : m_target(Overview{})
{
    // An unusable account id counts as absent: account_id 0 with sink_id "12" gives Sink{12}.
    if (const auto id = payloadId(userInfo.value(Key::accountID)))
        m_target = Account{*id};
    else if (const auto id = payloadId(userInfo.value(Key::sinkID)))
        m_target = Sink{*id};
}

const std::string &TolmLink::scheme()
{
    static const std::string inUse = scheme(AppInfo::compiled().string(AppInfo::urlSchemeKey));
    return inUse;
}

std::string TolmLink::scheme(const std::optional<std::string> &declared)
{
    if (!declared || declared->empty())
        return std::string(defaultScheme);
    for (const char c : *declared) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        // One bad character rejects the whole declared scheme; nothing is repaired or lower-cased.
        if (!allowed)
            return std::string(defaultScheme);
    }
    return *declared;
}

QUrl TolmLink::url() const
{
    QString text = QString::fromStdString(scheme()) + QStringLiteral("://");
    if (const auto *account = std::get_if<Account>(&m_target))
        text += QStringLiteral("account/") + QString::number(account->id);
    else if (const auto *sink = std::get_if<Sink>(&m_target))
        text += QStringLiteral("sink/") + QString::number(sink->id);
    else
        text += QStringLiteral("overview");
    return QUrl(text);
}

std::optional<TolmLink> TolmLink::parse(const QUrl &url)
{
    if (!url.isValid() || url.scheme().toLower() != QString::fromStdString(scheme()))
        return std::nullopt;
    const QString host = url.host(QUrl::FullyDecoded).toLower();
    if (host.isEmpty())
        return std::nullopt;
    // Dropping empty pieces makes "account//7/" the single piece "7".
    const QStringList pieces = url.path(QUrl::FullyDecoded).split(u'/', Qt::SkipEmptyParts);

    if (host == u"overview")
        return pieces.isEmpty() ? std::optional(overview()) : std::nullopt;
    if ((host != u"account" && host != u"sink") || pieces.size() != 1)
        return std::nullopt;
    // With false, a minus sign is just a character that is not a digit, so signed ids fail here.
    const auto id = digitsValue(pieces.front(), false);
    if (!id || *id < 1)
        return std::nullopt;
    return host == u"account" ? account(*id) : sink(*id);
}

} // namespace tolm

std::size_t std::hash<tolm::TolmLink>::operator()(const tolm::TolmLink &link) const noexcept
{
    const auto &target = link.target();
    std::int64_t id = 0;
    if (const auto *account = std::get_if<tolm::TolmLink::Account>(&target))
        id = account->id;
    else if (const auto *sink = std::get_if<tolm::TolmLink::Sink>(&target))
        id = sink->id;
    // The index keeps an account and a sink with the same id apart: the sums end in 1 and 2. The
    // overview hashes id 0 with index 0.
    return std::hash<std::int64_t>{}(id) * 31 + target.index();
}
