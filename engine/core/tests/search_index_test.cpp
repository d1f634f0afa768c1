// Compiled searches run on a real index database: each operator finds
// exactly the messages it should, and no text a user can type makes the
// database or the full-text engine reject the query.
#include "core/search/compiler.h"

#include <date/tz.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/index/index.h"
#include "index_test_support.h"

namespace tolm::search {
namespace {

using namespace std::chrono;
using index::testing::TempDir;

// One synthetic message; every property follows from its number so that a
// test can say which messages a search must find without asking SQLite.
struct Mail {
  // Also the row id and the uid in the database, which lets the results be compared with computed
  // ids directly.
  std::int64_t id;
  std::string from;
  std::string to;
  std::string subject;
  std::string body;
  // Fixed width and always in UTC, so comparing two of these as strings compares the times. The
  // expected conditions below rely on that.
  std::string date;  // internal date, index form
  // Empty means not known yet, which a search must treat as having no attachment.
  std::optional<int> has_attachments;
  // Bit mask with 1 for pdf, 2 for image and 8 for spreadsheet. It can be empty even when the flag
  // above is 1.
  std::optional<std::uint32_t> kinds;
  std::string names;  // attachment file names
  // Not passed on by new_message(); the UPDATE at the end of the suite setup marks the same ids in
  // the database, and the two rules must stay equal.
  bool deleted;
};


// Picked by id % 3, so Ana has the multiples of three. The accented letter is written as UTF-8
// bytes, and a search for "ana lopez" must still find it.
constexpr std::array kSenders = {"Ana L\xC3\xB3pez <ana@example.com>", "Bob Stone <bob@example.org>",
                                 "Carla Ruiz <carla@example.net>"};
// Picked by (id / 2) % 4, so neighbouring ids share an entry. Dora is in the first two entries,
// once as the second address of a list.
constexpr std::array kRecipients = {"dora@example.com", "Eve Hall <eve@example.com>, dora@example.com",
                                    "frank@example.org", "gus@example.org"};

// 2024-01-01T21:30:00Z plus 9 hours per message: dates cross local midnight
// in Madrid (UTC+1 in winter, +2 in summer) at many different hours.
sys_seconds date_value(std::int64_t id) { return sys_days{2024y / 1 / 1} + 21h + 30min + hours{9 * id}; }

std::string date_of(std::int64_t id) { return date::format("%Y-%m-%dT%H:%M:%SZ", date_value(id)); }

// Depends on nothing but the id. The setup calls it to fill the database and expected_ids() calls
// it again to work out the answer, so both see the same message.
Mail make_mail(std::int64_t id) {
  Mail mail;
  mail.id = id;
  mail.from = kSenders[id % 3];
  mail.to = kRecipients[(id / 2) % 4];
  // Five is tested before seven, so message 35 is "Invoice 35" and not a weekly report. This is
  // why the cases compare the subject instead of testing id % 7.
  if (id % 5 == 0) {
    mail.subject = fmt::format("Invoice {}", id);
  } else if (id % 7 == 0) {
    mail.subject = "Weekly report";
  } else {
    mail.subject = fmt::format("Note {}", id);
  }
  mail.body = id % 11 == 0 ? "the caf\xC3\xA9 downstairs" : "plain text";
  if (id % 13 == 0) mail.body += " coffee";
  // The words stand in reverse order, so these messages match the two words but not the phrase
  // "weekly report".
  if (id % 17 == 0) mail.body += " report weekly";
  mail.date = date_of(id);
  // These ids, 1, 51, 101 and so on, are all odd, so the unknown flag never replaces a 1.
  if (id % 50 == 1) {
    mail.has_attachments = std::nullopt;  // metadata not extracted yet
  } else {
    mail.has_attachments = id % 4 == 0 ? 1 : 0;
  }
  if (mail.has_attachments == 1) {
    // Stays 0 for a message such as 4, whose attachment is of none of these kinds. Message 24 gets
    // 1 + 2 = 3 and message 40 gets 1 + 8 = 9.
    std::uint32_t kinds = 0;
    if (id % 8 == 0) kinds |= 1;
    if (id % 12 == 0) kinds |= 2;
    if (id % 20 == 0) kinds |= 8;
    // Some messages have their flag but not yet their kinds.
    if (id % 36 != 0) mail.kinds = kinds;
    // Names are set even when the kinds are missing. Message 72 has a pdf name but no kinds, so
    // filename:quarterly finds it and has:pdf does not.
    if (id % 8 == 0) mail.names += fmt::format("quarterly-report-{}.pdf ", id);
    if (id % 12 == 0) mail.names += "photo.jpg";
  }
  mail.deleted = id % 9 == 0;
  return mail;
}

// At nine hours apart the last message falls on 2024-04-23T09:30:00Z, so the April date cases have
// messages on both sides.
constexpr std::int64_t kMessages = 300;

// The index is built once for a suite and shared by its tests, which therefore must only read it.
// SearchOperators inherits the setup but is a suite of its own, so it builds the index again.
class SearchIndex : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    auto opened = index::Index::open(dir_->path / "index.sqlite");
    ASSERT_TRUE(opened) << opened.error().message();
    // The index moves to its final place before its connection is taken on the next line.
    index_ = new index::Index(std::move(*opened));
    // Borrowed from index_, so it is valid only while that object lives and is not closed here.
    db_ = index_->connection().raw();
    index::NewAccount account;
    account.label = "Work";
    account.provider = "imap";
    account.auth_kind = "password";
    account.username = "me";
    account.keyring_ref = "account-0";
    const auto now = system_clock::time_point{sys_days{2024y / 1 / 1}};
    auto account_id = index_->add_account(account, now);
    ASSERT_TRUE(account_id) << account_id.error().message();
    // The folder below and the condition in search() both use account 1 as a literal.
    ASSERT_EQ(*account_id, 1);
    auto folder_id = index_->upsert_folder(1, "INBOX", std::nullopt, true);
    ASSERT_TRUE(folder_id) << folder_id.error().message();

