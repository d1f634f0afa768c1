// A data directory with two accounts for the destination operations, the
// index read back raw, and replies parsed from the operations' JSON.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../../core/tests/recovery_test_support.h"
#include "ffi/job_spec.h"

namespace tolm::ffi::ops::testing_support {

namespace stdfs = std::filesystem;
using recovery::testing_support::DataDir;
using ::tolm::test::TempDir;

class SinkOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_.data_dir = data_.dir.path;
    alice_ = data_.add_account("alice");
    bob_ = data_.add_account("bob");
    // The operations take the writer themselves.
    data_.close();
  }

  // A fresh folder for a destination, outside the data directory (a
  // destination inside it is refused).
  stdfs::path folder(const std::string& name) {
    const auto path = places_.path / name;
    stdfs::create_directories(path);
    return path;
  }

  std::vector<std::vector<std::string>> rows(const std::string& sql) {
    index::testing::RawDb db(data_.index_file());
    return db.rows(sql);
  }
  void exec(const std::string& sql) {
    index::testing::RawDb db(data_.index_file());
    ASSERT_EQ(db.exec(sql), "") << sql;
  }
  std::size_t count(const std::string& table) { return std::stoul(rows("SELECT count(*) FROM " + table)[0][0]); }

  std::vector<std::string> files_in(const stdfs::path& root) {
    std::vector<std::string> out;
    for (const auto& entry : stdfs::recursive_directory_iterator(root))
      out.push_back(stdfs::relative(entry.path(), root).string());
    std::sort(out.begin(), out.end());
    return out;
  }

  DataDir data_;
  TempDir places_;
  Ctx ctx_;
  std::int64_t alice_ = 0;
  std::int64_t bob_ = 0;
};

// A folder request: kind, label and path, then the given keys (accounts
// routed to none unless they say otherwise).
inline std::string local_request(const std::string& path, const nlohmann::ordered_json& extra = {}) {
  nlohmann::ordered_json request{{"kind", "local"}, {"label", "Disk"}, {"path", path}};
  if (!extra.contains("account_ids")) request["account_ids"] = nlohmann::json::array();
  for (const auto& [key, value] : extra.items()) request[key] = value;
  return request.dump();
}

}  // namespace tolm::ffi::ops::testing_support
