// Index fixtures made by the real engine in this process: a temporary data
// directory, a local-folder destination and a small mbox imported into a new
// offline account and uploaded to that folder. copy() gives a private copy
// of the engine's index that a test may change through plain SQL (edge rows
// the engine would not write on its own); Sql is that writing connection.
#pragma once

#include "bridge/destination_records.h"
#include "bridge/import_records.h"
#include "bridge/json_io.h"

#include "temp_dir.h"
#include "tolm/tolm.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace tolm::test {

namespace fs = std::filesystem;

// A writable connection to an index copy; every statement must succeed.
class Sql {
public:
    explicit Sql(const fs::path &path)
    {
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK) << path;
        sqlite3_busy_timeout(m_db, 5000);
    }
    ~Sql() { sqlite3_close(m_db); }
    Sql(const Sql &) = delete;
    Sql &operator=(const Sql &) = delete;

    void exec(const std::string &sql)
    {
        char *message = nullptr;
        const int code = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message);
        EXPECT_EQ(code, SQLITE_OK) << (message ? message : "") << "\n" << sql;
        sqlite3_free(message);
    }

    std::int64_t lastId() const { return sqlite3_last_insert_rowid(m_db); }

    std::int64_t value(const std::string &sql)
    {
        sqlite3_stmt *statement = nullptr;
        std::int64_t out = 0;
        EXPECT_EQ(sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
        if (sqlite3_step(statement) == SQLITE_ROW)
            out = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        return out;
    }

private:
    sqlite3 *m_db = nullptr;
};

struct EngineIndex {
    TempDir root{"tolm-index"};
    fs::path dataDir = root / "data";
    fs::path folder = root / "disk";
    std::int64_t sinkId = 0;
    std::int64_t accountId = 0;

    fs::path indexPath() const { return dataDir / "store" / "index.sqlite"; }

    // Starts the engine, adds the folder destination and imports the mbox
    // (smallMbox() unless another is given) with an upload to it.
    void build(const std::string &mboxText = smallMbox())
    {
        fs::create_directories(dataDir);
        fs::create_directories(folder);
        ASSERT_EQ(tolm_init(dataDir.c_str(), nullptr), 0) << status().dump();

        const SinkRequest sink = SinkRequest::Local{.label = "Backup disk", .path = folder.string()};
        const nlohmann::json added = call(&tolm_sink_add, encoded(sink));
        sinkId = added.value("sink_id", std::int64_t{0});
        ASSERT_GT(sinkId, 0) << added.dump();

        const fs::path mbox = root / "old-mail.mbox";
        std::ofstream(mbox, std::ios::binary) << mboxText;
        const ImportRequest request{.accountName = "Old mail", .paths = {mbox.string()}, .upload = true,
                                    .sinkIds = std::vector<std::int64_t>{sinkId}};
        const nlohmann::json started = call(&tolm_import, encoded(request));
        accountId = started.value("account_id", std::int64_t{0});
        ASSERT_GT(accountId, 0) << started.dump();
        waitUntilIdle();
    }

    // A private copy of the engine's index (a consistent snapshot).
    fs::path copy(const std::string &name = "copy.sqlite") const
    {
        const fs::path target = root / name;
        sqlite3 *db = nullptr;
        EXPECT_EQ(sqlite3_open_v2(indexPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        const std::string sql = "VACUUM INTO '" + target.string() + "'";
        char *message = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
        sqlite3_free(message);
        sqlite3_close(db);
        return target;
    }

    static nlohmann::json status()
    {
        char *out = nullptr;
        EXPECT_EQ(tolm_status(&out), 0);
        auto parsed = nlohmann::json::parse(out ? out : "", nullptr, false);
        tolm_free_string(out);
        return parsed;
    }

    static void waitUntilIdle()
    {
        using namespace std::chrono_literals;
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (status().value("busy", true) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        ASSERT_FALSE(status().value("busy", true)) << "the engine is still busy";
    }

    template <typename Record>
    static std::string encoded(const Record &record)
    {
        auto text = encodeRecord(record);
        EXPECT_TRUE(text.has_value());
        return text ? text->reveal() : std::string();
    }

    static nlohmann::json call(std::int32_t (*function)(const char *, char **), const std::string &request)
    {
        char *out = nullptr;
        const std::int32_t code = function(request.c_str(), &out);
        const std::string text = out ? out : "";
        tolm_free_string(out);
        EXPECT_EQ(code, 0) << text;
        return nlohmann::json::parse(text, nullptr, false);
    }

    static std::string smallMbox()
    {
        return "From ann@example.org Fri Mar  8 12:10:00 2024\n"
               "From: Ann <ann@example.org>\nTo: me@example.net\nSubject: Lunch plans\n"
               "Date: Fri, 08 Mar 2024 12:10:00 +0000\nMessage-ID: <lunch@example.org>\n\nTacos at noon?\n\n"
               "From ann@example.org Tue Mar  5 09:30:00 2024\n"
               "From: Ann <ann@example.org>\nTo: me@example.net\nSubject: Quarterly report\n"
               "Date: Tue, 05 Mar 2024 09:30:00 +0000\nMessage-ID: <report@example.org>\n\nNumbers attached.\n\n";
    }
};

} // namespace tolm::test
