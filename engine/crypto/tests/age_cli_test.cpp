// Interoperability with the reference `age` command-line tools: files we
// write decrypt with `age -d`, files `age` writes decrypt with our code, and
// both sides agree on key texts and on refusing damaged files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "age_test_support.h"
#include "crypto/age/encrypt_file.h"
#include "crypto/age/stream.h"
#include "peer_env.h"

namespace tolm::crypto {
namespace {

using test::random_data;
using test::read_file;
using test::TempDir;
using test::write_file;

// The tools are found on PATH; outside the full test run a machine without
// them skips these tests, inside it their absence is a failure.
std::optional<std::string> find_tool(const char* name) {
  // `command -v` prints where the shell finds the tool and prints nothing when it finds none, so
  // an absent line of output means an absent tool.
  const std::string command = std::string("command -v ") + name + " 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  char line[4096] = {};
  // The answer has to be read before pclose ends the stream. fgets keeps the line feed, which
  // would otherwise become part of the path and break the commands built from it.
  const bool found = std::fgets(line, sizeof line, pipe) != nullptr;
  ::pclose(pipe);
  if (!found) return std::nullopt;
  std::string path(line);
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
  return path.empty() ? std::nullopt : std::optional<std::string>(path);
}

// Single quotes make the shell take spaces and other special characters literally. A path that
// holds a single quote itself would end the quoting early, so paths passed here must not contain
// one.
std::string quote(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// Runs a shell command; its exit status and what it printed on stdout.
struct CommandResult {
  // Stays -1, which no exit status can equal, when the command could not be started or did not
  // exit normally.
  int status = -1;
  std::string out;
};

// Drains stdout to its end before pclose, so a command that prints more than the pipe holds is not
// left blocked. A command that redirects its own stdout leaves `out` empty.
CommandResult run(const std::string& command) {
  CommandResult result;
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, got);
  const int raw = ::pclose(pipe);
  // pclose returns a wait status, not the exit code, and WEXITSTATUS has a meaning only if
  // WIFEXITED holds. A command killed by a signal therefore reports -1.
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return result;
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

class AgeCli : public ::testing::Test {
 protected:
  // FAIL and GTEST_SKIP both return from here and keep the test body from running, so test bodies
  // and `make_cli_key` may dereference `age_` and `keygen_` unchecked.
  void SetUp() override {
    age_ = find_tool("age");
    keygen_ = find_tool("age-keygen");
    if (!age_ || !keygen_) {
      if (tolm::test::peers_required()) FAIL() << "the age and age-keygen tools are not installed";
      GTEST_SKIP() << "the age and age-keygen tools are not installed";
    }
  }

  // A key made by age-keygen: its identity file and its recipient text.
  struct CliKey {
    std::filesystem::path file;
    std::string recipient;
  };
  // The first command creates the key file and the second derives the recipient from it. The
  // checks are EXPECT because ASSERT returns without a value, which does not compile in a function
  // that returns a key.
  CliKey make_cli_key(const std::string& name) {
    CliKey key{dir_ / name, {}};
    EXPECT_EQ(run(*keygen_ + " -o " + quote(key.file)).status, 0);
    CommandResult derived = run(*keygen_ + " -y " + quote(key.file));
    EXPECT_EQ(derived.status, 0);
    key.recipient = trimmed(derived.out);
    return key;
  }

  // Scans for the key line because age-keygen also writes comment lines into the file. The first
  // line that parses is returned.
  SecretIdentity load_identity(const CliKey& key) {
    std::ifstream in(key.file);
    std::string line;
    while (std::getline(in, line)) {
      if (line.starts_with("AGE-SECRET-KEY-")) {
        auto identity = parse_identity(line);
        EXPECT_TRUE(identity.has_value());
        if (identity) return std::move(*identity);
      }
    }
    ADD_FAILURE() << "no identity in " << key.file;
    // The test has already been marked as failed; this value only satisfies the return type.
    return SecretIdentity({});
  }

  // GoogleTest builds a new fixture for each test, so file names such as first.key can be used
  // again in another test.
  TempDir dir_;
  std::optional<std::string> age_;
  std::optional<std::string> keygen_;
};

constexpr std::size_t kChunk = kChunkSize;
// Sizes on both sides of a chunk boundary: 0, 65535, 65536, 65537 and 327803 bytes, the last being
// five full chunks plus 123 bytes. At exactly 65536 the full chunk is itself the final one, with
// no empty chunk after it.
const std::vector<std::size_t> kSizes = {0, kChunk - 1, kChunk, kChunk + 1, 5 * kChunk + 123};

TEST_F(AgeCli, KeyTextsAgreeWithAgeKeygen) {
  CliKey cli = make_cli_key("cli.key");
  SecretIdentity identity = load_identity(cli);
  EXPECT_EQ(identity.recipient().to_string(), cli.recipient);

  // And the other way: age-keygen derives our recipient from our identity.
  auto ours = generate();
  ASSERT_TRUE(ours.has_value());
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before age-keygen reads it.
  std::ofstream(dir_ / "ours.key") << ours->identity.to_secret_string().reveal() << "\n";
  CommandResult derived = run(*keygen_ + " -y " + quote(dir_ / "ours.key"));
  ASSERT_EQ(derived.status, 0);
  EXPECT_EQ(trimmed(derived.out), ours->recipient.to_string());
}

TEST_F(AgeCli, FilesWeEncryptDecryptWithAgeForEachRecipient) {
  CliKey first = make_cli_key("first.key");
  CliKey second = make_cli_key("second.key");
  auto first_recipient = parse_recipient(first.recipient);
  auto second_recipient = parse_recipient(second.recipient);
  ASSERT_TRUE(first_recipient && second_recipient);

  for (std::size_t size : kSizes) {
    const std::string name = "plain-" + std::to_string(size);
    const auto plain = random_data(size, static_cast<unsigned>(size) + 1);
    write_file(dir_ / name, plain);

    const std::vector<Recipient> one = {*first_recipient};
    ASSERT_TRUE(encrypt_file(dir_ / name, dir_ / (name + ".one.age"), one).has_value()) << size;
    const std::vector<Recipient> two = {*first_recipient, *second_recipient};
    ASSERT_TRUE(encrypt_file(dir_ / name, dir_ / (name + ".two.age"), two).has_value()) << size;

    struct Check {
      std::string encrypted;
      const CliKey* key;
    };
    // The file for two recipients is opened once with each key, so a broken second stanza cannot
    // hide behind a working first one.
    const std::vector<Check> checks = {
        {name + ".one.age", &first}, {name + ".two.age", &first}, {name + ".two.age", &second}};
    for (const Check& check : checks) {
      // The key's file name is part of the output name, so the two decryptions of the .two.age
      // file do not share an output and a leftover from one cannot satisfy the other.
      const auto out = dir_ / (check.encrypted + "." + check.key->file.filename().string() + ".out");
      CommandResult decrypted = run(*age_ + " -d -i " + quote(check.key->file) + " -o " + quote(out) + " " +
                          quote(dir_ / check.encrypted));
      ASSERT_EQ(decrypted.status, 0) << check.encrypted << " with " << check.key->file;
      EXPECT_EQ(read_file(out), plain) << check.encrypted << " with " << check.key->file;
    }
  }
}

TEST_F(AgeCli, FilesAgeEncryptsDecryptWithOurCode) {
  CliKey first = make_cli_key("first.key");
  CliKey second = make_cli_key("second.key");
  // Each list holds one identity. With both in one list, decryption would succeed as soon as
  // either matched and would not show that each stanza opens.
  std::vector<SecretIdentity> first_only;
  first_only.push_back(load_identity(first));
  std::vector<SecretIdentity> second_only;
  second_only.push_back(load_identity(second));

  for (std::size_t size : kSizes) {
    const std::string name = "plain-" + std::to_string(size);
    const auto plain = random_data(size, static_cast<unsigned>(size) + 2);
    write_file(dir_ / name, plain);
    ASSERT_EQ(run(*age_ + " -r " + first.recipient + " -r " + second.recipient + " -o " +
                  quote(dir_ / (name + ".age")) + " " + quote(dir_ / name))
                  .status,
              0);
    for (const auto* identities : {&first_only, &second_only}) {
      const auto out = dir_ / (name + ".out" + (identities == &first_only ? "1" : "2"));
      auto decrypted = decrypt_file(dir_ / (name + ".age"), out, *identities);
      // The message is evaluated only if the assertion fails, which is the only case where
      // `error()` may be called.
      ASSERT_TRUE(decrypted.has_value()) << size << ": " << decrypted.error().message();
      EXPECT_EQ(*decrypted, size);
      EXPECT_EQ(read_file(out), plain) << size;
    }
  }
}

TEST_F(AgeCli, DamagedAgeFilesAreRefusedWithoutPlaintextAndAgeAgrees) {
  CliKey key = make_cli_key("key");
  CliKey stranger = make_cli_key("stranger");
  std::vector<SecretIdentity> identities;
  identities.push_back(load_identity(key));
  std::vector<SecretIdentity> wrong;
  wrong.push_back(load_identity(stranger));

  const auto plain = random_data(3 * kChunk + 10, 99);
  write_file(dir_ / "plain", plain);
  ASSERT_EQ(run(*age_ + " -r " + key.recipient + " -o " + quote(dir_ / "good.age") + " " + quote(dir_ / "plain"))
                .status,
            0);
  const auto good = read_file(dir_ / "good.age");
  // Counts back from the end, since the payload length is known: a 16-byte nonce, three full
  // chunks with a 16-byte tag each, then 10 bytes and their tag. That is 16 + 196656 + 26 = 196698
  // bytes, and what precedes them is the header.
  const std::size_t header_end = good.size() - (16 + 3 * (kChunk + 16) + 10 + 16);

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    CryptoError::Kind expected;
  };
  // Works on a fresh copy, so each case carries exactly one change.
  auto flipped = [&](std::size_t position) {
    auto bytes = good;
    bytes[position] ^= 0x04;
    return bytes;
  };
  // A different base64 character in the middle of the stanza body still
  // decodes (the last character of a line carries padding bits, and a flipped
  // bit there can make the header unreadable instead).
  auto changed_base64 = [&](std::size_t position) {
    auto bytes = good;
    // Either branch yields a character different from the old one. The altered body no longer
    // unwraps to a file key, and without that key the header MAC cannot be checked, hence
    // NoIdentityMatched and not InvalidHeader.
    bytes[position] = bytes[position] == 'A' ? 'B' : 'A';
    return bytes;
  };
  // The MAC line takes the last 48 header bytes, so 60 back from the end lies in the stanza body.
  // Payload offset 65536 + 100 is 84 bytes into the second sealed chunk, as the first takes 65552.
  // Cutting 100 bytes removes the 26-byte last chunk and 74 bytes of the third, whose remainder
  // then fails authentication. A cut right after the header leaves no nonce to read, which is
  // Truncated.
  const std::vector<Case> cases = {
      {"changed character in the stanza body", changed_base64(header_end - 60), CryptoError::Kind::NoIdentityMatched},
      {"flipped byte in the payload", flipped(header_end + 16 + kChunk + 100), CryptoError::Kind::PayloadCorrupted},
      {"flipped byte in the last chunk", flipped(good.size() - 3), CryptoError::Kind::PayloadCorrupted},
      {"truncated inside a chunk", std::vector<std::uint8_t>(good.begin(), good.end() - 100),
       CryptoError::Kind::PayloadCorrupted},
      {"truncated to the header", std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(header_end)),
       CryptoError::Kind::Truncated},
  };
  for (const Case& c : cases) {
    write_file(dir_ / "damaged.age", c.bytes);
    auto ours = decrypt_file(dir_ / "damaged.age", dir_ / "damaged.out", identities);
    ASSERT_FALSE(ours.has_value()) << c.name;
    EXPECT_EQ(ours.error().kind(), c.expected) << c.name;
    // In the second-chunk case the first chunk still authenticates, so this also checks that
    // plaintext already decrypted is not left behind under the output name.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "damaged.out")) << c.name;
    // The reference tool refuses the same file.
    EXPECT_NE(run(*age_ + " -d -i " + quote(key.file) + " -o /dev/null " + quote(dir_ / "damaged.age")).status, 0)
        << c.name;
    std::filesystem::remove(dir_ / "damaged.age");
  }

