// The writer's quick tokenizer against SQLite's own "unicode61": the same
// tokens (bytes, offsets, flags) and the same result for every text, with
// every set of arguments, and a writer index whose full-text rows are those
// SQLite's tokenizer makes.
#include "core/index/index.h"
#include "core/index/tokenizer.h"
#include "index_test_support.h"
#include "param_name.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace tolm::index {
namespace {

using testing::RawDb;
using testing::TempDir;

// These tests run two tokenizers side by side, SQLite's own "unicode61" and the quick one
// registered under the same name, and require equal output. Tokenizer opens a private connection,
// looks the tokenizer up and creates an instance; tokenize() collects each callback as a Token
// inside a Tokenized along with the return code. Fixed texts, random texts and very long ones pass
// through both, with the callback sometimes stopping early. The last test compares at the level of
// the full-text index, matching the rows a writer index stored against a table built by a plain
// connection.
struct Token {
  int flags;
  std::string text;
  int start;
  int end;
  friend bool operator==(const Token&, const Token&) = default;
};

// Equality covers the return code as well as the tokens, so a run that stops at the right place
// with the wrong code still fails.
struct Tokenized {
  int result = SQLITE_OK;
  std::vector<Token> tokens;
  friend bool operator==(const Tokenized&, const Tokenized&) = default;
};

// GoogleTest finds this by its name and argument type and uses it for failure messages. Token text
// goes through PrintToString, so broken UTF-8 and zero bytes stay readable.
void PrintTo(const Tokenized& tokenized, std::ostream* out) {
  *out << "result " << tokenized.result << ":";
  for (const auto& token : tokenized.tokens) {
    *out << " [" << ::testing::PrintToString(token.text) << " " << token.start << "-" << token.end << " f"
         << token.flags << "]";
  }
}

// A connection's "unicode61" tokenizer, created with some arguments.
class Tokenizer {
 public:
  using xTokenizeFn = int(Fts5Tokenizer*, void*, int, const char*, int,
                          int (*)(void*, int, const char*, int, int, int));

  Tokenizer(bool quick, const std::vector<const char*>& arguments) {
    // Each object has its own connection, so registering the quick tokenizer on one cannot affect
    // the other.
    EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    if (quick) {
      EXPECT_TRUE(use_quick_tokenizer(db_));
    }
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, "SELECT fts5(?1)", -1, &stmt, nullptr), SQLITE_OK);
    // This is how SQLite hands out the FTS5 interface: the statement writes the pointer into api_
    // when it is stepped. The type name must match exactly, or api_ stays null.
    sqlite3_bind_pointer(stmt, 1, static_cast<void*>(&api_), "fts5_api_ptr", nullptr);
    sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    EXPECT_NE(api_, nullptr);
    void* user_data = nullptr;
    // Both kinds are found under the same name; which functions come back depends on whether the
    // quick one was registered on this connection.
    EXPECT_EQ(api_->xFindTokenizer(api_, "unicode61", &user_data, &calls_), SQLITE_OK);
    // xCreate takes an array of non-const pointers, so it gets a copy of the arguments.
    std::vector<const char*> copy = arguments;
    // The code is kept rather than checked here, because one test passes arguments that must be
    // refused.
    created_ = calls_.xCreate(user_data, copy.data(), static_cast<int>(copy.size()), &instance_);
  }
  ~Tokenizer() {
    // A refused creation leaves no instance to delete. A live one goes before its connection is
    // closed.
    if (instance_ != nullptr) calls_.xDelete(instance_);
    sqlite3_close(db_);
  }
  // A copy would delete the same instance and close the same connection twice.
  Tokenizer(const Tokenizer&) = delete;
  Tokenizer& operator=(const Tokenizer&) = delete;

  int created() const { return created_; }
  xTokenizeFn* tokenize_function() const { return calls_.xTokenize; }

  // The callback answers `answer` at its token number `stop_at` (none when negative).
  Tokenized tokenize(std::string_view text, int stop_at = -1, int answer = SQLITE_OK) const {
    struct Context {
      Tokenized out;
      int stop_at;
      int answer;
    } context{{}, stop_at, answer};
    // The lambda captures nothing, so it converts to the plain function pointer SQLite expects;
    // its state travels through the context pointer.
    auto note = [](void* pointer, int flags, const char* token, int size, int start, int end) {
      auto* c = static_cast<Context*>(pointer);
      c->out.tokens.push_back({flags, std::string(token, static_cast<std::size_t>(size)), start, end});
      // The token is stored before the check, so its number is the size minus one and the stopping
      // token is part of the result. With stop_at -1 the test never holds.
      return static_cast<int>(c->out.tokens.size()) - 1 == c->stop_at ? c->answer : SQLITE_OK;
    };
    context.out.result = calls_.xTokenize(instance_, &context, FTS5_TOKENIZE_DOCUMENT, text.data(),
                                          static_cast<int>(text.size()), note);
    return context.out;
  }

 private:
  sqlite3* db_ = nullptr;
  fts5_api* api_ = nullptr;
  fts5_tokenizer calls_{};
  Fts5Tokenizer* instance_ = nullptr;
  int created_ = SQLITE_ERROR;
};