    index::Batch batch;
    batch.folder_id = *folder_id;
    batch.uidvalidity = 7;
    // The uids equal the ids, so the last one is also the number of messages.
    batch.last_uid = static_cast<std::uint32_t>(kMessages);
    for (std::int64_t id = 1; id <= kMessages; ++id) batch.new_messages.push_back(new_message(make_mail(id)));
    auto committed = index_->commit_batch(batch);
    ASSERT_TRUE(committed) << committed.error().message();
    // A message skipped here would later look like a search that missed it.
    ASSERT_EQ(committed->inserted, static_cast<std::uint64_t>(kMessages));
    // Row ids follow the batch order, so message n is row n.
    const Outcome ids = run("SELECT id FROM messages ORDER BY rowid", {});
    ASSERT_EQ(ids.ids.size(), static_cast<std::size_t>(kMessages));
    // Distinct positive ids, 300 of them with 300 as the last in order, can only be 1 to 300.
    ASSERT_EQ(ids.ids.back(), kMessages);
    // Marks left by a backup that saw these leave the server.
    exec("UPDATE messages SET deleted_on_server_at = '2024-09-01T00:00:00Z' WHERE id % 9 = 0");
  }
  static void TearDownTestSuite() {
    // The index goes first because its database file lies in the directory that dir_ stands for.
    // db_ must not be used after this.
    delete index_;
    delete dir_;
  }

  // A failed assertion returns from this function only; the caller carries on, although the
  // failure is recorded.
  static void exec(const std::string& sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    // The text is copied before SQLite's buffer is freed. message stays null on success, and a
    // std::string must not be built from null.
    const std::string text = message ? message : "";
    sqlite3_free(message);
    ASSERT_EQ(rc, SQLITE_OK) << sql << ": " << text;
  }

