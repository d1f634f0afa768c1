// Shared by the tests that meet the real engine: a record's JSON text as the
// bridge writes it, one engine per test process on a temporary data
// directory (with or without the peers), a small mbox to import, mail put
// into a Dovecot user's INBOX, and ids read from the engine's index.
#pragma once

#include "bridge/json_io.h"
#include "dovecot_user.h"
#include "mail_peers.h"
#include "peer_env.h"
#include "temp_dir.h"

#include <tolm/tolm.h>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace tolm::testing {

// A name no other test process uses (Dovecot users, bucket prefixes).
inline std::string uniqueName(const std::string &stem)
{
    return stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}());
}

inline void writeFile(const std::filesystem::path &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// One id from the engine's index, read on this process's own SQLite.
inline std::int64_t indexId(const std::filesystem::path &dataDir, const std::string &sql)
{
    sqlite3 *db = nullptr;
    const std::filesystem::path index = dataDir / "store" / "index.sqlite";
    std::int64_t id = 0;
    if (sqlite3_open_v2(index.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            id = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    EXPECT_NE(id, 0) << sql;
    return id;
}

// A PNG signature and a few bytes: the inline image of the HTML letter.
inline const std::string kImageBytes = std::string("\x89PNG\r\n\x1a\n", 8) + "tolm-inline";
inline const std::string kImageBase64 = "iVBORw0KGgp0b2xtLWlubGluZQ==";
// The bytes of the PDF attached to the HTML letter.
inline const std::string kPdfBytes = "%PDF-1.4\n% Tolm test\n";

// Two letters as an mbox: a plain one ("Lunch plans"), and an HTML one
// ("Quarterly report") with an inline image and a PDF attachment.
inline std::string smallMbox()
{
    const std::string plain = "From: Ann <ann@example.org>\n"
                              "To: me@example.net\n"
                              "Subject: Lunch plans\n"
                              "Date: Fri, 08 Mar 2024 12:10:00 +0000\n"
                              "Message-ID: <lunch@example.org>\n"
                              "\n"
                              "Tacos at noon?\n";
    const std::string report = "From: Ann <ann@example.org>\n"
                               "To: me@example.net\n"
                               "Subject: Quarterly report\n"
                               "Date: Tue, 05 Mar 2024 09:30:00 +0000\n"
                               "Message-ID: <report@example.org>\n"
                               "MIME-Version: 1.0\n"
                               "Content-Type: multipart/mixed; boundary=\"outer\"\n"
                               "\n"
                               "--outer\n"
                               "Content-Type: multipart/related; boundary=\"inner\"\n"
                               "\n"
                               "--inner\n"
                               "Content-Type: text/html; charset=utf-8\n"
                               "\n"
                               "<p>The report, with our logo: <img src=\"cid:logo@example.org\"></p>\n"
                               "--inner\n"
                               "Content-Type: image/png\n"
                               "Content-ID: <logo@example.org>\n"
                               "Content-Transfer-Encoding: base64\n"
                               "\n" +
                               kImageBase64 +
                               "\n"
                               "--inner--\n"
                               "--outer\n"
                               "Content-Type: application/pdf; name=\"report.pdf\"\n"
                               "Content-Disposition: attachment; filename=\"report.pdf\"\n"
                               "Content-Transfer-Encoding: base64\n"
                               "\n"
                               "JVBERi0xLjQKJSBUb2xtIHRlc3QK\n"
                               "--outer--\n";
    return "From ann@example.org Fri Mar  8 12:10:00 2024\n" + plain + "\n" +
           "From ann@example.org Tue Mar  5 09:30:00 2024\n" + report + "\n";
}

// A plain letter with CRLF line ends, about `lines` lines long.
inline std::string plainLetter(const std::string &subject, const std::string &messageId, int lines = 3)
{
    std::string body;
    for (int line = 0; line < lines; ++line)
        body += "Line " + std::to_string(line) + " of " + subject + ": the quick brown fox jumps over the lazy dog\r\n";
    return "From: Ann <ann@example.org>\r\nTo: me@example.net\r\nSubject: " + subject +
           "\r\nDate: Mon, 01 Apr 2024 10:00:00 +0000\r\nMessage-ID: <" + messageId +
           ">\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body;
}

// Saves each letter into the user's INBOX through the server (doveadm save).
inline ::testing::AssertionResult saveToInbox(const std::string &conf, const std::string &user,
                                              const std::vector<std::string> &letters,
                                              const std::filesystem::path &scratch)
{
    const auto file = scratch / "letter.eml";
    for (const auto &letter : letters) {
        writeFile(file, letter);
        auto saved = test::doveadm(conf, {"save", "-u", user, "-m", "INBOX"}, file.string());
        if (!saved)
            return saved;
    }
    return ::testing::AssertionSuccess();
}

// Many letters at once, written straight into the user's Maildir INBOX; the
// server numbers them when the folder is next opened.
inline void fillInbox(const std::string &mailRoot, const std::string &user, const std::vector<std::string> &letters)
{
    const auto maildir = std::filesystem::path(mailRoot) / user / "Maildir";
    for (const char *sub : {"cur", "new", "tmp"})
        std::filesystem::create_directories(maildir / sub);
    int n = 0;
    for (const auto &letter : letters)
        writeFile(maildir / "cur" / ("1700000000.bridge" + std::to_string(++n) + ".host:2,S"), letter);
    test::run_program({"chown", "-R", "65534:65534", (std::filesystem::path(mailRoot) / user).string()});
}

// The compact text a request record writes, keys in writing order.
template <typename T>
std::string written(const T &record)
{
    auto text = encodeRecord(record);
    EXPECT_TRUE(text.has_value());
    return text ? text->reveal() : std::string();
}

// What an export answered: its code and its reply text (empty when it wrote
// none); the engine's string is released at once.
struct EngineReply {
    std::int32_t code = -1;
    std::string text;

    std::string describe() const { return "code " + std::to_string(code) + ": " + text; }
    // The error envelope's message and reason ("" when absent).
    std::string message() const;
    std::string reason() const;
};

inline EngineReply taken(std::int32_t code, char *out)
{
    EngineReply reply{code, out ? std::string(out) : std::string()};
    tolm_free_string(out);
    return reply;
}

template <typename Record>
EngineReply callWith(std::int32_t (*function)(const char *, char **), const Record &record)
{
    auto request = encodeRecord(record);
    if (!request) {
        ADD_FAILURE() << "request not written";
        return {};
    }
    char *out = nullptr;
    const std::int32_t code = function(request->c_str(), &out);
    return taken(code, out);
}

inline EngineReply callSlot(std::int32_t (*function)(char **))
{
    char *out = nullptr;
    const std::int32_t code = function(&out);
    return taken(code, out);
}

inline std::string EngineReply::message() const
{
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object() || !json.contains("error"))
        return {};
    return json["error"].value("message", "");
}

inline std::string EngineReply::reason() const
{
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object() || !json.contains("error"))
        return {};
    return json["error"].value("reason", "");
}

// The engine in this process on a fresh data directory (one engine per test
// process: gtest_discover_tests runs each test in a process of its own).
class RecordsEngine : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(tolm_init((m_dir / "data").c_str(), R"({"log_level":"off"})"), 0); }

    test::TempDir m_dir{"tolm-records"};
};