// The first set must stay in front, since the long-text test takes it from there. The empty one
// runs the defaults, and the last two use characters of more than one byte.
const std::vector<std::vector<const char*>> kArgumentSets = {
    {"remove_diacritics", "2"},
    {},
    {"remove_diacritics", "0"},
    {"remove_diacritics", "1"},
    {"tokenchars", "-_."},
    {"separators", "aeX"},
    {"categories", "L* N* Co Mn"},
    {"remove_diacritics", "2", "tokenchars", "\xC3\xA9\xE2\x80\x99"},
    {"remove_diacritics", "2", "separators", "\xC3\xA9"},
};

// The set without arguments would otherwise give an empty test name.
std::string argument_name(const std::vector<const char*>& arguments) {
  std::string name;
  for (const char* argument : arguments) name += std::string(argument) + " ";
  return name.empty() ? "(none)" : name;
}

// Some literals are split, as in "\xA9" "e", because a hex escape would swallow a following letter
// that is also a hex digit. The text with zero bytes is given its length, or it would end after
// "nul"; 18 takes in the 17 written characters and the closing zero.
const std::vector<std::string_view> kTexts = {
    "",
    "Hello, World! 42 times_over e-mail user.name@example.org",
    "   leading and trailing   ",
    "Cr\xC3\xA8me Br\xC3\xBBl\xC3\xA9" "e, \xC3\x91" "and\xC3\xBA and CAF\xC3\x89",
    "cafe\xCC\x81 and e\xCC\x81\xCC\x81x",                        // decomposed accents
    "\xCC\x81" "abc \xCC\x81 \xCC\x81\xCC\x81",                   // marks with nothing before them
    "\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1 \xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0",  // Greek, Cyrillic
    "\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x82\xBF\xE3\x83\xAF\xE3\x83\xBC is tall",                        // CJK
    "thumbs \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD up",                                                   // emoji
    "a\xC2\xA0" "b\xE2\x80\x9C" "quoted\xE2\x80\x9D it\xE2\x80\x99s a\xE2\x80\x94" "b",          // nbsp, quotes, dash
    "\x80" "abc \xBF\xBF x\xC3",                                   // stray continuation bytes, cut lead byte
    "\xC3(a \xC0\x80 \xED\xA0\x80 \xEF\xBF\xBE \xEF\xBF\xBF end",  // overlong, surrogate, non-characters
    "five \xF8\x88\x80\x80\x80 six \xFC\x84\x80\x80\x80\x80 run \xC3\x80\x80\x80\x80\x80\x80x",
    std::string_view("nul\0inside\0\0words", 18),
    "\xE1\xBA\x9E \xC8\xBA \xC2\xB5 \xC4\xB0stanbul \xEF\xAC\x81nance",  // folds that change length
    "MiXeD123ABC def\xC3\x89GHI xyz\xCC\x81\xC3\xA9",
};

// The strings random texts are made of.
const std::vector<std::string_view> kPieces = {
    "a", "Z", "q", "0", "9", " ", ",", ".", "-", "_", "@", "\t", "\n", std::string_view("\0", 1),
    "\xC3\xA9", "\xC3\x89", "\xC3\xB1", "\xC3\x9F", "\xCC\x81", "\xCC\xA7", "\xC2\xA0", "\xC2\xB5",
    "\xCE\xA3", "\xD0\x96", "\xE2\x80\x99", "\xE2\x80\x94", "\xE6\x9D\xB1", "\xE3\x82\xBF", "\xEF\xBC\xA1",
    "\xF0\x9F\x91\x8D", "\xF0\x90\x90\x80", "\x80", "\xBF", "\xC3", "\xE2\x80", "\xF0\x9F", "\xFF", "\xFE",
    "\xC0\x80", "\xED\xA0\x80", "\xF8\x88\x80\x80\x80", "Word", "ALLCAPS", "mIxEd",
};

