// Destination location checks: which settings name the same place, and what
// an existing manifest.json at the prefix allows.
#include "jobs/sink_check/sink_check.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/config/local_conf.h"
#include "core/config/s3_conf.h"
#include "jobs/upload/manifest.h"
#include "sinks/local/local_sink.h"
#include "temp_dir.h"

namespace tolm::sink_check {
namespace {

namespace stdfs = std::filesystem;

using ::tolm::test::TempDir;

// Checks the two questions asked about a destination's location. location_key reduces a kind and
// its JSON settings to one comparable text, which duplicate_of looks for among the stored sinks;
// read_manifest decides from the manifest.json under the prefix whether the destination can be
// used. Settings are built with the config records' own to_json, and broken ones are written by
// hand. The tests work on real temporary directories, since local paths are compared after
// resolving links and the manifest is read through a LocalSink. The helper below fixes region,
// style and the HTTP flag, leaving endpoint, bucket and prefix to vary.
std::string s3(std::string endpoint, std::string bucket, std::string prefix) {
  return config::S3Conf{std::nullopt, std::move(endpoint), "us-east-1", std::move(bucket), "path", false,
                        std::move(prefix)}
      .to_json();
}

// Path and prefix go in exactly as given, because folding different spellings together is the job
// of location_key.
std::string local(std::string path, std::string prefix) {
  return config::LocalConf{std::move(path), std::move(prefix)}.to_json();
}

struct SamePlace {
  std::string kind_a, config_a, kind_b, config_b;
  bool same;
};

// Case and trailing slashes of the endpoint host do not matter, but the bucket's case does.
// Prefixes lose a leading slash and gain a trailing one, so "a" and "/a/" both become "a/", while
// "/" becomes empty. The last row reuses a path as an endpoint to show that different kinds never
// match.
TEST(LocationKey, SettingsThatWriteTheSameKeysAreTheSamePlace) {
  TempDir dir;
  // The folders and the link have to exist on disk, or there would be nothing for the link rows to
  // resolve.
  stdfs::create_directories(dir.path / "disk" / "backups");
  stdfs::create_symlink(dir.path / "disk", dir.path / "link");
  const std::string disk = (dir.path / "disk").string();
  const std::string link = (dir.path / "link").string();
  for (const auto& c : std::initializer_list<SamePlace>{
           {"s3", s3("https://S3.Example.com/", "b", "a/"), "s3", s3("https://s3.example.com", "b", "a/"), true},
           {"s3", s3("https://s3.example.com//", "b", ""), "s3", s3("https://s3.example.com", "b", ""), true},
           {"s3", s3("https://s3.example.com", "b", "a/"), "s3", s3("https://s3.example.com", "b", "b/"), false},
           {"s3", s3("https://s3.example.com", "b", "a/"), "s3", s3("https://s3.example.com", "B", "a/"), false},
           // Uploads write under the normalised prefix: these are one place.
           {"s3", s3("https://s3.example.com", "b", "a"), "s3", s3("https://s3.example.com", "b", "/a/"), true},
           {"s3", s3("https://s3.example.com", "b", "/"), "s3", s3("https://s3.example.com", "b", ""), true},
           {"local", local(disk + "/", "x"), "local", local(disk, "x/"), true},
           {"local", local(disk + "//", ""), "local", local(disk, "/"), true},
           {"local", local(disk, ""), "local", local(dir.path.string() + "/DISK", ""), false},
           // The same folder reached through a symbolic link or a detour.
           {"local", local(link, "p/"), "local", local(disk, "p/"), true},
           {"local", local(link + "/backups", ""), "local", local(disk + "/backups/", ""), true},
           {"local", local(disk + "/backups/../backups", ""), "local", local(disk + "/backups", ""), true},
           {"local", local(disk, "p/"), "s3", s3(disk, "p", ""), false},
       }) {
    auto a = location_key(c.kind_a, c.config_a);
    auto b = location_key(c.kind_b, c.config_b);
    // Both keys must be present before they are dereferenced; a missing key means unreadable
    // settings, not a different place.
    ASSERT_TRUE(a && b) << c.config_a << " / " << c.config_b;
    EXPECT_EQ(*a == *b, c.same) << *a << " / " << *b;
  }
}

// Traced: the host is lower-cased and loses its slash, "Bucket" stays as it is, and "/mail"
// becomes "mail/". The line breaks keep neighbouring parts from running together. Region and
// addressing style are not in the key, so settings that differ just there count as one place.
TEST(LocationKey, HasTheKindAndPartsOnSeparateLines) {
  EXPECT_EQ(location_key("s3", s3("https://S3.example.com/", "Bucket", "/mail")),
            std::optional<std::string>("s3\nhttps://s3.example.com\nBucket\nmail/"));
}

// The settings must fit their kind: the first row has valid local settings under an unknown kind,
// the second S3 settings under "local". The third is valid JSON that lacks required fields.
TEST(LocationKey, UnknownKindsAndUnreadableSettingsHaveNone) {
  EXPECT_EQ(location_key("ftp", local("/srv", "")), std::nullopt);
  EXPECT_EQ(location_key("local", s3("https://e", "b", "")), std::nullopt);
  EXPECT_EQ(location_key("s3", R"({"endpoint":"e"})"), std::nullopt);
  EXPECT_EQ(location_key("local", "not json"), std::nullopt);
}

TEST(DuplicateOf, FindsTheFirstDestinationWithTheSameKey) {
  TempDir dir;
  auto index = index::Index::open(dir.path / "index.sqlite");
  ASSERT_TRUE(index.has_value()) << index.error().message();
  auto add = [&](std::string kind, std::string config) {
    return *index->add_sink(index::NewSink{std::move(kind), "d", std::move(config), std::nullopt, false, std::nullopt});
  };
  // The unreadable row comes first on purpose: the search has to pass over it and still reach the
  // later ones.
  add("local", "{broken");
  add("s3", s3("https://s3.example.com", "b", "other/"));
  auto first = add("s3", s3("https://s3.example.com", "b", "mail/"));
  // Same settings as the row before, so the search has two candidates and must return the lower
  // id.
  add("s3", s3("https://s3.example.com", "b", "mail/"));
  auto folder = add("local", local((dir.path / "disk").string(), ""));

  auto found = duplicate_of(*index, "s3", s3("https://S3.EXAMPLE.com/", "b", "/mail"));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, std::optional<std::int64_t>(first));
  // The disk folder is never created in this test, so a key is also available for a path that does
  // not exist yet.
  found = duplicate_of(*index, "local", local((dir.path / "disk/").string(), "/"));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, std::optional<std::int64_t>(folder));
  found = duplicate_of(*index, "s3", s3("https://s3.example.com", "b", "new/"));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, std::nullopt);
  // This text equals the first stored row, yet neither has a key, so the result is a success
  // without a match.
  found = duplicate_of(*index, "local", "{broken");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, std::nullopt);

  EXPECT_EQ(SinkCheckError::duplicate(first).message(),
            "destination " + std::to_string(first) + " already uses this location and prefix");
}