  static index::NewMessage new_message(const Mail& mail) {
    index::NewMessage out;
    // The id fills the first eight bytes of the digest, which is enough to give each message a
    // different one.
    std::memcpy(out.sha256.data(), &mail.id, sizeof mail.id);
    out.internal_date = date_value(mail.id);
    out.size = 100;
    out.mbox_path = "accounts/work/folders/inbox/2024/2024-01.mbox";
    // Offsets are 1000 apart and each length is 1000, so the ranges do not overlap: message 3
    // covers bytes 3000 to 3999.
    out.mbox_offset = static_cast<std::uint64_t>(mail.id) * 1000;
    out.mbox_length = 1000;
    out.subject = mail.subject;
    out.from_addr = mail.from;
    out.to_addrs = mail.to;
    // An unknown flag is left unset and not written as false, so the index also holds messages
    // whose attachments are unknown.
    if (mail.has_attachments) out.has_attachments = *mail.has_attachments == 1;
    out.attachment_kinds = mail.kinds;
    out.body_text = mail.body;
    if (!mail.names.empty()) out.attachment_names = mail.names;
    out.uid = static_cast<std::uint32_t>(mail.id);
    return out;
  }

  // The ids a statement returns, or the database's error text.
  struct Outcome {
    // Holds the first column of each row, whatever it is; for a count query that is the count
    // itself. Rows read before an error stay here, so check error first.
    std::vector<std::int64_t> ids;
    std::string error;
  };

  // Returns database errors as text and does not assert, so a caller can report them together with
  // the search that caused them.
  static Outcome run(const std::string& sql, const std::vector<Arg>& args) {
    Outcome out;
    sqlite3_stmt* stmt = nullptr;
    // A failed prepare leaves the statement null, so returning early leaves nothing to finalize.
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      out.error = sqlite3_errmsg(db_);
      return out;
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
      // SQLite numbers its parameters from 1.
      const int index = static_cast<int>(i) + 1;
      if (const auto* number = std::get_if<std::uint64_t>(&args[i])) {
        sqlite3_bind_int64(stmt, index, static_cast<sqlite3_int64>(*number));
      } else {
        const std::string& text = std::get<std::string>(args[i]);
        // The explicit length keeps a text with a NUL byte whole, and SQLITE_TRANSIENT makes
        // SQLite take its own copy.
        sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      }
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) out.ids.push_back(sqlite3_column_int64(stmt, 0));
    // Any result other than a row or the normal end is an error. Its text is read before the
    // statement is finalized, while it still belongs to this failure.
    if (rc != SQLITE_DONE) out.error = sqlite3_errmsg(db_);
    sqlite3_finalize(stmt);
    return out;
  }

  // The statement the search page builds around a compiled query (date
  // order): the full-text join when there is a match, else a plain scan;
  // the condition spliced inside parentheses, everything else bound.
  static Outcome search(const CompiledQuery& query) {
    std::vector<Arg> args;
    std::vector<std::string> conditions;
    // A condition of 1 without arguments filters nothing, so it is left out of the statement.
    if (!(query.where == "1" && query.args.empty())) {
      conditions.push_back("(" + query.where + ")");
      args.insert(args.end(), query.args.begin(), query.args.end());
    }
    // Added every time, so the plain scan below always has something after WHERE.
    conditions.push_back("m.account_id = ?");
    args.emplace_back(std::uint64_t{1});
    std::string sql;
    if (query.match) {
      sql = "SELECT m.id FROM messages_fts JOIN messages m ON m.id = messages_fts.rowid"
            " WHERE messages_fts MATCH ?";
      // The MATCH placeholder is the first in this statement, so its argument must go in front of
      // those already collected.
      args.insert(args.begin(), Arg{*query.match});
      for (const std::string& condition : conditions) sql += " AND " + condition;
    } else {
      sql = "SELECT m.id FROM messages m WHERE ";
      for (std::size_t i = 0; i < conditions.size(); ++i) sql += (i ? " AND " : "") + conditions[i];
    }
    return run(sql + " ORDER BY m.internal_date DESC, m.id DESC", args);
  }

  // The relevance statement used when full-text terms had to move into the
  // condition: the rank expression only orders.
  static Outcome ranked(const CompiledQuery& query) {
    // The caller must have checked that rank_match is set. Its placeholder stands in the WITH
    // part, ahead of those in the condition, so it is bound first.
    std::vector<Arg> args{Arg{*query.rank_match}};
    args.insert(args.end(), query.args.begin(), query.args.end());
    // The left join keeps messages the ranking words do not match, and their rank is NULL. SQLite
    // sorts NULL first, so "r.rank IS NULL" leads the order: it is 0 for a ranked row and 1 for
    // the others, which puts the ranked rows on top.
    return run("WITH r AS MATERIALIZED (SELECT rowid AS id, rank FROM messages_fts WHERE messages_fts MATCH ?) "
               "SELECT m.id FROM messages m LEFT JOIN r ON r.id = m.id WHERE (" + query.where +
                   ") ORDER BY r.rank IS NULL, r.rank, m.internal_date DESC, m.id DESC",
               args);
  }

  static CompiledQuery compile_request(const std::string& request, const char* zone = "Europe/Madrid") {
    auto input = decode_input(request);
    EXPECT_TRUE(input) << request;
    // ASSERT macros need a function returning void, so a failed decode is recorded above and an
    // empty query is returned.
    if (!input) return {};
    return compile(*input, kNow, *date::locate_zone(zone));
  }

  // This is 12:00 in Madrid on the day after the change to summer time, so relative dates count
  // back across the change.
  static inline const sys_seconds kNow = sys_days{2024y / 4 / 1} + 10h;
  static inline TempDir* dir_ = nullptr;
  static inline index::Index* index_ = nullptr;
  static inline sqlite3* db_ = nullptr;
};

