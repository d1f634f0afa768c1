// The acceptance tests' side of the engine's C interface: each call returns
// its status code and its reply parsed as JSON, the status record is polled
// until a job ends, and small helpers run the peers' command-line tools and
// the index reader. Nothing here knows the engine's insides: it speaks
// tolm.h, the shell tools of the peers and the index file's SQL.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "run_program.h"
#include "tolm/tolm.h"

namespace tolm::e2e {

using Json = nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::tolm::test::ProgramRun;
using ::tolm::test::run_program;

struct Reply {
  int code = -1;
  Json body;  // the reply, or the error envelope; null when the call wrote none
};

inline Json parse_owned(char* text) {
  if (text == nullptr) return nullptr;
  Json parsed = Json::parse(text, nullptr, false);
  tolm_free_string(text);
  return parsed;
}

// An export with a request text and a reply slot.
inline Reply call(int32_t (*function)(const char*, char**), const std::string& request) {
  char* out = nullptr;
  Reply reply;
  reply.code = function(request.c_str(), &out);
  reply.body = parse_owned(out);
  return reply;
}

inline Reply call(int32_t (*function)(const char*, char**), const Json& request) {
  return call(function, request.dump());
}

inline Reply call_id(int32_t (*function)(int64_t, char**), int64_t id) {
  char* out = nullptr;
  Reply reply;
  reply.code = function(id, &out);
  reply.body = parse_owned(out);
  return reply;
}

inline Reply call_slot(int32_t (*function)(char**)) {
  char* out = nullptr;
  Reply reply;
  reply.code = function(&out);
  reply.body = parse_owned(out);
  return reply;
}

inline Json status() {
  Reply reply = call_slot(&tolm_status);
  EXPECT_EQ(reply.code, 0);
  return reply.body;
}

inline std::string describe(const Reply& reply) { return "code " + std::to_string(reply.code) + ": " + reply.body.dump(); }

// The code-10 answer of an export this build does not offer yet.
inline bool not_in_this_build(const Reply& reply) { return reply.code == 10; }

inline Json job_of(const Json& status, int64_t job_id) {
  for (const Json& job : status.at("jobs")) {
    if (job.at("job_id").get<int64_t>() == job_id) return job;
  }
  return nullptr;
}

// Follows a job through tolm_status until it leaves "running": the phases
// seen on the way are collected, and the finished record is returned.
struct FollowedJob {
  Json record;
  std::vector<std::string> phases;
};

inline FollowedJob follow_job(int64_t job_id, std::chrono::seconds limit = 300s) {
  FollowedJob followed;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    const Json now = status();
    const Json job = job_of(now, job_id);
    if (job.is_null()) {
      ADD_FAILURE() << "job " << job_id << " is not in the status: " << now.dump();
      return followed;
    }
    if (job.contains("phase") && job.at("phase").is_string()) {
      const std::string phase = job.at("phase").get<std::string>();
      if (followed.phases.empty() || followed.phases.back() != phase) followed.phases.push_back(phase);
    }
    if (job.at("state") != "running") {
      EXPECT_FALSE(now.at("busy").get<bool>()) << now.dump();
      EXPECT_TRUE(job.at("finished_at").is_string()) << job.dump();
      followed.record = job;
      return followed;
    }
    EXPECT_TRUE(now.at("busy").get<bool>()) << now.dump();
    EXPECT_TRUE(job.at("finished_at").is_null()) << job.dump();
    std::this_thread::sleep_for(50ms);
  }
  ADD_FAILURE() << "job " << job_id << " still running after " << limit.count() << " s";
  return followed;
}

// The newest job of the status (the one a job-start export just began).
inline int64_t newest_job_id() {
  const Json now = status();
  int64_t newest = 0;
  for (const Json& job : now.at("jobs")) newest = std::max(newest, job.at("job_id").get<int64_t>());
  return newest;
}

// One read-only statement on the engine's index, in a process of its own.
inline Json query_index(const fs::path& data_dir, const std::string& sql, const Json& arguments = Json::array()) {
  const ProgramRun run = run_program(
      {TOLM_E2E_INDEX_READER, (data_dir / "store" / "index.sqlite").string(), sql, arguments.dump()});
  EXPECT_EQ(run.status, 0) << sql;
  if (run.status != 0) return Json::array();
  return Json::parse(run.out);
}

// The message ids a search request finds, run the way the search page runs
// the compiled query on its own connection.
inline std::vector<int64_t> search_ids(const fs::path& data_dir, const Json& request) {
  const Reply compiled = call(&tolm_search_compile, request);
  EXPECT_EQ(compiled.code, 0) << describe(compiled);
  if (compiled.code != 0) return {};
  const Json& query = compiled.body;
  Json arguments = Json::array();
  std::string sql;
  std::string conditions;
  if (query.at("where") != "1" || !query.at("args").empty()) {
    conditions = "(" + query.at("where").get<std::string>() + ")";
  }
  if (query.contains("match")) {
    sql = "SELECT m.id FROM messages_fts JOIN messages m ON m.id = messages_fts.rowid WHERE messages_fts MATCH ?";
    arguments.push_back(query.at("match"));
    if (!conditions.empty()) sql += " AND " + conditions;
  } else {
    sql = "SELECT m.id FROM messages m";
    if (!conditions.empty()) sql += " WHERE " + conditions;
  }
  if (!conditions.empty()) {
    for (const Json& argument : query.at("args")) arguments.push_back(argument);
  }
  sql += " ORDER BY m.id";
  std::vector<int64_t> ids;
  for (const Json& row : query_index(data_dir, sql, arguments)) ids.push_back(row.at(0).get<int64_t>());
  return ids;
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Every file under `root` whose bytes contain `needle`.
inline std::vector<fs::path> files_containing(const fs::path& root, const std::string& needle) {
  std::vector<fs::path> found;
  if (!fs::exists(root)) return found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    if (read_file(entry.path()).find(needle) != std::string::npos) found.push_back(entry.path());
  }
  return found;
}

}  // namespace tolm::e2e
