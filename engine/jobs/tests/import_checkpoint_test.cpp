// Checkpoint values and keys of mbox imports, the I/O error texts of file
// reports and the report's JSON form.
#include <gtest/gtest.h>
#include <utime.h>

#include <nlohmann/json.hpp>

#include "import_test_support.h"
#include "jobs/importer/checkpoint.h"
#include "param_name.h"

namespace {

using namespace tolm::importer;
using namespace tolm::importer::testing_support;

// The outer optional is empty when the value is rejected. That differs from a CheckpointAt without
// a format, which is a valid result.
struct ParseCase {
  const char* value;
  std::optional<Checkpoint> expected;
};

class CheckpointParse : public testing::TestWithParam<ParseCase> {};

TEST_P(CheckpointParse, ReadsValidValuesAndRejectsTheRest) {
  EXPECT_EQ(parse_checkpoint(GetParam().value), GetParam().expected) << GetParam().value;
}

// A position needs all three fields. The offset takes one leading plus sign and goes up to
// 18446744073709551615, the largest 64-bit value; one more is rejected instead of wrapping to 0.
// The other fields are lenient: "yes" reads as false and "mystery" as no format, so only the
// offset can spoil a three-field value.
INSTANTIATE_TEST_SUITE_P(
    Values, CheckpointParse,
    testing::Values(ParseCase{"done", CheckpointDone{}},
                    ParseCase{"1234 1 takeout", CheckpointAt{1234, true, Format::Takeout}},
                    ParseCase{"+77 0 plain", CheckpointAt{77, false, Format::Plain}},
                    ParseCase{"5 0 -", CheckpointAt{5, false, std::nullopt}},
                    ParseCase{"5 yes mystery", CheckpointAt{5, false, std::nullopt}},
                    ParseCase{"18446744073709551615 1 plain", CheckpointAt{18446744073709551615u, true, Format::Plain}},
                    ParseCase{"12 1", std::nullopt}, ParseCase{"12", std::nullopt}, ParseCase{"", std::nullopt},
                    ParseCase{"x12 0 plain", std::nullopt}, ParseCase{"-1 0 plain", std::nullopt},
                    ParseCase{"++1 0 plain", std::nullopt}, ParseCase{"18446744073709551616 0 plain", std::nullopt},
                    ParseCase{"DONE", std::nullopt}),
    [](const auto& info) { return ::tolm::test::param_name(info.param.value, info.index); });

TEST(CheckpointFormat, WritesOffsetModeAndFormatAndRoundTrips) {
  EXPECT_EQ(format_checkpoint(CheckpointDone{}), "done");
  EXPECT_EQ(format_checkpoint(CheckpointAt{42, true, Format::Takeout}), "42 1 takeout");
  // The dash keeps the third field present when no format is known, since a value with two fields
  // such as "12 1" is rejected on reading.
  EXPECT_EQ(format_checkpoint(CheckpointAt{0, false, std::nullopt}), "0 0 -");
  Checkpoint at = CheckpointAt{9000, false, Format::Plain};
  EXPECT_EQ(parse_checkpoint(format_checkpoint(at)), at);
}

TEST(CheckpointKey, NamesTheFileByPathSizeAndModificationTime) {
  DataDir data;
  auto file = data.write("Inbox.mbox", mbox_of({message(1)}));
  const std::string key = checkpoint_key(7, file);
  // The prefix "import:7:" has 9 characters and 32 hex digits follow, 41 in all. The offset 9 used
  // below fits only account ids of one digit.
  ASSERT_EQ(key.size(), std::string("import:7:").size() + 32);
  EXPECT_TRUE(key.starts_with("import:7:"));
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef", 9), std::string::npos) << key;

  // The same file must give the same key again, or a later import could not find its checkpoint.
  EXPECT_EQ(checkpoint_key(7, file), key);
  // The account appears in the prefix only; the hex part depends on the file alone.
  EXPECT_EQ(checkpoint_key(8, file).substr(9), key.substr(9));

  // Only the struct changes, not the file on disk, so the key takes the size from the MboxFile it
  // is given.
  auto resized = file;
  resized.size += 1;
  EXPECT_NE(checkpoint_key(7, resized), key);

  // Nothing exists at the new path, so a key must come out even where no modification time can be
  // read.
  auto moved = file;
  moved.path += ".old";
  EXPECT_NE(checkpoint_key(7, moved), key);

  // `file` itself is unchanged here, which shows that the modification time is read from disk at
  // each call.
  utimbuf times{1000000, 1000000};
  ASSERT_EQ(::utime(file.path.c_str(), &times), 0);
  EXPECT_NE(checkpoint_key(7, file), key);
}

TEST(IoDetail, NamesTheKindOnly) {
  EXPECT_EQ(io_detail(std::error_code(ENOENT, std::generic_category())), "read error: NotFound");
  EXPECT_EQ(io_detail(std::error_code(EACCES, std::generic_category())), "read error: PermissionDenied");
  EXPECT_EQ(io_detail(std::error_code(EISDIR, std::generic_category())), "read error: IsADirectory");
  // An error without a kind of its own falls back to "Other".
  EXPECT_EQ(io_detail(std::error_code(EIO, std::generic_category())), "read error: Other");
}

TEST(ImportReportJson, HasEveryMemberInOrder) {
  ImportReport report;
  report.run_id = 3;
  report.account_id = 4;
  report.status = tolm::index::RunStatus::Partial;
  FileReport file;
  file.folder = "Inbox";
  file.format = Format::Plain;
  file.complete = true;
  file.messages = 2;
  file.imported = 1;
  file.unparseable = 1;
  report.files.push_back(file);
  // Left mostly at its defaults, this entry shows that a missing format is written as null, while
  // the first entry shows the same for a missing error.
  FileReport skipped;
  skipped.folder = "Sent";
  skipped.error = "read error: NotFound";
  report.files.push_back(skipped);
  report.messages = 2;
  report.imported = 1;
  report.unparseable = 1;
  // BadDate is inserted first, yet "empty" comes first in the output, so the order does not follow
  // insertion. The counts add up to 3 beside an `unparseable` of 1: to_json writes the fields as
  // they are and does not reconcile them.
  report.unparseable_by_reason[Reason::BadDate] = 1;
  report.unparseable_by_reason[Reason::Empty] = 2;
  report.unparseable_list.push_back(Unparseable{0, 120, Reason::BadDate});

  const auto json = to_json(report);
  // Comparing the whole text checks the order of members too. A plain nlohmann::json object would
  // sort its keys and put "account_id" before "run_id".
  EXPECT_EQ(json.dump(),
            R"({"run_id":3,"account_id":4,"status":"partial","files":[)"
            R"({"folder":"Inbox","format":"plain","already_imported":false,"complete":true,"messages":2,)"
            R"("imported":1,"duplicates":0,"unparseable":1,"preamble":0,"error":null},)"
            R"({"folder":"Sent","format":null,"already_imported":false,"complete":false,"messages":0,)"
            R"("imported":0,"duplicates":0,"unparseable":0,"preamble":0,"error":"read error: NotFound"}],)"
            R"("messages":2,"imported":1,"duplicates":0,"updated":0,"locations_added":0,"undated":0,)"
            R"("unparseable":1,"unparseable_by_reason":{"empty":2,"bad_date":1},)"
            R"("unparseable_list":[{"file":0,"offset":120,"reason":"bad_date"}],)"
            R"("bytes_read":0,"cancelled":false,"metadata_backfilled":0})");
}

}  // namespace
