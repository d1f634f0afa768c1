// The destination library and the routable accounts read from an index the
// real engine made (a folder destination holding an imported mbox), with
// edge rows written into a private copy: a key uploaded three times, S3
// and unknown kinds, stored caps of every shape, an account whose deletion
// started, and an index from before routing existed.
#include "index/tolm_index.h"

#include "engine_index.h"

#include <gtest/gtest.h>

namespace tolm {
namespace {

using Ids = std::vector<std::int64_t>;

// GoogleTest makes a new fixture object for each test, so every test here runs its own engine
// import and has its own temporary directory.
class DestinationLibrary : public ::testing::Test {
protected:
    // An ASSERT inside build() returns from build() alone. This wrapper turns such a failure into
    // a fatal one of SetUp, and GoogleTest then skips the test body, which would otherwise read a
    // half-made index.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(fixture.build()); }

    // A failure to open or to read is recorded here and gives an empty list. Callers must
    // therefore assert the size before they index into the result.
    std::vector<DestinationEntry> library(const std::filesystem::path &path)
    {
        auto index = TolmIndex::open(path.string());
        EXPECT_TRUE(index.has_value());
        if (!index)
            return {};
        auto entries = (*index)->destinationLibrary();
        EXPECT_TRUE(entries.has_value()) << entries.error().message;
        return entries ? *entries : std::vector<DestinationEntry>{};
    }

