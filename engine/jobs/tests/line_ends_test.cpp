// CRLF line ends for APPEND literals, over the line ends archived messages
// come with.
#include "jobs/restore/line_ends.h"

#include <gtest/gtest.h>

namespace tolm::restore {
namespace {

TEST(LineEnds, BareLineFeedsBecomeCrlfAndNothingElseChanges) {
  struct Case {
    const char* in;
    std::optional<std::string> out;
  };
  const Case cases[] = {
      {"Subject: s\r\n\r\nbody\r\n", std::nullopt},  // already CRLF: sent as it is
      {"Subject: s\n\nbody\n", "Subject: s\r\n\r\nbody\r\n"},
      {"Subject: s\r\n\r\nbody\r\n\n", "Subject: s\r\n\r\nbody\r\n\r\n"},  // mbox framing's bare final LF
      {"\nmixed\r\nends\n", "\r\nmixed\r\nends\r\n"},
      {"old mac\rline\r", std::nullopt},  // a lone CR is left alone
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(with_crlf_line_ends(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tolm::restore