// Works out the answer from the message rules alone, without the database, so a fault in the SQL
// cannot hide in the expectation.
std::set<std::int64_t> expected_ids(const std::function<bool(const Mail&)>& wanted) {
  std::set<std::int64_t> out;
  for (std::int64_t id = 1; id <= kMessages; ++id) {
    if (wanted(make_mail(id))) out.insert(id);
  }
  return out;
}

bool has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }
// False while the kinds are unknown, even for a message with a pdf name such as 72, just as
// has:pdf must behave.
bool pdf(const Mail& m) { return m.kinds && (*m.kinds & 1) != 0; }

struct OperatorCase {
  std::string name;
  std::string request;
  std::function<bool(const Mail&)> wanted;
};

// The fixture supplies the database and the second base only the parameter; deriving from
// TestWithParam as well would bring in a second copy of Test.
class SearchOperators : public SearchIndex, public ::testing::WithParamInterface<OperatorCase> {};

TEST_P(SearchOperators, FindExactlyTheExpectedMessages) {
  const OperatorCase& c = GetParam();
  const CompiledQuery query = compile_request(c.request);
  // A notice would mean that part of the request was not understood as written.
  EXPECT_TRUE(query.notices.empty()) << c.request;
  const Outcome found = search(query);
  ASSERT_EQ(found.error, "") << c.request;
  const std::set<std::int64_t> ids(found.ids.begin(), found.ids.end());
  // The set has dropped repeats, so a smaller size reveals a message returned more than once.
  EXPECT_EQ(ids.size(), found.ids.size()) << "a message came back twice";
  const std::set<std::int64_t> want = expected_ids(c.wanted);
  // Two empty sets would be equal, so a case that expects no message proves nothing.
  EXPECT_FALSE(want.empty()) << "the case checks nothing: " << c.request;
  EXPECT_EQ(ids, want) << c.request << "\n" << to_json(query);
}

