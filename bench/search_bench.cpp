// Search speed on a large archive: an index of 100,000 synthetic messages is
// built once in a temporary folder, then for ten typical queries the bench
// times the compiler alone and the compiler plus the first page of results
// (50 hits, the statement the search page runs: full-text join, ranked or
// plain form). Figures are per query; aggregates are the median and the 95th
// percentile over the repetitions.
//
//   build/release/bench/search_bench --benchmark_repetitions=30 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <date/tz.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/index/index.h"
#include "core/search/compiler.h"

namespace {

using namespace std::chrono;
using tolm::search::Arg;
using tolm::search::CompiledQuery;

// Must stay a multiple of 1000: build_index fills whole blocks of 1000, so 1500 would store 2000
// messages.
constexpr int kMessages = 100000;
constexpr int kPageSize = 50;

// A fixed clock rather than the real one, so that relative queries such as newer_than:30d keep
// selecting the same messages on every run. It is also the upper bound of the generated dates.
const sys_seconds kNow = sys_days{2025y / 6 / 1} + 12h;

// State shared by the whole bench: build_index fills it once, the timed functions read it, and
// main closes the index and removes the folder at the end.
struct Fixture {
  std::filesystem::path dir;
  std::unique_ptr<tolm::index::Index> index;
  const date::time_zone* zone = nullptr;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Random lower-case words of 4 to 10 letters.
std::vector<std::string> random_words(std::mt19937_64& random, std::size_t count) {
  std::uniform_int_distribution<int> letter('a', 'z');
  std::uniform_int_distribution<int> length(4, 10);
  std::vector<std::string> words;
  words.reserve(count);
  // Duplicates are not filtered out, so a word may occur at more than one rank.
  while (words.size() < count) {
    std::string word;
    // The length is drawn once, when the loop starts, and then counted down.
    for (int i = length(random); i > 0; --i) word.push_back(static_cast<char>(letter(random)));
    words.push_back(std::move(word));
  }
  return words;
}

// Draws ranks 0..size-1 with a probability falling off as 1/rank, the shape
// of word and sender frequencies in real mail.
struct ZipfRank {
  // Number of ranks, a double because pow needs one. It must be at least 1: with 0 the subtraction
  // below would wrap around.
  double size;
  std::size_t operator()(std::mt19937_64& random) const {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // A uniform exponent spreads the draws evenly over the logarithm of the rank, so low ranks
    // come up far more often. With size 50000, a draw of 0.5 gives pow = 223.6, truncated to 223,
    // hence rank 222; rank 0 takes every draw below ln 2 / ln 50000, about 6% of them.
    const auto rank = static_cast<std::size_t>(std::pow(size, unit(random))) - 1;
    return std::min(rank, static_cast<std::size_t>(size) - 1);
  }
};

// 50,000 words; the words the queries use sit at ranks that make each appear
// in a few per cent of the messages, as query words typically do.
std::vector<std::string> make_vocabulary(std::mt19937_64& random) {
  std::vector<std::string> words = random_words(random, 50000);
  // Rank 90 is drawn with probability ln(92/91) / ln(50000), about 0.1%, so a body of 60 words
  // contains "report" in about 6% of the messages; at rank 600 "receipt" reaches about 1%. Moving
  // a word to another rank changes how many hits its query has.
  words[90] = "report";
  words[120] = "meeting";
  words[150] = "invoice";
  words[300] = "budget";
  words[400] = "quarterly";
  words[600] = "receipt";
  return words;
}

// 300 senders, a few of them writing most of the mail.
std::vector<std::string> make_senders(std::mt19937_64& random) {
  std::vector<std::string> names = random_words(random, 300);
  // By the same formula over 300 names, rank 10 sends about 1.5% of the mail and rank 20 about
  // 0.8%.
  names[10] = "ana";
  names[20] = "bob";
  return names;
}

void build_index() {
  Fixture& f = fixture();
  // mkdtemp replaces the X's in place, so the pattern has to be a writable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "tolm-search-bench-XXXXXX").string();
  f.dir = ::mkdtemp(pattern.data());
  auto opened = tolm::index::Index::open(f.dir / "index.sqlite");
  if (!opened) {
    std::fprintf(stderr, "index: %s\n", opened.error().message().c_str());
    std::exit(1);
  }
  f.index = std::make_unique<tolm::index::Index>(std::move(*opened));
  // The zone belongs to the date library's time zone database, so the fixture holds a plain
  // pointer and does not free it.
  f.zone = date::locate_zone("Europe/Madrid");

  tolm::index::NewAccount account{"Work", "imap", "password", "me", "account-0", std::nullopt, std::nullopt, {}};
  const auto account_id = f.index->add_account(account, system_clock::now());
  const auto folder_id = f.index->upsert_folder(*account_id, "INBOX", std::nullopt, true);

  // One engine with a fixed seed feeds the vocabulary, the senders and all messages in turn.
  // Adding, removing or reordering a draw changes everything generated after it, and figures are
  // then no longer comparable with earlier runs.
  std::mt19937_64 random(42);
  const std::vector<std::string> words = make_vocabulary(random);
  const std::vector<std::string> senders = make_senders(random);
  const ZipfRank word_rank{static_cast<double>(words.size())};
  const ZipfRank sender_rank{static_cast<double>(senders.size())};
  auto word = [&]() -> const std::string& { return words[word_rank(random)]; };
  std::uniform_int_distribution<int> hundred(0, 99);
  const sys_seconds first = sys_days{2020y / 1 / 1};
  // About 1978 days, over which dates are spread evenly: the last 30 days hold about 1.5% of the
  // messages, those before 2023 about 55%.
  const auto span = duration_cast<seconds>(kNow - first).count();
  std::uniform_int_distribution<long long> when(0, span);

  std::uint32_t uid = 0;
  for (int start = 0; start < kMessages; start += 1000) {
    tolm::index::Batch batch;
    batch.folder_id = *folder_id;
    batch.uidvalidity = 1;
    for (int i = start; i < start + 1000; ++i) {
      tolm::index::NewMessage m;
      // Not a real digest: the counter in its first bytes is enough to make each message's value
      // distinct without hashing anything.
      std::memcpy(m.sha256.data(), &i, sizeof i);
      m.internal_date = first + seconds{when(random)};
      m.size = 2000;
      // No mbox file is written; path, offset and length only fill the row, as if messages of 2000
      // bytes lay end to end.
      m.mbox_path = "accounts/work/folders/inbox/2024/2024-01.mbox";
      m.mbox_offset = static_cast<std::uint64_t>(i) * 2000;
      m.mbox_length = 2000;
      // About 1 subject in 100 carries the fixed phrase, which gives the "quarterly report" query
      // some 1,000 sure matches.
      m.subject = hundred(random) == 0 ? fmt::format("Quarterly report {}", word())
                                       : fmt::format("{} {} {}", word(), word(), word());
      const std::string& sender = senders[sender_rank(random)];
      m.from_addr = fmt::format("{} {} <{}@example.com>", sender, word(), sender);
      m.to_addrs = fmt::format("{}@example.org", senders[sender_rank(random)]);
      std::string body;
      for (int k = 0; k < 60; ++k) body += word() + " ";
      m.body_text = body;
      const bool attached = hundred(random) < 25;
      m.has_attachments = attached;
      if (attached) {
        // Sets exactly one of bits 0 to 5. A quarter of the messages have an attachment and 17 of
        // the 100 draws leave remainder 0, so about 4% of all messages get kind 1 and a .pdf name.
        const std::uint32_t kinds = 1u << (hundred(random) % 6);
        m.attachment_kinds = kinds;
        m.attachment_names = fmt::format("{}-{}.{}", word(), i, kinds == 1 ? "pdf" : "dat");
      }
      m.uid = ++uid;
      batch.new_messages.push_back(std::move(m));
    }
    batch.last_uid = uid;
    if (auto done = f.index->commit_batch(batch); !done) {
      std::fprintf(stderr, "commit: %s\n", done.error().message().c_str());
      std::exit(1);
    }
  }
  // Marks every twentieth id as deleted on the server, so that -is:deleted has rows to exclude.
  // sqlite3_free accepts null, so it needs no check when no error text was set.
  char* message = nullptr;
  sqlite3_exec(f.index->connection().raw(),
               "UPDATE messages SET deleted_on_server_at = '2025-01-01T00:00:00Z' WHERE id % 20 = 0;",
               nullptr, nullptr, &message);
  sqlite3_free(message);
}

// Expects messages under the alias m. Both subqueries sort alike, locations not yet gone first and
// then the lowest folder id, so the name and the special use come from the same folder.
const char* const kSelectList =
    "m.id, m.account_id, m.internal_date, m.subject, m.from_addr, m.to_addrs, m.size, m.has_attachments, "
    "m.deleted_on_server_at, "
    "(SELECT f.remote_name FROM message_locations l JOIN folders f ON f.id = l.folder_id WHERE l.message_id = m.id "
    "ORDER BY l.gone_at IS NOT NULL, f.id LIMIT 1) AS folder, "
    "(SELECT f.special_use FROM message_locations l JOIN folders f ON f.id = l.folder_id WHERE l.message_id = m.id "
    "ORDER BY l.gone_at IS NOT NULL, f.id LIMIT 1) AS folder_special_use";

// The first page in relevance order when the query can rank, else newest
// first, as the search page asks for it.
int first_page(const CompiledQuery& query) {
  std::vector<Arg> args;
  std::string conditions;
  // A bare "1" without arguments means no filter, so no condition is added to the statement.
  if (!(query.where == "1" && query.args.empty())) {
    conditions = "(" + query.where + ")";
    args = query.args;
  }
  std::string sql;
  if (query.match) {
    sql = fmt::format("SELECT {} FROM messages_fts JOIN messages m ON m.id = messages_fts.rowid WHERE messages_fts MATCH ?",
                      kSelectList);
    if (!conditions.empty()) sql += " AND " + conditions;
    sql += " ORDER BY messages_fts.rank, m.id DESC LIMIT ? OFFSET 0";
    // Placeholders are bound by position and MATCH comes before the conditions in the SQL, so its
    // argument goes to the front.
    args.insert(args.begin(), Arg{*query.match});
  } else if (query.rank_match) {
    // Here the text only ranks and does not filter: the LEFT JOIN keeps messages without a text
    // match, and "r.rank IS NULL" sorts them after the ranked ones.
    sql = fmt::format(
        "WITH r AS MATERIALIZED (SELECT rowid AS id, rank FROM messages_fts WHERE messages_fts MATCH ?) "
        "SELECT {} FROM messages m LEFT JOIN r ON r.id = m.id",
        kSelectList);
    if (!conditions.empty()) sql += " WHERE " + conditions;
    sql += " ORDER BY r.rank IS NULL, r.rank, m.internal_date DESC, m.id DESC LIMIT ? OFFSET 0";
    args.insert(args.begin(), Arg{*query.rank_match});
  } else {
    sql = fmt::format("SELECT {} FROM messages m", kSelectList);
    if (!conditions.empty()) sql += " WHERE " + conditions;
    sql += " ORDER BY m.internal_date DESC, m.id DESC LIMIT ?";
  }
  // The LIMIT placeholder is last in all three forms, so its value is appended last. One row
  // beyond the page is asked for, so a count of 51 means there are more than 50 hits.
  args.emplace_back(std::uint64_t{kPageSize + 1});

  sqlite3* db = fixture().index->connection().raw();
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "prepare: %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
  for (std::size_t i = 0; i < args.size(); ++i) {
    // SQLite numbers parameters from 1.
    const int index = static_cast<int>(i) + 1;
    if (const auto* number = std::get_if<std::uint64_t>(&args[i])) {
      sqlite3_bind_int64(stmt, index, static_cast<sqlite3_int64>(*number));
    } else {
      const std::string& text = std::get<std::string>(args[i]);
      // SQLITE_STATIC makes SQLite use the text without copying it, so args must stay alive and
      // unchanged until the statement is finalized.
      sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    }
  }
  // Rows are stepped through and counted but no column is read, so the time is that of the
  // statement itself.
  int rows = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) ++rows;
  sqlite3_finalize(stmt);
  return rows;
}

struct Query {
  const char* name;
  const char* request;
};

// Each name becomes part of a benchmark name; each request is the JSON the compiler decodes, which
// is why the phrase has escaped quotes inside its text.
constexpr Query kQueries[] = {
    {"word_typing", R"({"text":"invo","typing":true})"},
    {"from", R"({"text":"from:ana"})"},
    {"has_pdf", R"({"text":"has:pdf"})"},
    {"before", R"({"text":"before:2023-01-01"})"},
    {"newer_than", R"({"text":"newer_than:30d"})"},
    {"phrase", R"({"text":"\"quarterly report\""})"},
    {"from_and_pdf", R"({"text":"from:ana has:pdf"})"},
    {"word_or_clause", R"({"text":"invoice OR has:pdf"})"},
    {"not_deleted_word", R"({"text":"-is:deleted meeting"})"},
    {"spanish", R"({"text":"de:bob tiene:hoja antes:2024"})"},
};

