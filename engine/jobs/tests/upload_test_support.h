// Fixtures of the upload tests: a data directory with a store and an index,
// accounts with archive files, destinations (a local folder, the S3 peer),
// a destination wrapper that injects failures, and the age CLI.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/index/index.h"
#include "core/store/local_store.h"
#include "core/upload/manifest_recipient.h"
#include "crypto/age/secret_identity.h"
#include "jobs/upload/uploader.h"
#include "sinks/local/local_sink.h"
#include "sinks/sink/sink.h"
#include "temp_dir.h"

namespace tolm::upload::test {

using ::tolm::test::TempDir;

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& p, std::string_view content) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// Sets a file's modification time back, so its hash may be cached.
inline void age_file(const std::filesystem::path& p, std::chrono::seconds by = std::chrono::hours(1)) {
  std::filesystem::last_write_time(p, std::filesystem::file_time_type::clock::now() - by);
}

// Runs a shell command; its exit status.
inline int shell(const std::string& command) { return std::system(command.c_str()); }

// A store and an index in a temporary data directory: "store/" with the
// index beside the archive, as the engine lays them out.
class DataDir {
 public:
  DataDir() : store_root_(dir_.path / "store") {
    auto store = store::LocalStore::open(store_root_);
    if (!store) {
      ADD_FAILURE() << store.error().message();
      std::abort();
    }
    store_.emplace(std::move(*store));
    open_index();
  }

  const std::filesystem::path& root() const { return dir_.path; }
  const std::filesystem::path& store_root() const { return store_root_; }
  std::filesystem::path index_path() const { return store_root_ / "index.sqlite"; }
  index::Index& index() { return *index_; }
  store::LocalStore& store() { return *store_; }
  void close_index() { index_.reset(); }
  void open_index() {
    auto index = index::Index::open(index_path());
    if (!index) {
      ADD_FAILURE() << index.error().message();
      std::abort();
    }
    index_.emplace(std::move(*index));
  }

  std::int64_t add_account(const std::string& slug) {
    index::NewAccount account;
    account.label = slug;
    account.provider = "imap";
    account.auth_kind = "password";
    account.username = slug + "@example.org";
    account.keyring_ref = "account-" + slug;
    account.host = "127.0.0.1";
    account.port = 993;
    auto id = index_->add_account(account, std::chrono::system_clock::now());
    EXPECT_TRUE(id) << id.error().message();
    index_->connection().exec("UPDATE accounts SET slug = '" + slug + "' WHERE id = " + std::to_string(*id));
    return *id;
  }

  // An archive file of the account (aged, so its hash may be cached).
  std::string add_file(const std::string& slug, const std::string& month, std::string_view content,
                       const std::string& folder = "inbox") {
    const std::string path = "accounts/" + slug + "/folders/" + folder + "/" + month.substr(0, 4) + "/" + month + ".mbox";
    write_file(store_root_ / path, content);
    age_file(store_root_ / path);
    return path;
  }

  std::int64_t add_sink(const std::string& label, bool encrypt = false,
                        std::optional<std::string> recipients_json = std::nullopt, const std::string& kind = "local") {
    index::NewSink sink;
    sink.kind = kind;
    sink.label = label;
    sink.config_json = "{}";
    sink.encrypt = encrypt;
    sink.recipients_json = std::move(recipients_json);
    auto id = index_->add_sink(sink);
    EXPECT_TRUE(id) << id.error().message();
    return *id;
  }

  void route(std::int64_t account, const std::vector<std::int64_t>& sinks) {
    auto routed = index_->set_account_sinks(account, sinks, std::chrono::system_clock::now());
    EXPECT_TRUE(routed) << routed.error().message();
  }

  // Every value of a query's first column, as text (the query casts).
  std::vector<std::string> column(const std::string& sql) {
    std::vector<std::string> out;
    auto statement = index_->connection().prepare(sql);
    while (statement.step()) out.push_back(statement.is_null(0) ? "NULL" : statement.text(0));
    return out;
  }
  std::string value(const std::string& sql) {
    auto all = column(sql);
    return all.empty() ? "<no row>" : all.front();
  }

 private:
  TempDir dir_;
  std::filesystem::path store_root_;
  std::optional<store::LocalStore> store_;
  std::optional<index::Index> index_;
};