// Conditions on optional fields follow C++ rules: an empty has_attachments differs from 1, so
// NoAttachment expects message 1, whose flag is unknown. Phrase and TwoWordsAnywhere differ by
// messages such as 17, where the words are in the body in reverse order. OlderThan goes back two
// calendar months to 12:00 on 1 February in Madrid, which is 11:00 UTC.
INSTANTIATE_TEST_SUITE_P(
    Operators, SearchOperators,
    ::testing::Values(
        OperatorCase{"Word", R"({"text":"invoice"})", [](const Mail& m) { return m.id % 5 == 0; }},
        OperatorCase{"PrefixWhileTyping", R"({"text":"invo","typing":true})", [](const Mail& m) { return m.id % 5 == 0; }},
        OperatorCase{"DiacriticsIgnored", R"({"text":"cafe"})", [](const Mail& m) { return m.id % 11 == 0; }},
        OperatorCase{"Phrase", R"({"text":"\"weekly report\""})",
                     [](const Mail& m) { return m.subject == "Weekly report"; }},
        OperatorCase{"TwoWordsAnywhere", R"({"text":"weekly report"})",
                     [](const Mail& m) { return m.subject == "Weekly report" || m.id % 17 == 0; }},
        OperatorCase{"From", R"({"text":"from:ana"})", [](const Mail& m) { return m.id % 3 == 0; }},
        OperatorCase{"FromWithAccent", R"({"text":"de:\"ana lopez\""})", [](const Mail& m) { return m.id % 3 == 0; }},
        OperatorCase{"To", R"({"text":"para:dora"})", [](const Mail& m) { return (m.id / 2) % 4 <= 1; }},
        OperatorCase{"Subject", R"({"text":"subject:report"})", [](const Mail& m) { return m.subject == "Weekly report"; }},
        OperatorCase{"HasPdf", R"({"text":"has:pdf"})", pdf},
        OperatorCase{"TieneImagen", R"({"text":"tiene:imagen"})", [](const Mail& m) { return m.kinds && (*m.kinds & 2); }},
        OperatorCase{"HasAttachment", R"({"text":"has:attachment"})", [](const Mail& m) { return m.has_attachments == 1; }},
        OperatorCase{"NoAttachment", R"({"text":"-tiene:adjunto"})", [](const Mail& m) { return m.has_attachments != 1; }},
        OperatorCase{"Filename", R"({"text":"filename:quarterly"})", [](const Mail& m) { return has(m.names, "quarterly"); }},
        OperatorCase{"FilenameSpanish", R"({"text":"archivo:photo.jpg"})", [](const Mail& m) { return has(m.names, "photo.jpg"); }},
        // Madrid is UTC+1 on 1 March: the day starts at 23:00 UTC the day before.
        OperatorCase{"Before", R"({"text":"before:2024-03-01"})",
                     [](const Mail& m) { return m.date < "2024-02-29T23:00:00Z"; }},
        OperatorCase{"After", R"({"text":"despues:2024/3/1"})",
                     [](const Mail& m) { return m.date >= "2024-02-29T23:00:00Z"; }},
        OperatorCase{"AfterInSummer", R"({"text":"after:2024-04-01"})",
                     [](const Mail& m) { return m.date >= "2024-03-31T22:00:00Z"; }},
        // Now is 2024-04-01 12:00 in Madrid; 30 local days back is 2024-03-02
        // 12:00, still winter time (UTC+1).
        OperatorCase{"NewerThan", R"({"text":"newer_than:30d"})",
                     [](const Mail& m) { return m.date >= "2024-03-02T11:00:00Z"; }},
        OperatorCase{"OlderThan", R"({"text":"older_than:2m"})",
                     [](const Mail& m) { return m.date < "2024-02-01T11:00:00Z"; }},
        OperatorCase{"Deleted", R"({"text":"is:deleted"})", [](const Mail& m) { return m.deleted; }},
        OperatorCase{"NotDeleted", R"({"text":"-is:deleted"})", [](const Mail& m) { return !m.deleted; }},
        OperatorCase{"NotWord", R"({"text":"-invoice"})", [](const Mail& m) { return m.id % 5 != 0; }},
        OperatorCase{"Or", R"({"text":"invoice OR coffee"})", [](const Mail& m) { return m.id % 5 == 0 || m.id % 13 == 0; }},
        OperatorCase{"OrWithClause", R"({"text":"coffee OR has:pdf"})", [](const Mail& m) { return m.id % 13 == 0 || pdf(m); }},
        OperatorCase{"OrWithNegation", R"({"text":"from:bob OR -has:attachment"})",
                     [](const Mail& m) { return m.id % 3 == 1 || m.has_attachments != 1; }},
        OperatorCase{"Combined", R"({"text":"from:ana -is:deleted has:pdf before:2024-06-01"})",
                     [](const Mail& m) { return m.id % 3 == 0 && !m.deleted && pdf(m) && m.date < "2024-05-31T22:00:00Z"; }},
        OperatorCase{"RequestFilters", R"({"from":"carla","to":"frank","attachment":"attachment"})",
                     [](const Mail& m) { return m.id % 3 == 2 && (m.id / 2) % 4 == 2 && m.has_attachments == 1; }},
        OperatorCase{"RequestKind", R"({"text":"invoice","attachment":"spreadsheet"})",
                     [](const Mail& m) { return m.id % 5 == 0 && m.kinds && (*m.kinds & 8); }},
        OperatorCase{"Everything", R"({})", [](const Mail&) { return true; }}),
    [](const auto& info) { return info.param.name; });

