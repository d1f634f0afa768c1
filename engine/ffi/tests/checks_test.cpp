/*
 * Exercises checks made on a request before an operation acts: account lookup and state refusals,
 * the choice of one schedule, the label fallback and the list of destinations. The lookups run
 * against a fresh DataDir, the rest on plain values.
 */
#include "ffi/ops/checks.h"

#include <gtest/gtest.h>

#include "../../core/tests/recovery_test_support.h"

namespace tolm::ffi::ops {
namespace {

using namespace tolm::recovery::testing_support;

TEST(OpsChecks, AccountLookupAndStateRefusals) {
  DataDir data;
  const auto id = data.add_account("ana");
  auto found = account(*data.idx, id);
  ASSERT_TRUE(found);
  EXPECT_TRUE(not_deleting(*found).has_value());

  auto missing = account(*data.idx, 42);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), FfiError(ErrorCode::NotFound, "no account 42"));

  // The account is read again after the deletion begins, since not_deleting() judges only the
  // account it is handed.
  data.begin_deletion(id);
  auto deleting = not_deleting(*account(*data.idx, id));
  ASSERT_FALSE(deleting);
  EXPECT_EQ(deleting.error().code, 1u);
  EXPECT_EQ(deleting.error().reason, "account_deleting");
  EXPECT_EQ(stopped_error().reason, "account_stopped");
  EXPECT_EQ(offline_error().reason, "offline_account");
}

TEST(OpsChecks, ScheduleOfARequest) {
  const schedule::Schedule daily{schedule::Daily{450}};
  // 120 minutes would pass alone, so the refusal comes from giving both; 59 is one below the lower
  // bound. Giving neither succeeds with no schedule.
  EXPECT_EQ(schedule_of(daily, 120).error().message, "give schedule or schedule_minutes, not both");
  EXPECT_EQ(schedule_of(std::nullopt, 59).error().message, "the interval must be between 60 and 10080 minutes");
  EXPECT_EQ(schedule_of(std::nullopt, std::nullopt).value(), std::nullopt);
  EXPECT_EQ(schedule_of(std::nullopt, 90).value(), (schedule::Schedule{schedule::Interval{90}}));
  EXPECT_EQ(schedule_of(daily, std::nullopt).value(), daily);
  // A schedule given whole is validated too: Daily{1440} is refused where Daily{450} passes.
  EXPECT_FALSE(schedule_of(schedule::Schedule{schedule::Daily{1440}}, std::nullopt).has_value());
}

TEST(OpsChecks, LabelOrDefault) {
  // A label of blanks alone counts as absent.
  EXPECT_EQ(label_or(std::string(" \t "), "Mail"), "Mail");
  EXPECT_EQ(label_or(std::nullopt, "Mail"), "Mail");
  EXPECT_EQ(label_or(std::string(" Work "), "Mail"), "Work");
}

TEST(OpsChecks, DestinationIds) {
  DataDir data;
  index::NewSink sink;
  sink.kind = "local";
  sink.label = "disk";
  sink.config_json = R"({"path":"/tmp/x"})";
  const auto a = data.idx->add_sink(sink).value();
  const auto b = data.idx->add_sink(sink).value();
  // A repeated id is kept once, {a, a, b} becoming {a, b}; an empty list is accepted and stays
  // empty.
  const std::vector<std::int64_t> repeated{a, a, b}, none{}, unknown{a, 99};
  EXPECT_EQ(checked_sink_ids(*data.idx, repeated).value(), (std::vector<std::int64_t>{a, b}));
  EXPECT_TRUE(checked_sink_ids(*data.idx, none).value().empty());
  EXPECT_EQ(checked_sink_ids(*data.idx, unknown).error(), FfiError(ErrorCode::NotFound, "no destination 99"));
}

}  // namespace
}  // namespace tolm::ffi::ops