// Joins 0 to 24 pieces. Since some are cut or stray bytes, neighbours can form new characters,
// such as "\xC3" followed by "\x80", or stay broken. The generator is passed by reference, so each
// call continues its sequence.
std::string random_text(std::mt19937& random) {
  std::uniform_int_distribution<std::size_t> length(0, 24);
  std::uniform_int_distribution<std::size_t> piece(0, kPieces.size() - 1);
  std::string text;
  for (std::size_t n = length(random); n > 0; --n) text += kPieces[piece(random)];
  return text;
}

class QuickTokenizerMatches : public ::testing::TestWithParam<std::vector<const char*>> {};

TEST_P(QuickTokenizerMatches, SqlitesOwnOnEveryText) {
  const Tokenizer sqlite(false, GetParam());
  const Tokenizer quick(true, GetParam());
  ASSERT_EQ(sqlite.created(), SQLITE_OK);
  ASSERT_EQ(quick.created(), SQLITE_OK);
  // If both were the same function, the comparisons below would only test SQLite against itself.
  ASSERT_NE(quick.tokenize_function(), sqlite.tokenize_function());
  for (const auto text : kTexts) {
    SCOPED_TRACE(::testing::PrintToString(std::string(text)));
    const Tokenized expected = sqlite.tokenize(text);
    EXPECT_EQ(quick.tokenize(text), expected);
    // The callback stopping the tokenizer, early or at the last token.
    for (const int answer : {SQLITE_DONE, SQLITE_ERROR}) {
      // Stops at the first, third and last token. A text without tokens gives -1 for the last,
      // which is skipped; one with fewer than three never reaches number 2 and simply runs to its
      // end.
      for (int stop_at : {0, 2, static_cast<int>(expected.tokens.size()) - 1}) {
        if (stop_at < 0) continue;
        EXPECT_EQ(quick.tokenize(text, stop_at, answer), sqlite.tokenize(text, stop_at, answer))
            << "answer " << answer << " at token " << stop_at;
      }
    }
  }
  // The fixed seed gives the same texts on each run with the same standard library, so a failure
  // can be repeated.
  std::mt19937 random(20261218);
  for (int round = 0; round < 4000; ++round) {
    const std::string text = random_text(random);
    // Every fifth round stops early, at a token from 0 to 6: round 10 stops at token 3 with
    // SQLITE_DONE, round 15 at token 1 with SQLITE_ERROR. In the other rounds the answer is not
    // used.
    const int stop_at = round % 5 == 0 ? round % 7 : -1;
    const int answer = round % 2 == 0 ? SQLITE_DONE : SQLITE_ERROR;
    // ASSERT ends the test at the first difference instead of reporting thousands.
    ASSERT_EQ(quick.tokenize(text, stop_at, answer), sqlite.tokenize(text, stop_at, answer))
        << ::testing::PrintToString(text);
  }
}

INSTANTIATE_TEST_SUITE_P(Arguments, QuickTokenizerMatches, ::testing::ValuesIn(kArgumentSets),
                         [](const auto& info) { return test::param_name(argument_name(info.param), info.index); });

TEST(QuickTokenizer, RefusesWhatSqliteRefuses) {
  // An option without its value, a value out of range and an unknown option. The quick tokenizer
  // must return the same error code, not merely fail.
  for (const std::vector<const char*>& arguments :
       {std::vector<const char*>{"remove_diacritics"}, {"remove_diacritics", "3"}, {"no_such_option", "1"}}) {
    const Tokenizer sqlite(false, arguments);
    const Tokenizer quick(true, arguments);
    EXPECT_NE(sqlite.created(), SQLITE_OK);
    EXPECT_EQ(quick.created(), sqlite.created());
  }
}