// The same with the peers: the Secret Service for the engine's secrets, the
// Dovecot server (its CA trusted through the system trust store variable)
// and the S3 bucket. Skips without them (fails under scripts/test). The
// engine is started by startEngine once the peers are known: straight
// through tolm_init, unless a test starts it its own way.
class RecordsEngineWithPeers : public ::testing::Test {
protected:
    virtual void startEngine() { ASSERT_EQ(tolm_init((m_dir / "data").c_str(), R"({"log_level":"off"})"), 0); }

    void SetUp() override
    {
        TOLM_REQUIRE_MAIL_PEERS(mail);
        TOLM_REQUIRE_PEER_ENV(s3Endpoint, "TOLM_TEST_S3_ENDPOINT");
        TOLM_REQUIRE_PEER_ENV(s3Access, "TOLM_TEST_S3_ACCESS_KEY");
        TOLM_REQUIRE_PEER_ENV(s3Secret, "TOLM_TEST_S3_SECRET_KEY");
        TOLM_REQUIRE_PEER_ENV(s3Bucket, "TOLM_TEST_S3_BUCKET");
        TOLM_REQUIRE_PEER_ENV(s3Region, "TOLM_TEST_S3_REGION");
        m_imapHost = mail.host;
        m_imapPort = static_cast<std::uint16_t>(mail.port);
        m_imapConf = mail.conf;
        m_mailRoot = mail.mailRoot;
        m_s3Endpoint = s3Endpoint;
        m_s3Access = s3Access;
        m_s3Secret = s3Secret;
        m_s3Bucket = s3Bucket;
        m_s3Region = s3Region;
        startEngine();
    }

    test::TempDir m_dir{"tolm-records"};
    std::string m_imapHost;
    std::uint16_t m_imapPort = 0;
    std::string m_imapConf;
    std::string m_mailRoot;
    std::string m_s3Endpoint;
    std::string m_s3Access;
    std::string m_s3Secret;
    std::string m_s3Bucket;
    std::string m_s3Region;
};

} // namespace tolm::testing
