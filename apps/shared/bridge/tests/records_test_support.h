// Shared by the record tests: a record's JSON text as the bridge writes it,
// and one engine per test process on a temporary data directory with the
// exports called directly.
#pragma once

#include "bridge/json_io.h"
#include "peer_env.h"
#include "temp_dir.h"

#include <tolm/tolm.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace tolm::testing {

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
// and the S3 bucket. Skips without them (fails under scripts/test).
class RecordsEngineWithPeers : public ::testing::Test {
protected:
    void SetUp() override
    {
        TOLM_REQUIRE_PEER_ENV(bus, "TOLM_TEST_DBUS_ADDRESS");
        TOLM_REQUIRE_PEER_ENV(ca, "TOLM_TEST_IMAP_CA");
        TOLM_REQUIRE_PEER_ENV(host, "TOLM_TEST_IMAP_HOST");
        TOLM_REQUIRE_PEER_ENV(port, "TOLM_TEST_IMAP_PORT");
        TOLM_REQUIRE_PEER_ENV(conf, "TOLM_TEST_IMAP_CONF");
        TOLM_REQUIRE_PEER_ENV(mailRoot, "TOLM_TEST_IMAP_MAIL_ROOT");
        TOLM_REQUIRE_PEER_ENV(s3Endpoint, "TOLM_TEST_S3_ENDPOINT");
        TOLM_REQUIRE_PEER_ENV(s3Access, "TOLM_TEST_S3_ACCESS_KEY");
        TOLM_REQUIRE_PEER_ENV(s3Secret, "TOLM_TEST_S3_SECRET_KEY");
        TOLM_REQUIRE_PEER_ENV(s3Bucket, "TOLM_TEST_S3_BUCKET");
        TOLM_REQUIRE_PEER_ENV(s3Region, "TOLM_TEST_S3_REGION");
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
        ::setenv("SSL_CERT_FILE", ca.c_str(), 1);
        m_imapHost = host;
        m_imapPort = static_cast<std::uint16_t>(std::stoi(port));
        m_imapConf = conf;
        m_mailRoot = mailRoot;
        m_s3Endpoint = s3Endpoint;
        m_s3Access = s3Access;
        m_s3Secret = s3Secret;
        m_s3Bucket = s3Bucket;
        m_s3Region = s3Region;
        ASSERT_EQ(tolm_init((m_dir / "data").c_str(), R"({"log_level":"off"})"), 0);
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