// A local-folder destination in its own temporary folder.
struct FolderDestination {
  TempDir dir{"tolm-upload-dest"};
  sinks::local::LocalSink sink;
  FolderDestination() : sink(make(dir.path)) {}
  static sinks::local::LocalSink make(const std::filesystem::path& root) {
    auto sink = sinks::local::LocalSink::create(root);
    if (!sink) {
      ADD_FAILURE() << sink.error().message();
      std::abort();
    }
    return std::move(*sink);
  }
  // Keys of every regular file under the folder, except the marker.
  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path)) {
      if (!entry.is_regular_file()) continue;
      auto key = std::filesystem::relative(entry.path(), dir.path).string();
      if (key != sinks::local::kMarkerName) out.push_back(key);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

// Passes every call to another destination; `on_put` may fail a put (return
// an error) before or after it reaches the inner destination.
class ScriptedSink final : public sinks::Sink {
 public:
  using PutHook = std::function<std::optional<sinks::SinkError>(std::string_view key, int call)>;
  explicit ScriptedSink(const sinks::Sink& inner) : inner_(inner) {}

  PutHook before_put;  // an error here: nothing reaches the destination
  std::function<void(std::string_view key)> after_put;
  std::vector<std::string> put_keys;  // keys of the puts that reached the destination
  int heads = 0, lists = 0;

  std::expected<sinks::RemoteObject, sinks::SinkError> put(std::string_view key, const sinks::Body& body,
                                                           const sinks::PutMeta& meta,
                                                           std::stop_token stop) const override {
    auto& self = const_cast<ScriptedSink&>(*this);
    const int call = self.calls_++;
    if (before_put) {
      if (auto error = before_put(key, call)) return std::unexpected(*error);
    }
    auto stored = inner_.put(key, body, meta, stop);
    if (stored) {
      self.put_keys.emplace_back(key);
      if (after_put) after_put(key);
    }
    return stored;
  }
  std::expected<std::optional<sinks::RemoteObject>, sinks::SinkError> head(std::string_view key,
                                                                           std::stop_token stop) const override {
    ++const_cast<ScriptedSink&>(*this).heads;
    return inner_.head(key, stop);
  }
  std::expected<sinks::ByteStream, sinks::SinkError> get(std::string_view key, std::stop_token stop) const override {
    return inner_.get(key, stop);
  }
  std::expected<std::vector<sinks::RemoteObject>, sinks::SinkError> list(std::string_view prefix,
                                                                         std::stop_token stop) const override {
    ++const_cast<ScriptedSink&>(*this).lists;
    return inner_.list(prefix, stop);
  }
  std::expected<void, sinks::SinkError> remove(std::string_view key, std::optional<std::string_view> version,
                                               std::stop_token stop) const override {
    return inner_.remove(key, version, stop);
  }
  std::expected<std::uint64_t, sinks::SinkError> sweep(std::string_view prefix) const override {
    return inner_.sweep(prefix);
  }
  sinks::Capabilities capabilities() const override { return inner_.capabilities(); }

 private:
  const sinks::Sink& inner_;
  int calls_ = 0;
};

// Two age identities and the recipients JSON a destination stores for them.
struct AgeKeys {
  crypto::KeyPair device;
  crypto::KeyPair recovery;
  static AgeKeys make() {
    auto device = crypto::generate();
    auto recovery = crypto::generate();
    EXPECT_TRUE(device && recovery);
    return AgeKeys{std::move(*device), std::move(*recovery)};
  }
  std::string recipients_json() const {
    return upload::manifest::recipients_to_json(
        {{"device", device.recipient.to_string(), std::nullopt}, {"recovery", recovery.recipient.to_string(), std::nullopt}});
  }
  // Writes the recovery identity where the age CLI can read it.
  void write_identity(const std::filesystem::path& p) const {
    write_file(p, std::string(recovery.identity.to_secret_string().reveal()) + "\n");
  }
};

inline UploadOptions options_at(std::chrono::sys_seconds run_at, std::map<std::int64_t, std::int64_t> runs = {}) {
  UploadOptions options;
  options.created_by = "Tolm Doze Zidivi test";
  options.run_at = run_at;
  options.runs = std::move(runs);
  return options;
}

}  // namespace tolm::upload::test