// Messages with a pdf but without the word coffee must still come back, only later in the order.
TEST_F(SearchIndex, RankedFormOrdersWithoutFiltering) {
  const CompiledQuery query = compile_request(R"({"text":"coffee OR has:pdf"})");
  ASSERT_TRUE(query.rank_match);
  const Outcome found = ranked(query);
  ASSERT_EQ(found.error, "");
  const std::set<std::int64_t> want = expected_ids([](const Mail& m) { return m.id % 13 == 0 || pdf(m); });
  ASSERT_EQ(found.ids.size(), want.size());
  // The messages that match the ranking words come first.
  const auto coffee_count = static_cast<std::size_t>(
      std::count_if(want.begin(), want.end(), [](std::int64_t id) { return id % 13 == 0; }));
  // There are 23 multiples of 13 up to 300 and all of them are wanted, so positions 0 to 22 must
  // hold them and no later position may.
  for (std::size_t i = 0; i < found.ids.size(); ++i) {
    EXPECT_EQ(found.ids[i] % 13 == 0, i < coffee_count) << "position " << i << " id " << found.ids[i];
  }
}

// Texts a user (or anything pasted into the search field) may send.
std::vector<std::string> hostile_texts() {
  // Mixes SQL fragments, full-text operators, half-open quotes, search operators with odd values,
  // control characters and text outside ASCII. The two strings with a NUL are built with a length,
  // since a plain literal would end at that byte.
  std::vector<std::string> texts = {
      "'", "\"", "''", "\"\"\"", "';", "; DROP TABLE messages; --", "x'); DROP TABLE messages; --",
      "--", "-- comment", ")", "(", "((((", "))))", "(invoice", "invoice)", "*", "inv*", "* invoice",
      "NEAR", "NEAR(invoice coffee)", "NEAR(invoice coffee, 2)", "invoice NEAR coffee", "AND", "OR", "NOT",
      "invoice AND coffee", "invoice OR", "OR OR OR", "invoice NOT coffee", "AND OR NOT", "a OR b OR",
      "subject:*", "from:\"", "from:\"x", "subject:\"a\" OR \"b", "to:'", "filename:'; --", "filename:*",
      "filename:\"NEAR(a\"", "has:pdf' OR 1=1 --", "has:", "is:deleted' --", "before:2024-01-01'",
      "newer_than:7d OR 1=1", "older_than:-1d", "foo:bar", "^invoice", "+invoice", "invoice^2",
      "subject:^x", "{subject from_addr}: x", "subject : x", "body_text:x", "rowid:1", "col:\"x\"",
      "-\"", "\"-", "- - -", "-(", "-has:pdf -is:deleted -\"weekly report\" -from:ana", "a:b:c",
      "\\", "\\\"", "%", "_", "invoice%", "x\xC2\xA0y", "\xF0\x9F\x92\xA9", "\xEF\xBC\xA1\xEF\xBC\xA2",
      "caf\xC3\xA9 OR \"t\xC3\xA9\"", "\x01\x02\x03", "a\tb\nc\rd", "\x7F", "\xC2\x85",
      std::string("nul\0inside", 10), std::string("\0", 1), "=", "!=", "?", "?1", ":1", "@a", "$a",
      "invoice\"coffee", "say\"hi\" OR \"", "x\" AND \"y", "subject:x*", "from:a OR -to:b OR has:pdf",
  };
  // Longer than a request may carry, so compile() gets it directly while the JSON interface must
  // refuse it.
  std::string long_word(100000, 'z');
  texts.push_back(long_word);
  // Exactly the largest text that the JSON interface accepts.
  texts.push_back(std::string(kMaxTextBytes, 'y'));
  std::string many_clauses;
  // Makes 2400 terms, far more than the compiler keeps, so the statement must stay within what
  // SQLite accepts.
  for (int i = 0; i < 1200; ++i) many_clauses += "has:pdf -is:deleted ";
  texts.push_back(many_clauses);
  std::string many_words;
  for (int i = 0; i < 3000; ++i) many_words += fmt::format("w{} ", i);
  texts.push_back(many_words);
  std::string many_or;
  // Builds one chain of 4000 alternatives with every second one negated, which forces the words
  // out of match and into the condition.
  for (int i = 0; i < 2000; ++i) many_or += fmt::format("w{} OR -x{} OR ", i, i);
  texts.push_back(many_or);
  // Parentheses nested this deeply would strain a parser that took them as grouping.
  std::string deep(5000, '(');
  texts.push_back(deep + "invoice" + std::string(5000, ')'));
  return texts;
}

