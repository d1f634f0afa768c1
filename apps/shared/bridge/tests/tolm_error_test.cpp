// The engine error value: classification of raw codes, description, equality.
#include "bridge/bridge_error.h"

#include <gtest/gtest.h>

namespace tolm {
namespace {

struct CodeCase {
    std::int32_t raw;
    TolmError::Code code;
    const char *description;
};

TEST(TolmError, ClassifiesRawCodesAndDescribesThem)
{
    // Raw codes outside 1 to 12 classify as internal but keep their number: 13 gives
    // Code::internal, yet rawCode() is still 13 and the description says "TolmError(13)".
    const CodeCase cases[] = {
        {1, TolmError::Code::invalidArgument, "TolmError(1): M"},
        {5, TolmError::Code::auth, "TolmError(5): M"},
        {10, TolmError::Code::unsupported, "TolmError(10): M"},
        {11, TolmError::Code::panic, "TolmError(11): M"},
        {12, TolmError::Code::internal, "TolmError(12): M"},
        {0, TolmError::Code::internal, "TolmError(0): M"},
        {-1, TolmError::Code::internal, "TolmError(-1): M"},
        {13, TolmError::Code::internal, "TolmError(13): M"},
    };
    for (const auto &c : cases) {
        TolmError error(c.raw, "M", std::nullopt);
        EXPECT_EQ(error.code(), c.code) << c.raw;
        EXPECT_EQ(error.rawCode(), c.raw);
        EXPECT_EQ(error.description(), c.description);
    }
}

TEST(TolmError, CodeFromRawOnlyKnowsOneToTwelve)
{
    EXPECT_EQ(TolmError::codeFromRaw(0), std::nullopt);
    EXPECT_EQ(TolmError::codeFromRaw(13), std::nullopt);
    // Casting the enum back to its number pins each enumerator to the engine's code, so reordering
    // the enum would fail here.
    for (std::int32_t raw = 1; raw <= 12; ++raw)
        EXPECT_EQ(static_cast<std::int32_t>(*TolmError::codeFromRaw(raw)), raw);
}

TEST(TolmError, DescriptionShowsAPresentReasonEvenWhenEmpty)
{
    EXPECT_EQ(TolmError(5, "M", "login_rejected").description(), "TolmError(5, login_rejected): M");
    // An empty reason still prints its separator, hence "(5, )" where an absent reason would give
    // "(5)".
    EXPECT_EQ(TolmError(5, "M", "").description(), "TolmError(5, ): M");
}

TEST(TolmError, EqualityComparesAllThreeFields)
{
    EXPECT_EQ(TolmError(4, "M", std::nullopt), TolmError(4, "M", std::nullopt));
    // An absent reason and an empty one are different values.
    EXPECT_NE(TolmError(4, "M", std::nullopt), TolmError(4, "M", ""));
    EXPECT_NE(TolmError(4, "M", "r"), TolmError(4, "N", "r"));
    EXPECT_NE(TolmError(4, "M", "r"), TolmError(3, "M", "r"));
}

TEST(BridgeError, KeepsDecodeAndEncodeFailuresApartFromEngineErrors)
{
    // A BridgeError holds either kind of failure, and engine() is how callers tell them apart: it
    // is null for a decode failure. code() answers for both, with internal standing in for a
    // decode failure, so code() alone cannot separate that from an engine error of code 12.
    BridgeError engine = TolmError(3, "busy", std::nullopt);
    BridgeError decode = DecodeError{"folders: missing"};
    ASSERT_NE(engine.engine(), nullptr);
    EXPECT_EQ(engine.code(), TolmError::Code::busy);
    EXPECT_EQ(decode.engine(), nullptr);
    EXPECT_TRUE(decode.isDecode());
    EXPECT_EQ(decode.code(), TolmError::Code::internal);
    EXPECT_EQ(decode.description(), "unreadable engine reply: folders: missing");
}

} // namespace
} // namespace tolm