// first_page needs the compiled query as a structure, so this decodes the request and compiles it
// with the same clock and zone as compile_json gets.
CompiledQuery compile_request(const char* request) {
  auto input = tolm::search::decode_input(request);
  return tolm::search::compile(*input, kNow, *fixture().zone);
}

void compile_only(benchmark::State& state, const char* request) {
  for (auto _ : state) {
    auto reply = tolm::search::compile_json(request, kNow, *fixture().zone);
    benchmark::DoNotOptimize(reply);
  }
}

void compile_and_first_page(benchmark::State& state, const char* request) {
  int rows = 0;
  for (auto _ : state) {
    auto reply = tolm::search::compile_json(request, kNow, *fixture().zone);
    benchmark::DoNotOptimize(reply);
    rows = first_page(compile_request(request));
  }
  // Rows of the last iteration, at most 51; a query that unexpectedly reports 0 shows that data
  // and query no longer fit together.
  state.counters["rows"] = rows;
}

double p95(const std::vector<double>& values) {
  std::vector<double> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  // Nearest-rank percentile: for 30 repetitions ceil(28.5) = 29, so index 28, the second largest
  // value. At least one value is required.
  const auto at = static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(sorted.size()))) - 1;
  return sorted[std::min(at, sorted.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  const auto started = steady_clock::now();
  build_index();
  std::fprintf(stderr, "built an index of %d messages in %.1f s\n", kMessages,
               duration<double>(steady_clock::now() - started).count());

  for (const Query& query : kQueries) {
    benchmark::RegisterBenchmark(fmt::format("compile/{}", query.name).c_str(), compile_only, query.request)
        ->Unit(benchmark::kMicrosecond)
        ->ComputeStatistics("p95", p95);
  }
  // One iteration per repetition makes each sample a single query, so the 95th percentile is taken
  // over individual runs and not over averages of many.
  for (const Query& query : kQueries) {
    benchmark::RegisterBenchmark(fmt::format("compile_and_first_page/{}", query.name).c_str(),
                                 compile_and_first_page, query.request)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->ComputeStatistics("p95", p95);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  // The index is closed before its folder is deleted. Removal reports through an error code, so a
  // failed cleanup neither throws nor changes the exit status.
  fixture().index.reset();
  std::error_code ignored;
  std::filesystem::remove_all(fixture().dir, ignored);
  return 0;
}