TEST_F(SearchIndex, HostileTextAlwaysRunsAndChangesNothing) {
  for (const std::string& text : hostile_texts()) {
    for (bool typing : {false, true}) {
      SearchInput input;
      input.text = text;
      input.typing = typing;
      // The sender filter gets the same text, except the huge ones: a phrase
      // of thousands of words is correct but slow to match row by row.
      if (text.size() < 200) input.from = text;
      const CompiledQuery query = compile(input, kNow, *date::locate_zone("America/Sao_Paulo"));
      // Failure messages show only the start, as some texts are tens of thousands of bytes long.
      const std::string shown = text.substr(0, 60);
      const Outcome found = search(query);
      EXPECT_EQ(found.error, "") << shown << "\n" << to_json(query).substr(0, 400);
      // Set only when full-text terms moved into the condition, so the ranked statement is run for
      // those queries alone.
      if (query.rank_match) {
        EXPECT_EQ(ranked(query).error, "") << shown;
      }
      // The same request through the JSON interface gives the same reply;
      // a text over its limit is refused there instead.
      nlohmann::json request = {{"text", text}, {"typing", typing}};
      // The request must carry the same filter as the input above, or the two replies could not be
      // equal.
      if (input.from) request["from"] = *input.from;
      // dump() throws on text that is not valid UTF-8, so each entry of hostile_texts() must be
      // valid.
      auto reply = compile_json(request.dump(), kNow, *date::locate_zone("America/Sao_Paulo"));
      if (text.size() > kMaxTextBytes) {
        ASSERT_FALSE(reply) << shown;
        EXPECT_EQ(reply.error(), (SearchError{SearchErrorKind::TooLong, "text"}));
        // There is no reply to compare with; the query itself has already been run above.
        continue;
      }
      ASSERT_TRUE(reply) << shown;
      EXPECT_EQ(*reply, to_json(query)) << shown;
    }
  }
  // Reading the count shows that the table still exists and that no text added or removed a row.
  const Outcome count = run("SELECT count(*) FROM messages", {});
  ASSERT_EQ(count.error, "");
  EXPECT_EQ(count.ids, std::vector<std::int64_t>{kMessages});
}

}  // namespace
}  // namespace tolm::search