  // The file is intact here, so the refusal comes from the key alone.
  auto with_stranger = decrypt_file(dir_ / "good.age", dir_ / "stranger.out", wrong);
  ASSERT_FALSE(with_stranger.has_value());
  EXPECT_EQ(with_stranger.error().kind(), CryptoError::Kind::NoIdentityMatched);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "stranger.out"));
}

TEST_F(AgeCli, AgeRefusesOurFilesWhenDamagedOrForAnotherKey) {
  CliKey key = make_cli_key("key");
  CliKey stranger = make_cli_key("stranger");
  auto recipient = parse_recipient(key.recipient);
  ASSERT_TRUE(recipient.has_value());
  write_file(dir_ / "plain", random_data(2 * kChunk, 5));
  const std::vector<Recipient> to = {*recipient};
  ASSERT_TRUE(encrypt_file(dir_ / "plain", dir_ / "ours.age", to).has_value());

  auto damaged = read_file(dir_ / "ours.age");
  // Lands in the second and last sealed chunk, 32784 bytes into its 65552. The first chunk stays
  // valid, so age may print some plaintext before it fails; only the exit status is checked.
  damaged[damaged.size() - kChunk / 2] ^= 0x10;
  write_file(dir_ / "damaged.age", damaged);
  EXPECT_NE(run(*age_ + " -d -i " + quote(key.file) + " " + quote(dir_ / "damaged.age") + " >/dev/null").status, 0);
  EXPECT_NE(run(*age_ + " -d -i " + quote(stranger.file) + " " + quote(dir_ / "ours.age") + " >/dev/null").status, 0);
  // The same command succeeds with the right key and the intact file, so the two refusals above
  // are not caused by the command line itself.
  EXPECT_EQ(run(*age_ + " -d -i " + quote(key.file) + " " + quote(dir_ / "ours.age") + " >/dev/null").status, 0);
}

}  // namespace
}  // namespace tolm::crypto