// A text far longer than one word, and one word far longer than the buffer
// kept between texts.
TEST(QuickTokenizer, LongTextsAndWords) {
  const Tokenizer sqlite(false, kArgumentSets.front());
  const Tokenizer quick(true, kArgumentSets.front());
  std::string text;
  std::mt19937 random(7);
  while (text.size() < 200'000) text += random_text(random) + " ";
  EXPECT_EQ(quick.tokenize(text), sqlite.tokenize(text));
  // One word of 1,500,012 bytes. Its only non-ASCII letter comes after 1.5 million ASCII ones, so
  // a change of handling late in a word is covered too.
  const std::string word = std::string(1'500'000, 'Q') + "\xC3\x89" + std::string(10, 'x');
  EXPECT_EQ(quick.tokenize(word), sqlite.tokenize(word));
  // Runs on the same instance after the huge word, to show that nothing of it carries over into a
  // short text.
  EXPECT_EQ(quick.tokenize("short Text"), sqlite.tokenize("short Text"));
}

// The writer index tokenizes with it; its full-text rows are exactly those
// SQLite's tokenizer makes of the same texts.
TEST(QuickTokenizer, TheWriterIndexHoldsTheTokensSqliteMakes) {
  TempDir dir;
  auto index = testing::open_fresh(dir);
  const Time now = std::chrono::sys_days{std::chrono::year{2024} / 3 / 5};
  NewAccount account{"A", "imap", "password", "u", "r", std::nullopt, std::nullopt, {schedule::Interval{360}}};
  const auto account_id = *index.add_account(account, now);
  const auto folder = *index.upsert_folder(account_id, "INBOX", std::nullopt, true);
  Batch batch;
  batch.folder_id = folder;
  batch.uidvalidity = 1;
  std::uint32_t uid = 0;
  for (const auto text : kTexts) {
    NewMessage m;
    // Increments uid before its use below, so message 1 holds text 0 with text 1 as its
    // recipients, and the modulo wraps the last message round to text 0.
    m.sha256.fill(static_cast<std::uint8_t>(++uid));
    m.mbox_path = "a.mbox";
    m.subject = std::string(text);
    m.from_addr = "Ren\xC3\xA9 <rene@example.org>";
    m.to_addrs = std::string(kTexts[uid % kTexts.size()]);
    m.body_text = std::string(text) + " " + std::string(kTexts[(uid + 3) % kTexts.size()]);
    m.attachment_names = std::string(text);
    m.uid = uid;
    batch.new_messages.push_back(std::move(m));
  }
  batch.last_uid = uid;
  ASSERT_TRUE(index.commit_batch(batch));

  RawDb db(dir.path / "index.sqlite");
  // An "instance" vocabulary table has one row per token occurrence, with its document, column and
  // position. All these tables live in this connection's temp schema and leave the index file
  // unchanged. The connection never registers the quick tokenizer, so temp.plain is filled by
  // SQLite's own.
  ASSERT_EQ(db.exec("CREATE VIRTUAL TABLE temp.written USING fts5vocab(main, messages_fts, instance);"
                    "CREATE VIRTUAL TABLE temp.plain USING fts5(subject, from_addr, to_addrs, body_text, "
                    "tokenize = 'unicode61 remove_diacritics 2');"
                    "INSERT INTO temp.plain (rowid, subject, from_addr, to_addrs, body_text) "
                    "SELECT m.id, m.subject, m.from_addr, m.to_addrs, NULL FROM messages m;"),
            "");
  // The body texts are not stored in the messages table: feed them again.
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db.db, "UPDATE temp.plain SET body_text = ?2 WHERE rowid = ?1", -1, &stmt, nullptr),
            SQLITE_OK);
  std::int64_t row = 0;
  for (const auto& m : batch.new_messages) {
    // Relies on a new database numbering the messages 1, 2, 3 and so on in batch order, so that
    // each body lands beside its own subject.
    sqlite3_bind_int64(stmt, 1, ++row);
    // SQLITE_STATIC makes no copy of the text; the batch stays unchanged until the step below is
    // done.
    sqlite3_bind_text(stmt, 2, m.body_text->data(), static_cast<int>(m.body_text->size()), SQLITE_STATIC);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_DONE);
    // A statement must be reset before new values can be bound for the next message.
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  ASSERT_EQ(db.exec("CREATE VIRTUAL TABLE temp.expected USING fts5vocab(temp, plain, instance);"), "");
  const auto written = db.rows("SELECT term, doc, col, offset FROM temp.written ORDER BY 1, 2, 3, 4");
  // Two empty lists would also be equal, so this makes sure there is something to compare.
  EXPECT_GT(written.size(), 100u);
  // Both sides are sorted by all four columns, so the order in which the rows were written does
  // not matter.
  EXPECT_EQ(written, db.rows("SELECT term, doc, col, offset FROM temp.expected ORDER BY 1, 2, 3, 4"));
}

}  // namespace
}  // namespace tolm::index