// dir is declared before sink because the sink is created inside it, and it is destroyed after it.
struct Destination {
  TempDir dir;
  sinks::local::LocalSink sink = *sinks::local::LocalSink::create(dir.path);

  // Writes straight to disk, past the sink. The temporary stream closes at the end of its
  // statement, so the content is complete before the sink reads it; binary mode keeps the bytes
  // unchanged.
  void write(const std::string& key, const std::string& content) {
    stdfs::create_directories((dir.path / key).parent_path());
    std::ofstream(dir.path / key, std::ios::binary) << content;
  }
};

// Without a kind the encryption field stays unset, which marks an unencrypted backup. The kind is
// free text, so a test can also name one that is not supported.
std::string manifest_text(std::optional<std::string> encryption_kind) {
  upload::Manifest manifest;
  manifest.created_by = "test";
  manifest.run_at = "2026-01-02T03:04:05Z";
  if (encryption_kind) {
    upload::Encryption encryption;
    encryption.kind = *encryption_kind;
    manifest.encryption = encryption;
  }
  return manifest.to_json();
}

// The manifest under other/ must not affect mail/: the lookup is for the given prefix, with or
// without its trailing slash.
TEST(ReadManifest, NoManifestAcceptsEitherKindOfDestination) {
  Destination d;
  d.write("other/manifest.json", manifest_text(std::nullopt));
  EXPECT_TRUE(read_manifest(d.sink, "mail", false).has_value());
  EXPECT_TRUE(read_manifest(d.sink, "mail/", true).has_value());
}