    test::EngineIndex fixture;
};

std::string object(std::int64_t sink, const std::string &key, const std::string &path, int hash, std::int64_t size,
                   const std::string &at)
{
    // The texts go into the SQL without escaping, so they must not hold a single quote. The hash
    // must be 0 to 255 to give 64 hex digits, which are 32 bytes: 1 becomes 62 zeros and "01". A
    // value of 256 would give 65 digits, and SQLite rejects a blob literal of odd length.
    return "INSERT INTO remote_objects (sink_id, key, local_path, sha256, size, uploaded_at) VALUES (" +
           std::to_string(sink) + ", '" + key + "', '" + path + "', x'" +
           std::string(62, '0') + (hash < 16 ? "0" : "") + (std::stringstream() << std::hex << hash).str() + "', " +
           std::to_string(size) +
           ", '" + at + "');";
}

TEST_F(DestinationLibrary, TheEnginesFolderReadsWithItsHoldingsAndRouting)
{
    const auto entries = library(fixture.indexPath());
    ASSERT_EQ(entries.size(), 1u);
    const DestinationEntry &disk = entries[0];
    EXPECT_EQ(disk.id, fixture.sinkId);
    EXPECT_EQ(disk.kind, DestinationKind::local());
    EXPECT_EQ(disk.label, "Backup disk");
    EXPECT_TRUE(disk.inUse);
    EXPECT_EQ(disk.location, fixture.folder.string());
    EXPECT_EQ(disk.accountIDs, Ids{fixture.accountId});
    EXPECT_GT(disk.files, 0);
    EXPECT_GT(disk.bytes, 0);
    EXPECT_TRUE(disk.lastUpload.has_value());
    EXPECT_FALSE(disk.encrypted);
    ASSERT_TRUE(disk.caps.has_value()) << "the engine stores the caps of the write test";
    EXPECT_EQ(disk.protection(), BucketProtection::of(BucketProtection::Case::local));
}

TEST_F(DestinationLibrary, EdgeRowsReadByTheRules)
{
    const auto copy = fixture.copy();
    // This connection stays open while library() reads the copy. That works because its statements
    // run outside a transaction and are committed as soon as they finish.
    test::Sql sql(copy);
    // The ids are written out because the stored caps below find their destination by the id in
    // their key, and because the checks rely on the rows following the engine's own in this order.
    sql.exec("INSERT INTO sinks (id, kind, label, config_json, encrypt, enabled) VALUES "
             "(20, 's3', 'Bucket', '{\"bucket\":\"mail\",\"endpoint\":\"https://s3.example.com:9000/x\",\"prefix\":\"tolm/\"}', 1, 0), "
             "(21, 's3', 'Bare', '{\"bucket\":\"bare\"}', 0, 1), "
             "(22, 'sftp', 'Other', '{\"path\":\"/srv\"}', 0, 1), "
             "(23, 's3', 'Not a URL', '{\"bucket\":\"b\",\"endpoint\":\"s3.example.com\"}', 0, 1)");
    // Destination 23 gets no caps row at all, while 21 gets an empty object.
    sql.exec("INSERT INTO schema_meta (key, value) VALUES "
             "('sink_caps:20', '{\"versioning\":\"suspended\",\"object_lock\":null,\"warnings\":[\"w\"],\"extra\":true}'), "
             "('sink_caps:21', '{}'), "
             "('sink_caps:22', '{\"versioning\":\"enabled\",\"object_lock\":{\"mode\":\"GOVERNANCE\",\"days\":7},\"warnings\":[]}')");
    // One key recorded three times: the last record counts, the newest time wins.
    sql.exec(object(20, "k1", "accounts/ann/a", 1, 100, "2026-01-03T00:00:00Z") +
             object(20, "k1", "accounts/ann/a", 2, 300, "2026-01-01T00:00:00Z") +
             object(20, "k2", "accounts/ann/b", 3, 50, "2026-01-02T00:00:00Z") +
             object(20, "k1", "accounts/ann/a", 4, 200, "2026-01-02T12:00:00Z"));

    const auto entries = library(copy);
    ASSERT_EQ(entries.size(), 5u);
    const DestinationEntry &bucket = entries[1];
    EXPECT_EQ(bucket.id, 20);
    // The port 9000 and the path /x of the endpoint are left out; the host alone follows the
    // bucket name.
    EXPECT_EQ(bucket.location, "mail \u00b7 s3.example.com");
    EXPECT_EQ(bucket.prefix, "tolm/");
    EXPECT_FALSE(bucket.inUse);
    EXPECT_TRUE(bucket.encrypted);
    // Four records were written but they hold two keys, k1 and k2, so two files are counted.
    EXPECT_EQ(bucket.files, 2);
    // The last record written for k1 has 200 bytes and k2 has 50, which makes 250. Adding up all
    // four records would give 650, and taking the largest of k1 would give 350.
    EXPECT_EQ(bucket.bytes, 250);
    // The newest time comes from the first k1 record, whose size is not the one counted: size and
    // time are chosen by different rules.
    EXPECT_EQ(bucket.lastUpload, rfc3339("2026-01-03T00:00:00Z"));
    EXPECT_EQ(bucket.accountIDs, Ids{});
    ASSERT_TRUE(bucket.caps);
    EXPECT_EQ(bucket.caps->warnings, std::vector<std::string>{"w"});
    EXPECT_EQ(bucket.protection(), BucketProtection::of(BucketProtection::Case::unversioned));

    const DestinationEntry &bare = entries[2];
    EXPECT_EQ(bare.location, "bare");
    EXPECT_EQ(bare.caps, std::nullopt) << "caps of an empty object are no caps";
    EXPECT_EQ(bare.protection(), std::nullopt);
    EXPECT_EQ(bare.files, 0);
    EXPECT_EQ(bare.bytes, 0);
    // Without uploads the counts are zero, but the time is absent.
    EXPECT_EQ(bare.lastUpload, std::nullopt);

    const DestinationEntry &other = entries[3];
    EXPECT_EQ(other.kind, DestinationKind("sftp"));
    // The config does hold a path, but it is not shown as a location for a kind the library does
    // not know.
    EXPECT_EQ(other.location, std::nullopt);
    // Caps are still read for an unknown kind, so its protection is known although its location is
    // not.
    EXPECT_EQ(other.protection(), BucketProtection::objectLock("GOVERNANCE", 7, std::nullopt));

    EXPECT_EQ(entries[4].location, "b") << "an endpoint without a scheme has no host";
}

TEST_F(DestinationLibrary, RoutableAccountsLeaveOutDeletionsAndOldIndexesHaveNoRouting)
{
    const auto copy = fixture.copy();
    {
        // The block closes the writing connection before the index is opened.
        test::Sql sql(copy);
        sql.exec("INSERT INTO accounts (id, label, provider, auth_kind, username, keyring_ref, created_at) VALUES "
                 "(90, 'Gone', 'imap', 'password', 'g@example.org', 'x', '2026-01-01T00:00:00Z'), "
                 "(91, 'Kept', 'imap', 'password', 'k@example.org', 'y', '2026-01-01T00:00:00Z')");
        sql.exec("UPDATE accounts SET delete_started_at = '2026-02-01T00:00:00Z' WHERE id = 90");
    }
    auto index = TolmIndex::open(copy.string());
    ASSERT_TRUE(index.has_value());
    const auto ids = (*index)->mappableAccountIDs();
    ASSERT_TRUE(ids.has_value()) << ids.error().message;
    // The vectors are compared in order, so the ids must come back ascending as well as without
    // account 90.
    EXPECT_EQ(*ids, (Ids{fixture.accountId, 91}));
    // This lets go of the reader, so that this test holds no open index on the copy while the next
    // block drops tables from it.
    index->reset();

    {
        test::Sql sql(copy);
        sql.exec("DROP VIEW IF EXISTS account_routing");
        sql.exec("PRAGMA foreign_keys = OFF; DROP TABLE account_sinks");
    }
    const auto entries = library(copy);
    ASSERT_EQ(entries.size(), 1u);
    // The destination itself is still listed; a lost routing table costs the account ids and is
    // not an error, unlike the missing table in the next test.
    EXPECT_EQ(entries[0].accountIDs, Ids{});
}

TEST_F(DestinationLibrary, AMissingTableIsAnError)
{
    const auto copy = fixture.copy();
    {
        test::Sql sql(copy);
        sql.exec("PRAGMA foreign_keys = OFF; DROP TABLE remote_objects");
    }
    auto index = TolmIndex::open(copy.string());
    ASSERT_TRUE(index.has_value());
    // Opening has already succeeded, so the error has to come from the read itself and must not be
    // hidden behind an empty list.
    EXPECT_FALSE((*index)->destinationLibrary().has_value());
}

} // namespace
} // namespace tolm
