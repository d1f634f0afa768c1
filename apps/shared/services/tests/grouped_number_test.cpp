// Grouping from four digits in en_US (which groups 1234 by itself) and es_ES
// (which groups only from five digits), the fallback rule, and regrouping
// numbers inside sentences.
#include "services/grouped_number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <atomic>
#include <limits>
#include <thread>

namespace tolm {
namespace {

// Compares grouped numbers with exact expected text, mostly through tables of locale, value and
// result. The tests go from plain integers, through GroupedNumber::string and its fallback rule,
// to numbers already inside a sentence, and end with the shorthands that take the default locale
// and a run on several threads. The tables share the constants below; one test changes the default
// locale and puts it back.
const QLocale english("en_US");
const QLocale spanish("es_ES");
// This value has no positive counterpart in 64 bits, so finding its digits by negating it would
// overflow; the tables cover that edge.
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

// Puts the default locale back after a test that changes it.
class DefaultLocale {
public:
    // m_saved is built before this body runs, and a QLocale made without arguments is the current
    // default, so the old default is kept before the new one is set.
    explicit DefaultLocale(const QLocale &locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(m_saved); }

private:
    QLocale m_saved;
};

TEST(GroupedNumber, GroupsFromFourDigitsInEveryLocale)
{
    const struct {
        const QLocale &locale;
        std::int64_t value;
        const char *text;
    } cases[] = {
        {english, 0, "0"},
        {english, 999, "999"},
        {english, 1234, "1,234"},
        {english, -1234, "-1,234"},
        {english, 10000, "10,000"},
        {english, 1234567, "1,234,567"},
        {english, int64Max, "9,223,372,036,854,775,807"},
        {english, int64Min, "-9,223,372,036,854,775,808"},
        {spanish, 999, "999"},
        {spanish, 1000, "1.000"},
        {spanish, 1234, "1.234"},
        {spanish, -1234, "-1.234"},
        {spanish, 9999, "9.999"},
        {spanish, 10000, "10.000"},
        {spanish, 12345, "12.345"},
        {spanish, int64Min, "-9.223.372.036.854.775.808"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GroupedNumber::string(c.value, c.locale), QString::fromUtf8(c.text))
            << c.locale.name().toStdString() << " " << c.value;
}

TEST(GroupedNumber, OtherIntegerTypesAreHeldWithin64Bits)
{
    // The largest unsigned value, 18446744073709551615, does not fit a signed 64-bit integer; it
    // is held at int64Max instead of wrapping to -1.
    EXPECT_EQ(GroupedNumber::string(std::numeric_limits<std::uint64_t>::max(), spanish),
              "9.223.372.036.854.775.807");
    EXPECT_EQ(GroupedNumber::string(static_cast<unsigned short>(4321), spanish), "4.321");
    EXPECT_EQ(GroupedNumber::string(-1234, spanish), "-1.234");
}

TEST(GroupedNumber, TheFallbackGroupsOnlyUngroupedFourDigitNumbers)
{
    // In es_ES 10000 already comes grouped from the locale and 999 is too short, so the rule
    // changes only the values of four digits.
    const struct {
        const QLocale &locale;
        std::int64_t value;
        const char *text;
    } cases[] = {
        {spanish, 1234, "1.234"},
        {spanish, -1234, "-1.234"},
        {spanish, 999, "999"},
        {spanish, 10000, "10.000"},
        {spanish, int64Min, "-9.223.372.036.854.775.808"},
        {english, 1234, "1,234"},  // already grouped by the locale
        {english, -9999, "-9,999"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GroupedNumber::fourDigitsGrouped(c.value, c.locale), QString::fromUtf8(c.text))
            << c.locale.name().toStdString() << " " << c.value;
}

TEST(GroupedNumber, TheFallbackRuleNeedsASeparatorAndExactlyFourDigits)
{
    // The separator goes in after the first digit, wherever that stands, so the brackets of
    // "(1234)" stay outside. Numeric characters are counted in the text itself: Arabic-Indic
    // digits count, and a trailing one-half sign makes five, which leaves the text unchanged.
    const struct {
        const char *standard;
        std::int64_t value;
        const char *separator;
        const char *text;
    } cases[] = {
        {"1234", 1234, ".", "1.234"},
        {"-1234", -1234, ".", "-1.234"},
        {"(1234)", -1234, "\u202f", "(1\u202f234)"},
        {"\u0661\u0662\u0663\u0664", 1234, "\u066c", "\u0661\u066c\u0662\u0663\u0664"},  // Arabic-Indic digits
        {"1234", 1234, "", "1234"},              // no separator
        {"1.234", 1234, ".", "1.234"},           // already holds it
        {"1234\u00bd", 1234, ".", "1234\u00bd"}, // a fifth numeric character
        {"12345", 12345, ".", "12345"},
        {"999", 999, ".", "999"},
        {"-9223372036854775808", int64Min, ".", "-9223372036854775808"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(detail::insertFourDigitSeparator(QString::fromUtf8(c.standard), c.value, QString::fromUtf8(c.separator)),
                  QString::fromUtf8(c.text))
            << c.standard;
}

TEST(GroupedNumber, RegroupChangesOnlyFreeStandingNumbersItWasGiven)
{
    // A match must not touch another numeric character: 1234 inside 11234 or 12341 stays, while
    // letters on either side do not matter. Listing 1234 twice adds no second separator, and a
    // plain 12345 stays plain when it is not listed.
    const struct {
        const QLocale &locale;
        const char *text;
        std::vector<std::int64_t> numbers;
        const char *result;
    } cases[] = {
        {spanish, "1234 de 12345 mensajes", {1234}, "1.234 de 12345 mensajes"},
        {spanish, "1234 de 12.345 mensajes", {1234, 12345}, "1.234 de 12.345 mensajes"},
        {spanish, "1234, 1234 y 1234", {1234, 1234}, "1.234, 1.234 y 1.234"},
        {spanish, "11234 y 12341 y 1234", {1234}, "11234 y 12341 y 1.234"},
        {spanish, "x1234y", {1234}, "x1.234y"},
        {spanish, "\u00bd1234", {1234}, "\u00bd1234"},  // a numeric character before it
        {spanish, "-1234 grados", {-1234}, "-1.234 grados"},
        {spanish, "3 cuentas, 2000 mensajes", {3, 2000}, "3 cuentas, 2.000 mensajes"},
        {spanish, "1234 mensajes", {}, "1234 mensajes"},
        {spanish, "5678 mensajes", {1234}, "5678 mensajes"},
        {english, "1234 messages", {1234}, "1234 messages"},  // standard already grouped: nothing to do
        {english, "1,234 messages", {1234}, "1,234 messages"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GroupedNumber::regroup(QString::fromUtf8(c.text), c.numbers, c.locale), QString::fromUtf8(c.result))
            << c.text;
}

TEST(GroupedNumber, TheShorthandsUseTheDefaultLocale)
{
    {
        const DefaultLocale scope(spanish);
        EXPECT_EQ(grouped(1234), "1.234");
        EXPECT_EQ(grouped(std::uint64_t{5000}), "5.000");
        EXPECT_EQ(regrouping(QStringLiteral("1234 de 5678"), 1234, std::uint16_t{5678}), "1.234 de 5.678");
    }
    const DefaultLocale scope(english);
    EXPECT_EQ(grouped(1234), "1,234");
}

TEST(GroupedNumber, LocalesCanBeUsedFromManyThreadsAtOnce)
{
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t) {
        // t is copied because the loop changes it while the threads run; wrong is shared by
        // reference and therefore atomic.
        threads.emplace_back([&, t] {
            // Both locales group by themselves only from five digits, so the four-digit rule is at
            // work in all the threads.
            const QLocale locale(t % 2 ? "es_ES" : "pl_PL");
            const QString expected = GroupedNumber::string(1234, locale);
            for (int i = 0; i < 200; ++i) {
                // Five characters are four digits and one separator. Without the size check, a
                // first result that was already wrong would pass, as the later ones would equal
                // it.
                if (GroupedNumber::string(1234, locale) != expected || expected.size() != 5)
                    ++wrong;
            }
        });
    }
    // Joining makes the count final, and it must happen before the vector goes: destroying a
    // joinable thread ends the program.
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
}

} // namespace
} // namespace tolm