// An absent refusal means the destination is accepted. The "gpg" rows are refused as unusable for
// both values of encrypts, so an unknown kind is not reported as a mismatch.
TEST(ReadManifest, TheBackupsEncryptionMustMatchTheNewDestinations) {
  struct Case {
    std::optional<std::string> kind;
    bool encrypts;
    std::optional<SinkCheckError::Kind> refusal;
  };
  for (const auto& c : std::initializer_list<Case>{
           {std::nullopt, false, std::nullopt},
           {std::nullopt, true, SinkCheckError::Kind::UnencryptedBackup},
           {"age", true, std::nullopt},
           {"age", false, SinkCheckError::Kind::EncryptedBackup},
           {"gpg", true, SinkCheckError::Kind::UnusableManifest},
           {"gpg", false, SinkCheckError::Kind::UnusableManifest}}) {
    Destination d;
    d.write("p/manifest.json", manifest_text(c.kind));
    // The prefix as configured: "/p" uploads under "p/".
    auto checked = read_manifest(d.sink, "/p", c.encrypts);
    if (!c.refusal) {
      EXPECT_TRUE(checked.has_value()) << c.kind.value_or("plain") << " " << c.encrypts;
    } else {
      ASSERT_FALSE(checked.has_value()) << c.kind.value_or("plain") << " " << c.encrypts;
      EXPECT_EQ(checked.error().kind(), *c.refusal);
    }
  }
  EXPECT_EQ(SinkCheckError::encrypted_backup().message(),
            "this prefix already holds an encrypted backup: add the destination with encryption, or choose another "
            "prefix");
  EXPECT_EQ(SinkCheckError::unencrypted_backup().message(),
            "this prefix already holds an unencrypted backup: encrypting it in place is not supported, choose another "
            "prefix");
}

TEST(ReadManifest, AManifestThisVersionCannotUseIsRefusedWhateverTheEncryption) {
  std::string other_format = manifest_text(std::nullopt);
  // Both names are 11 characters long. Should to_json stop writing this text, find returns npos
  // and replace throws, so the test cannot pass on an unchanged manifest.
  other_format.replace(other_format.find("tolm-backup"), 11, "other-thing");
  std::string later_version = manifest_text(std::nullopt);
  // The 19 characters include the single space after the colon, so this depends on the spacing
  // to_json uses.
  later_version.replace(later_version.find("\"format_version\": 1"), 19, "\"format_version\": 2");
  std::string too_large = manifest_text(std::nullopt);
  // The member is inserted ahead of the closing brace. The padding alone is kMaxManifestBytes
  // long, so the whole text is over the limit.
  too_large.insert(too_large.size() - 2, ",\n  \"padding\": \"" + std::string(kMaxManifestBytes, 'x') + "\"");
  for (const auto& content : {std::string("{not json"), std::string("[]"), other_format, later_version, too_large}) {
    for (bool encrypts : {false, true}) {
      Destination d;
      d.write("manifest.json", content);
      auto checked = read_manifest(d.sink, "", encrypts);
      // Cut to 60 characters so that a failure does not print the whole padded manifest.
      ASSERT_FALSE(checked.has_value()) << content.substr(0, 60);
      EXPECT_EQ(checked.error().message(),
                "this prefix holds a manifest.json this version cannot use: choose another prefix");
    }
  }
}

// A missing manifest is accepted, so a destination that cannot be read must give an error instead
// of passing for an empty one. Removing the marker file causes this while the directory itself
// remains.
TEST(ReadManifest, AnUnreachableDestinationIsUnreadable) {
  Destination d;
  std::error_code ignored;
  stdfs::remove(d.dir.path / std::string(sinks::local::kMarkerName), ignored);
  auto checked = read_manifest(d.sink, "", false);
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error().kind(), SinkCheckError::Kind::Unreadable);
  // Just the start is compared, because the rest carries the reason for the failed read.
  EXPECT_TRUE(checked.error().message().starts_with("cannot read the destination: ")) << checked.error().message();
}

}  // namespace
}  // namespace tolm::sink_check
