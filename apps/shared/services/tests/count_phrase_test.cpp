// Labels of counts cut from their translated phrase.
#include "services/count_phrase.h"

#include <gtest/gtest.h>

namespace tolm {
namespace {

TEST(CountPhrase, CutsTheFirstFreeStandingCountOut)
{
    const QLocale english("en_US");
    const QLocale spanish("es_ES");
    const QLocale arabic("ar_EG");
    const struct {
        const QLocale &locale;
        const char *phrase;
        std::int64_t count;
        const char *label;
    } cases[] = {
        {spanish, "1234 mensajes", 1234, "mensajes"},
        {spanish, "1.234 mensajes", 1234, "mensajes"},   // the grouped form
        {spanish, "12.345 mensajes", 12345, "mensajes"}, // the standard form
        {english, "1,234 messages", 1234, "messages"},
        {english, "5 of 5 accounts", 5, "of 5 accounts"},
        {english, "Messages: 12", 12, "Messages:"},
        {english, "10 files, 1 new", 1, "10 files, new"},
        {english, "-3 degrees", -3, "degrees"},
        {english, "  3 \u00a0 items\there  ", 3, "items here"},
        {arabic, "\u0661\u0662 \u0631\u0633\u0627\u0644\u0629", 12, "\u0631\u0633\u0627\u0644\u0629"},  // Arabic digits
        // Not in the phrase (or only inside longer numbers): as given.
        {english, "  no  count here ", 3, "  no  count here "},
        {english, "31 days", 3, "31 days"},
        {spanish, "1234 mensajes", 123, "1234 mensajes"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CountPhrase::label(QString::fromUtf8(c.phrase), c.count, c.locale), QString::fromUtf8(c.label))
            << c.phrase;
}

} // namespace
} // namespace tolm
