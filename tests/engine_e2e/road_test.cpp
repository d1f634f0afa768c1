// A user's day with the engine, through tolm.h alone, against the real
// peers: each IMAP server of the test peers (two users of this test), the S3 server behind the
// signature-checking proxy, the Secret Service and the age CLI.
//
// init → add an IMAP account → add a local folder and an encrypted S3
// destination (key set created, recovery confirmed) → back up → check both
// destinations (manifest, readme, index copy, every object decrypted with
// `age -d`) → search → view and export a message and an attachment →
// change flags and expunge on the server, back up again: flags follow, a
// mass deletion is held back by the brake and confirmed by the next run →
// import an mbox into an offline account → restore one of its folders into
// the second user and compare bytes, and restore an expunged message into
// the account itself → verify quick and deep → delete the backup from one
// destination, then the account. Every job is followed through tolm_status.
//
// Exports that this build does not offer yet answer code 10; the road stops
// there as skipped, naming the step.
#include <algorithm>
#include <map>
#include <set>

#include "engine_fixture.h"

namespace tolm::e2e {
namespace {

// Takes one account through a fixed chain of steps, once for each IMAP server, where each step
// leaves in the fixture what later ones need. Seeding records the exact bytes of the messages, the
// first backup maps their Message-IDs to index ids, and the searches, exports, restores and
// deletions are judged against those two. Jobs are started and followed to their end before their
// results are read, so a step sees a settled index. Replies and job records are gathered on the
// way and searched for secrets at the end. The order of the steps is part of the test: a fatal
// failure or a skip ends the chain.
constexpr int kNewsletters = 60;  // INBOX; 55 of them expunged trip the brake

// One message as it was put on the server. message_id has no angle brackets, so it can serve as a
// key into ids_, and bytes is what exports and restores are compared with, byte for byte.
struct SeededMessage {
  std::string folder;
  std::string message_id;
  std::string bytes;
};

// The test parameter picks the IMAP server. Ids that are still 0 belong to things not created yet;
// verify relies on this to pass over an offline account that was not imported.
class EngineRoad : public EngineFixture, public ::testing::WithParamInterface<::tolm::test::ImapServer> {
 protected:
  // Every reply the engine gave, to prove no secret ever came back.
  void remember(const Reply& reply) { replies_ += reply.body.dump() + "\n"; }

  // A step this build does not offer yet: the road stops there when the rest
  // needs it, and otherwise goes on and ends as skipped, naming it.
  void unavailable(const std::string& step, const Reply& reply, bool road_needs_it) {
    // Noted in both cases, so a road that goes on without this step still ends as skipped and not
    // as passed.
    unavailable_.push_back(step);
    // The skip returns from this function only. The callers leave because the reply's code is not
    // 0, and ROAD_STEP then ends the test.
    if (road_needs_it) GTEST_SKIP() << step << ": not available in this build yet (" << reply.body.dump() << ")";
  }

  // Keeps the reply for the secrets check and expects code 0, handing the reply back unchanged. A
  // failure here is not fatal, so callers must look at the code themselves before they read the
  // body. Steps that provoke a refusal use call and remember directly, since a refusal would count
  // as a failure here.
  Reply checked(const Reply& reply, const std::string& step, bool road_needs_it = true) {
    remember(reply);
    if (not_in_this_build(reply)) {
      unavailable(step, reply, road_needs_it);
      return reply;
    }
    EXPECT_EQ(reply.code, 0) << step << ": " << describe(reply);
    if (reply.code != 0) {
      // The status must report the same error code as the call that just failed, so this has to be
      // read before another call is made.
      const Json last = status().at("last_error");
      EXPECT_EQ(last.at("code"), reply.code) << last.dump();
    }
    return reply;
  }

  // Starts a job through an export with a reply, then follows it.
  FollowedJob run_job(int32_t (*function)(const char*, char**), const Json& request, const std::string& kind,
                      const std::string& step, bool road_needs_it = true) {
    const Reply started = checked(call(function, request), step, road_needs_it);
    // An empty job has a null record. Callers test for that before they read a result, which
    // covers both a failed start and a step not on offer.
    if (started.code != 0) return {};
    EXPECT_EQ(started.body.at("kind"), kind) << started.body.dump();
    const int64_t job_id = started.body.at("job_id").get<int64_t>();
    FollowedJob job = follow_job(job_id);
    EXPECT_EQ(job.record.at("kind"), kind);
    EXPECT_EQ(job.record.at("state"), "done") << step << ": " << job.record.dump();
    // The finished record can hold texts the starting reply did not, so it is searched for secrets
    // as well.
    remember(Reply{0, job.record});
    return job;
  }

  // Runs one backup to its end. tolm_run_now answers with a code and no job id, so the job is
  // taken to be the newest one; nothing else may start a job in between. The record is null when
  // the run could not be started.
  FollowedJob back_up(int64_t account_id) {
    const int code = tolm_run_now(account_id);
    EXPECT_EQ(code, 0) << status().dump();
    if (code != 0) return {};
    FollowedJob job = follow_job(newest_job_id());
    EXPECT_EQ(job.record.at("kind"), "backup");
    EXPECT_EQ(job.record.at("state"), "done") << job.record.dump();
    // Having seen no phase at all is accepted, but once phases were seen, the upload must be among
    // them.
    EXPECT_TRUE(std::find(job.phases.begin(), job.phases.end(), "upload") != job.phases.end() ||
                job.phases.empty())
        << "phases seen: " << Json(job.phases).dump();
    remember(Reply{0, job.record});
    return job;
  }

  // ---- the mail server ----------------------------------------------------

  void seed_users() {
    // The process id keeps test processes that run at the same time on one server apart: process
    // 4242 uses road4242a and road4242b.
    user_a_ = "road" + std::to_string(::getpid()) + "a";
    user_b_ = "road" + std::to_string(::getpid()) + "b";
    password_a_ = server_.add_user(user_a_);
    password_b_ = server_.add_user(user_b_);
    // The server's own name for the folder, which is also what the index holds as remote_name.
    // Requests and queries that need an exact match use this and not "Work".
    work_ = server_.folder("Work");
    // The servers create the users' folders on first access.
    ASSERT_NO_FATAL_FAILURE(server_.create_folder(user_a_, work_));
    // No later step reads this folder; creating it is the second user's first access, ahead of the
    // restore into that mailbox.
    ASSERT_NO_FATAL_FAILURE(server_.create_folder(user_b_, server_.folder("Inbox-restore-check")));
    std::vector<std::string> newsletters;
    for (int n = 1; n <= kNewsletters; ++n) {
      const std::string id = "news" + std::to_string(n) + "@lists.example.org";
      const std::string bytes = text_message("News <news@lists.example.org>", user_a_ + "@example.org",
                                             "Weekly newsletter issue " + std::to_string(n),
                                             "Mon, 04 Mar 2024 10:00:00 +0000", id,
                                             "Issue " + std::to_string(n) + " of the weekly newsletter.");
      newsletters.push_back(bytes);
      seeded_.push_back({"INBOX", id, bytes});
    }
    // The server numbers these files in an order of its own, so later steps only count newsletters
    // in the INBOX and do not expect a particular one to be gone.
    server_.fill_maildir(user_a_, "INBOX", newsletters);
    // The bare LF line ends survive the trip because the attachment travels as Base64, so the
    // exported file can be compared with this string directly.
    pdf_ = "%PDF-1.4\n% quarterly figures\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
    // The order gives the UIDs used later: budget 1, invoice 2, report 3, lunch 4. The wording
    // matters too, as search expects "budget" in the first message and in the body of the third.
    // Adding or moving an entry means adjusting both steps.
    const std::vector<SeededMessage> work = {
        {work_, "budget@example.org",
         text_message("Carol <carol@example.org>", user_a_ + "@example.org", "Budget meeting on Thursday",
                      "Tue, 05 Mar 2024 09:30:00 +0000", "budget@example.org",
                      "Let us go through the budget lines before the board meets.")},
        {work_, "invoice@example.org",
         text_message("Billing <billing@supplier.example>", user_a_ + "@example.org", "Invoice 2024-117",
                      "Wed, 06 Mar 2024 11:00:00 +0000", "invoice@example.org",
                      "Please find the amount due for March.")},
        {work_, "report@example.org",
         message_with_attachment("Carol <carol@example.org>", user_a_ + "@example.org", "Quarterly report",
                                 "Thu, 07 Mar 2024 16:45:00 +0000", "report@example.org",
                                 "The quarterly report is attached; the budget table is on page two.",
                                 "quarterly-report.pdf", "application/pdf", base64(pdf_))},
        {work_, "lunch@example.org",
         text_message("Dave <dave@example.org>", user_a_ + "@example.org", "Lunch plans",
                      "Fri, 08 Mar 2024 12:10:00 +0000", "lunch@example.org", "Tacos at noon?")},
    };
    // Saved one at a time over IMAP, so that the UIDs follow the list. With the 60 newsletters,
    // seeded_ ends up holding 64 messages.
    for (const SeededMessage& message : work) {
      ASSERT_NO_FATAL_FAILURE(server_.save(user_a_, work_, message.bytes));
      seeded_.push_back(message);
    }
  }

  // ---- steps ----------------------------------------------------------------

  void add_account() {
    // The account starts without destinations; add_destinations links it from the other side,
    // through account_ids.
    const Json request = {{"provider", "imap"},      {"username", user_a_},        {"password", password_a_},
                          {"label", "Road account"}, {"host", server_.peer.host}, {"port", server_.peer.port},
                          {"security", "tls"},       {"sink_ids", Json::array()}};
    const Reply added = checked(call(&tolm_account_add, request), "account add");
    if (added.code != 0) return;
    account_ = added.body.at("account_id").get<int64_t>();
    EXPECT_EQ(added.body.at("provider"), "imap");
    EXPECT_TRUE(added.body.at("warnings").empty()) << added.body.dump();
    // Keyed by name, as the order of the folders in the reply is not part of what is tested.
    std::map<std::string, Json> folders;
    for (const Json& folder : added.body.at("folders")) folders[folder.at("name").get<std::string>()] = folder;
    ASSERT_TRUE(folders.contains("INBOX")) << added.body.dump();
    ASSERT_TRUE(folders.contains(work_)) << added.body.dump();
    EXPECT_TRUE(folders.at(work_).at("included").get<bool>());
    EXPECT_TRUE(folders.at(work_).at("special_use").is_null());
    // Junk and Sent are expected only where the server marks special folders. Junk must be
    // recognised and left out of the backup, while the ordinary folder above is included without a
    // special use.
    if (server_.peer.has_special_use()) {
      ASSERT_TRUE(folders.contains("Junk"));
      EXPECT_EQ(folders.at("Junk").at("special_use"), "junk");
      EXPECT_FALSE(folders.at("Junk").at("included").get<bool>());
      EXPECT_EQ(folders.at("Sent").at("special_use"), "sent");
    }

    // A wrong password is refused and stores nothing.
    Json wrong = request;
    // The wrong password contains the real one, so a reply that echoed it would also be caught by
    // the final search for password_a_.
    wrong["password"] = "not-" + password_a_;
    const Reply refused = call(&tolm_account_add, wrong);
    remember(refused);
    EXPECT_EQ(refused.code, 5) << describe(refused);
    // A missing reason reads as an empty string and fails the comparison instead of throwing.
    EXPECT_EQ(refused.body.at("error").value("reason", ""), "login_rejected");
  }

  // Sets up the plain local folder first, then the key set, then the encrypted bucket, which needs
  // the keys. The ids and prefixes kept here are what the checks and the deletion work with later.
  // An early return leaves the rest undone, after checked has already noted why.
  void add_destinations() {
    local_folder_ = root_ / "backup-disk";
    fs::create_directories(local_folder_);
    const Json local = {{"kind", "local"}, {"label", "Backup disk"}, {"path", local_folder_.string()},
                        {"account_ids", Json::array({account_})}};
    const Reply local_added = checked(call(&tolm_sink_add, local), "local destination add");
    if (local_added.code != 0) return;
    local_sink_ = local_added.body.at("sink_id").get<int64_t>();
    EXPECT_EQ(local_added.body.at("kind"), "local");
    EXPECT_EQ(local_added.body.at("versioning"), "unsupported");
    EXPECT_TRUE(local_added.body.at("warnings").empty());
    // The request named no prefix, so the engine's choice is taken from the reply. For the bucket
    // it is the other way round: the test chooses the prefix and expects it back.
    local_prefix_ = local_added.body.at("prefix").get<std::string>();

    // The same folder again, written another way, is the same destination.
    const Json again = {{"kind", "local"}, {"label", "Again"}, {"path", local_folder_.string() + "/"},
                        {"account_ids", Json::array()}};
    const Reply duplicate = call(&tolm_sink_add, again);
    remember(duplicate);
    EXPECT_EQ(duplicate.code, 1) << describe(duplicate);
    EXPECT_EQ(duplicate.body.at("error").value("reason", ""), "destination_exists");

    // Encryption needs a confirmed key set first.
    const Reply created = checked(call_slot(&tolm_key_create), "key create");
    if (created.code != 0) return;
    // Kept for two uses: confirming the key set just below, and decrypting the bucket's objects
    // with the age CLI.
    recovery_secret_ = created.body.at("recovery_secret").get<std::string>();
    const Reply confirmed =
        checked(call(&tolm_key_confirm_recovery, Json{{"recovery", recovery_secret_}}), "key confirm");
    if (confirmed.code != 0) return;
    EXPECT_TRUE(confirmed.body.at("ready").get<bool>());

    // The random number keeps objects left by an earlier run with the same process id out of this
    // run's listings. The closing slash is needed because object names are appended directly, as
    // in s3_prefix_ + "manifest.json".
    s3_prefix_ = "road-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()) + "/";
    const Json s3 = {{"kind", "s3"},
                     {"label", "Bucket"},
                     {"endpoint", s3_endpoint_},
                     {"region", s3_region_},
                     {"bucket", s3_bucket_},
                     {"access_key_id", s3_access_},
                     {"secret_access_key", s3_secret_},
                     {"allow_http", true},
                     {"prefix", s3_prefix_},
                     {"encrypt", true},
                     {"account_ids", Json::array({account_})}};
    const Reply s3_added = checked(call(&tolm_sink_add, s3), "S3 destination add");
    if (s3_added.code != 0) return;
    s3_sink_ = s3_added.body.at("sink_id").get<int64_t>();
    EXPECT_EQ(s3_added.body.at("kind"), "s3");
    EXPECT_EQ(s3_added.body.at("prefix"), s3_prefix_);

    // Wrong keys are refused by the signature-checking proxy.
    Json wrong = s3;
    wrong["secret_access_key"] = "wrong-" + s3_secret_;
    // A prefix of its own, so that the refusal comes from the keys and cannot be the answer for a
    // destination that already exists.
    wrong["prefix"] = s3_prefix_ + "other/";
    const Reply refused = call(&tolm_sink_add, wrong);
    remember(refused);
    EXPECT_EQ(refused.code, 9) << describe(refused);
  }

  void first_backup() {
    const FollowedJob job = back_up(account_);
    if (job.record.is_null()) return;
    const Json& result = job.record.at("result");
    ASSERT_EQ(result.at("accounts").size(), 1u) << result.dump();
    const Json& account = result.at("accounts").at(0);
    EXPECT_EQ(account.at("account_id"), account_);
    EXPECT_EQ(account.at("status"), "ok") << account.dump();
    // 60 newsletters and 4 messages in the work folder make 64 new messages.
    EXPECT_EQ(account.at("new_messages").get<int>(), static_cast<int>(seeded_.size()));
    EXPECT_EQ(account.at("errors"), 0);
    ASSERT_EQ(result.at("sinks").size(), 2u) << result.dump();
    for (const Json& sink : result.at("sinks")) EXPECT_EQ(sink.at("status"), "ok") << sink.dump();

    // The index now maps every seeded Message-ID to one archived message.
    for (const Json& row :
         query_index(data_dir_, "SELECT id, message_id FROM messages WHERE account_id = ?", Json::array({account_}))) {
      std::string id = row.at(1).get<std::string>();
      id.erase(std::remove(id.begin(), id.end(), '<'), id.end());
      id.erase(std::remove(id.begin(), id.end(), '>'), id.end());
      ids_[id] = row.at(0).get<int64_t>();
    }
    // The map folds equal Message-IDs into one entry, so 64 entries stand for 64 different
    // messages.
    EXPECT_EQ(ids_.size(), seeded_.size());
  }

  // The archive files of the local store, by their path below store/.
  std::map<std::string, std::string> archive_files() const {
    std::map<std::string, std::string> files;
    const fs::path store = data_dir_ / "store";
    for (const auto& entry : fs::recursive_directory_iterator(store / "accounts")) {
      if (entry.is_regular_file() && entry.path().extension() == ".mbox") {
        // The path starts with accounts/ and is the same below a destination's prefix, so callers
        // can join the two. The store is read afresh on each call and shows its state at that
        // moment.
        files[fs::relative(entry.path(), store).string()] = read_file(entry.path());
      }
    }
    return files;
  }

  // Takes the local store as the reference and compares both destinations with it: the folder file
  // by file, the bucket after decryption. It must run while the store is still as the last backup
  // left it, since a changed archive would no longer match its copies.
  void check_destinations() {
    const std::map<std::string, std::string> archive = archive_files();
    ASSERT_FALSE(archive.empty());

    // The local folder: a plain mirror with manifest, readme and index copy.
    const fs::path local = local_folder_ / local_prefix_;
    // Parsing without exceptions turns broken JSON into a value that is not an object, which the
    // assertion below then reports with the path.
    const Json manifest = Json::parse(read_file(local / "manifest.json"), nullptr, false);
    ASSERT_TRUE(manifest.is_object()) << "no manifest.json in " << local;
    EXPECT_EQ(manifest.at("format"), "tolm-backup");
    EXPECT_EQ(manifest.at("format_version"), 1);
    EXPECT_TRUE(manifest.at("encryption").is_null());
    EXPECT_TRUE(fs::exists(local / "README.txt"));
    EXPECT_GT(fs::file_size(local / "index.sqlite.zst"), 0u);
    for (const auto& [path, bytes] : archive) {
      EXPECT_EQ(read_file(local / path), bytes) << "local mirror of " << path;
    }

    // The bucket: every archive file and the index copy encrypted, each
    // decrypted by the age CLI with the recovery key.
    const fs::path identity = root_ / "recovery.txt";
    // The age CLI reads its identity from a file, so the recovery secret is written out as a line
    // of its own.
    write_file(identity, recovery_secret_ + "\n");
    const std::vector<std::string> keys = s3_keys(s3_prefix_);
    const std::set<std::string> key_set(keys.begin(), keys.end());
    EXPECT_TRUE(key_set.contains(s3_prefix_ + "manifest.json")) << Json(keys).dump();
    EXPECT_TRUE(key_set.contains(s3_prefix_ + "README.txt"));
    EXPECT_TRUE(key_set.contains(s3_prefix_ + "index.sqlite.zst.age"));
    const Json s3_manifest = Json::parse(s3_get(s3_prefix_ + "manifest.json", root_ / "manifest.json"), nullptr, false);
    ASSERT_TRUE(s3_manifest.is_object());
    EXPECT_EQ(s3_manifest.at("format"), "tolm-backup");
    EXPECT_TRUE(s3_manifest.at("encryption").is_object()) << s3_manifest.dump();
    int decrypted = 0;
    for (const std::string& key : keys) {
      // The manifest and the readme lie unencrypted in the bucket too, so only names ending in
      // .age go through decryption.
      if (!key.ends_with(".age")) continue;
      const fs::path sealed = root_ / "object.age";
      const fs::path opened = root_ / "object";
      const std::string ciphertext = s3_get(key, sealed);
      // The age format starts with this version line, so an object that was merely renamed would
      // be noticed before decryption is tried.
      EXPECT_TRUE(ciphertext.starts_with("age-encryption.org/v1\n")) << key;
      const ProgramRun age = run_program({"age", "-d", "-i", identity.string(), "-o", opened.string(), sealed.string()});
      ASSERT_EQ(age.status, 0) << "age -d of " << key;
      ++decrypted;
      // Cuts off the prefix and the four characters of ".age". With prefix "p/", the 21 characters
      // of "p/accounts/x.mbox.age" leave 21 - 2 - 4 = 15, "accounts/x.mbox". The index copy
      // matches no archive path and is only tested for decrypting.
      const std::string relative = key.substr(s3_prefix_.size(), key.size() - s3_prefix_.size() - 4);
      if (archive.contains(relative)) {
        EXPECT_EQ(read_file(opened), archive.at(relative)) << key;
      }
    }
    for (const auto& [path, bytes] : archive) {
      EXPECT_TRUE(key_set.contains(s3_prefix_ + path + ".age")) << "no encrypted copy of " << path;
      // Both names are looked up, because an encrypted copy alone would not show that the plain
      // one was kept off the bucket.
      EXPECT_FALSE(key_set.contains(s3_prefix_ + path)) << "a plain copy of " << path << " on an encrypting destination";
    }
    // One for each archive file and one for the index copy; a surplus encrypted object fails here
    // as well.
    EXPECT_EQ(decrypted, static_cast<int>(archive.size()) + 1);
  }

  void search() {
    // Translates Message-IDs into index ids and sorts them, so the expected list does not depend
    // on the order in which the backup handed out ids. An id missing from ids_ throws.
    const auto ids_of = [&](std::initializer_list<const char*> message_ids) {
      std::vector<int64_t> out;
      for (const char* id : message_ids) out.push_back(ids_.at(id));
      std::sort(out.begin(), out.end());
      return out;
    };
    EXPECT_EQ(search_ids(data_dir_, Json{{"text", "subject:invoice"}}), ids_of({"invoice@example.org"}));
    EXPECT_EQ(search_ids(data_dir_, Json{{"text", "has:attachment"}}), ids_of({"report@example.org"}));
    EXPECT_EQ(search_ids(data_dir_, Json{{"text", "from:carol@example.org"}}),
              ids_of({"budget@example.org", "report@example.org"}));
    // Both the budget message and the report contain "budget"; the exclusion drops the report,
    // whose subject is "Quarterly report".
    EXPECT_EQ(search_ids(data_dir_, Json{{"text", "budget -subject:quarterly"}}), ids_of({"budget@example.org"}));
    // The report matches by part of its attachment's name, quarterly-report.pdf, and the lunch
    // message by its subject.
    EXPECT_EQ(search_ids(data_dir_, Json{{"text", "filename:quarterly OR subject:lunch"}}),
              ids_of({"report@example.org", "lunch@example.org"}));
  }

  void view_and_export() {
    const int64_t report = ids_.at("report@example.org");
    const Reply view = checked(call_id(&tolm_message_view, report), "message view");
    if (view.code != 0) return;
    EXPECT_EQ(view.body.at("message_id"), report);
    EXPECT_EQ(view.body.at("subject"), "Quarterly report");
    ASSERT_EQ(view.body.at("attachments").size(), 1u) << view.body.dump();
    EXPECT_NE(view.body.at("attachments").dump().find("quarterly-report.pdf"), std::string::npos);
    EXPECT_NE(view.body.at("text").get<std::string>().find("budget table"), std::string::npos);

    const fs::path exported = root_ / "exported.eml";
    write_file(exported, "an older file the export replaces");
    ASSERT_EQ(tolm_export_message(report, exported.c_str()), 0) << status().dump();
    // The bytes as they were saved on the server, CRLF line ends included: the export must return
    // the message itself and not a rebuilt one.
    const std::string original =
        std::find_if(seeded_.begin(), seeded_.end(), [](const auto& m) { return m.message_id == "report@example.org"; })
            ->bytes;
    EXPECT_EQ(read_file(exported), original);
    // Exactly mode 0600. As the file existed before the export, this also shows that the result
    // does not depend on the older file's permissions.
    EXPECT_EQ(fs::status(exported).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    const fs::path attachment = root_ / "report.pdf";
    ASSERT_EQ(tolm_export_attachment(report, 0, attachment.c_str()), 0) << status().dump();
    EXPECT_EQ(read_file(attachment), pdf_);
    // Attachments count from 0 and this message has one, so index 1 does not exist. The path of
    // the good export is used again on purpose: the next line can then show that the file was not
    // touched.
    EXPECT_EQ(tolm_export_attachment(report, 1, attachment.c_str()), 4);
    EXPECT_EQ(read_file(attachment), pdf_) << "a refused export must leave the file alone";
  }

  // UIDs follow the order the messages were saved in each folder.
  void server_changes_and_second_backups() {
    ASSERT_NO_FATAL_FAILURE(server_.add_flag(user_a_, work_, "4", "\\Flagged"));  // lunch
    // UIDs are not reassigned after an expunge, so the other three messages in the folder keep 2,
    // 3 and 4.
    ASSERT_NO_FATAL_FAILURE(server_.expunge(user_a_, work_, "1"));                  // budget
    // Takes 55 of the 60 UIDs and leaves 56 to 60, five messages.
    ASSERT_NO_FATAL_FAILURE(server_.expunge(user_a_, "INBOX", "1:55"));             // mass deletion

    const FollowedJob second = back_up(account_);
    if (second.record.is_null()) return;
    // Only "failed" is ruled out, because this run also records the held-back deletion as an
    // error.
    EXPECT_NE(second.record.at("result").at("accounts").at(0).at("status"), "failed") << second.record.dump();
    // A location with no gone_at still counts as present on the server. The same query serves both
    // runs and goes from 60 to 5.
    const std::string live_inbox =
        "SELECT count(*) FROM message_locations l JOIN folders f ON f.id = l.folder_id "
        "WHERE f.account_id = ? AND f.remote_name = 'INBOX' AND l.gone_at IS NULL";
    // The brake: 55 of 60 vanished at once are held back, not marked gone.
    EXPECT_EQ(query_index(data_dir_, live_inbox, Json::array({account_})).at(0).at(0), kNewsletters);
    EXPECT_EQ(query_index(data_dir_, "SELECT count(*) FROM errors WHERE account_id = ? AND kind = 'mass_vanish'",
                          Json::array({account_}))
                  .at(0)
                  .at(0),
              1);
    // A single deletion is recorded at once; the flag follows the server.
    EXPECT_EQ(search_ids(data_dir_, Json{{"text", "is:deleted"}}),
              std::vector<int64_t>{ids_.at("budget@example.org")});
    const Json flags = query_index(data_dir_, "SELECT flags FROM message_locations WHERE message_id = ?",
                                   Json::array({ids_.at("lunch@example.org")}));
    ASSERT_EQ(flags.size(), 1u);
    EXPECT_NE(flags.at(0).at(0).get<std::string>().find("\\Flagged"), std::string::npos) << flags.dump();

    // The next run sees the same UIDs missing: now they are gone, and the
    // archive still holds every message.
    const FollowedJob third = back_up(account_);
    if (third.record.is_null()) return;
    EXPECT_EQ(query_index(data_dir_, live_inbox, Json::array({account_})).at(0).at(0), kNewsletters - 55);
    // The error of the run before must be cleared once the deletion is confirmed.
    EXPECT_EQ(query_index(data_dir_, "SELECT count(*) FROM errors WHERE account_id = ? AND kind = 'mass_vanish'",
                          Json::array({account_}))
                  .at(0)
                  .at(0),
              0);
    // The 55 newsletters and the budget message.
    EXPECT_EQ(search_ids(data_dir_, Json{{"text", "is:deleted"}}).size(), 56u);
    // Still all 64: what vanishes from the server is marked as gone but stays in the archive.
    EXPECT_EQ(query_index(data_dir_, "SELECT count(*) FROM messages WHERE account_id = ?", Json::array({account_}))
                  .at(0)
                  .at(0),
              static_cast<int>(seeded_.size()));
  }

  void restore_into_itself() {
    // Named as a person names it; Courier keeps it below INBOX.
    const std::string restored = server_.folder("Restored");
    // The folder held four messages and lost the budget message on the server, so "missing"
    // narrows the restore to that one. This step therefore has to come after the expunge and the
    // backups that recorded it.
    const Json request = {{"account_id", account_}, {"folder_ids", Json::array({work_folder_id()})},
                          {"to_folder", "Restored"}, {"keep_folders", false}, {"selection", "missing"}};
    const FollowedJob job = run_job(&tolm_restore, request, "restore", "restore into the account");
    if (job.record.is_null()) return;
    const std::string budget =
        std::find_if(seeded_.begin(), seeded_.end(), [](const auto& m) { return m.message_id == "budget@example.org"; })
            ->bytes;
    EXPECT_EQ(server_.stored_messages(user_a_, restored), std::vector<std::string>{budget}) << job.record.dump();
    // The result repeats the name as it was requested, while the line above looks in the folder
    // under the server's own name.
    EXPECT_EQ(job.record.at("result").at("to_folder"), "Restored") << job.record.dump();
  }

  // The folder must already be in the index: without a row, at(0) throws.
  int64_t work_folder_id() const {
    return query_index(data_dir_, "SELECT id FROM folders WHERE account_id = ? AND remote_name = ?",
                       Json::array({account_, work_}))
        .at(0)
        .at(0)
        .get<int64_t>();
  }

  void import_and_restore_into_second_user() {
    // The mbox: three messages of an old mailbox.
    std::string mbox;
    for (int n = 1; n <= 3; ++n) {
      // The body begins with "From " right after the blank line that ends the headers and is not
      // escaped in the mbox. The import must tell it from a real separator line; a message split
      // there would show in the count and in the bytes restored later.
      const std::string bytes = text_message("Old <old@example.net>", "me@example.net",
                                             "Archived letter " + std::to_string(n), "Sat, 02 Jan 2010 08:00:00 +0000",
                                             "old" + std::to_string(n) + "@example.net",
                                             "From the old days, letter " + std::to_string(n) + ".");
      imported_.push_back(bytes);
      // Each message gets a separator line before it and a blank line after it, while its own
      // bytes keep their CRLF line ends.
      mbox += "From old@example.net Sat Jan  2 08:00:00 2010\n" + bytes + "\n";
    }
    const fs::path file = root_ / "old-mail.mbox";
    write_file(file, mbox);
    const Json request = {{"account_name", "Old mail"}, {"paths", Json::array({file.string()})}, {"upload", false},
                          {"sink_ids", Json::array()}};
    // The road can do without the import: if it is not on offer, offline_ stays 0 and verify looks
    // at the first account only.
    const Reply started = checked(call(&tolm_import, request), "import", false);
    if (started.code != 0) return;
    EXPECT_TRUE(started.body.at("created").get<bool>());
    EXPECT_EQ(started.body.at("files"), 1);
    offline_ = started.body.at("account_id").get<int64_t>();
    // Followed by hand and not through run_job, because the starting reply also carries the new
    // account's id and the number of files.
    const FollowedJob job = follow_job(started.body.at("job_id").get<int64_t>());
    EXPECT_EQ(job.record.at("state"), "done") << job.record.dump();
    remember(Reply{0, job.record});
    EXPECT_EQ(search_ids(data_dir_, Json{{"text", "subject:archived"}}).size(), 3u);

    // The second user gets its own account; the offline archive goes there.
    const Json second = {{"provider", "imap"},       {"username", user_b_},        {"password", password_b_},
                         {"host", server_.peer.host}, {"port", server_.peer.port}, {"sink_ids", Json::array()}};
    const Reply added = checked(call(&tolm_account_add, second), "second account add");
    if (added.code != 0) return;
    const int64_t account_b = added.body.at("account_id").get<int64_t>();
    const std::string from_old_mail = server_.folder("From old mail");
    // Source and target differ here: account_id names the archive to read and into_account_id the
    // mailbox that receives it.
    const Json restore = {{"account_id", offline_}, {"into_account_id", account_b}, {"to_folder", "From old mail"},
                          {"keep_folders", false}};
    const FollowedJob restored = run_job(&tolm_restore, restore, "restore", "restore into the second user");
    if (restored.record.is_null()) return;
    std::vector<std::string> expected = imported_;
    // stored_messages returns its list sorted, so the expected one has to be sorted too.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(server_.stored_messages(user_b_, from_old_mail), expected) << restored.record.dump();
  }

  void verify() {
    // Quick before deep, each for both accounts. A missing verify is noted and the loop goes on,
    // so one combination does not hide the others.
    for (const bool deep : {false, true}) {
      for (const int64_t account : {offline_, account_}) {
        if (account == 0) continue;
        const Json request = {{"account_id", account}, {"deep", deep}};
        const std::string step = std::string(deep ? "deep" : "quick") + " verify of account " + std::to_string(account);
        const FollowedJob job = run_job(&tolm_verify, request, "verify", step, false);
        if (job.record.is_null()) continue;
        const Json& result = job.record.at("result");
        EXPECT_TRUE(result.at("consistent").get<bool>()) << result.dump();
        EXPECT_EQ(result.at("discrepancies"), 0) << result.dump();
        EXPECT_EQ(result.at("store").at("deep"), deep);
      }
    }
  }

  // Narrows down step by step: a refused deletion, then the same request once the account no
  // longer uses the destination, and last the whole backup with the account. Nothing that needs
  // the archive can follow this step.
  void delete_from_local_destination_then_the_account() {
    // Deleting from a destination the account still backs up to is refused.
    const Json from_local = {{"account_id", account_}, {"sink_id", local_sink_}};
    const Reply refused = call(&tolm_account_sink_delete, from_local);
    remember(refused);
    EXPECT_EQ(refused.code, 1) << describe(refused);
    EXPECT_EQ(refused.body.at("error").value("reason", ""), "account_on_destination");

    // The list given replaces the old one, so an empty array takes the account off the
    // destination. After that, the request refused above is accepted.
    const Reply unrouted = checked(call(&tolm_sink_update, Json{{"sink_id", local_sink_}, {"account_ids", Json::array()}}),
                                   "destination update");
    if (unrouted.code != 0) return;
    const FollowedJob job = run_job(&tolm_account_sink_delete, from_local, "delete_from_destination",
                                    "delete from one destination");
    if (job.record.is_null()) return;
    const Json& result = job.record.at("result");
    EXPECT_EQ(result.at("status"), "ok") << result.dump();
    EXPECT_GT(result.at("deleted").get<int>(), 0);
    EXPECT_EQ(result.at("left"), 0);
    // The local store still holds the account's files at this point, and their paths name the
    // copies that must be gone from the folder.
    for (const auto& [path, bytes] : archive_files()) {
      EXPECT_FALSE(fs::exists(local_folder_ / local_prefix_ / path)) << path;
    }
    EXPECT_FALSE(s3_keys(s3_prefix_ + "accounts/").empty()) << "the other destination keeps its copy";

    // With from_destinations set, the bucket is cleared along with the local archive.
    const Json whole = {{"account_id", account_}, {"from_destinations", true}};
    const FollowedJob deleted = run_job(&tolm_account_delete_backup, whole, "delete_backup", "delete the backup");
    if (deleted.record.is_null()) return;
    EXPECT_TRUE(deleted.record.at("result").at("complete").get<bool>()) << deleted.record.dump();
    // Messages expunged on the server count as well, as the archive had kept them: 64 in all.
    EXPECT_EQ(deleted.record.at("result").at("messages").get<int>(), static_cast<int>(seeded_.size()));
    // Only keys that contain accounts/ must be gone; other objects, such as the manifest, may stay
    // under the prefix.
    for (const std::string& key : s3_keys(s3_prefix_)) {
      EXPECT_EQ(key.find("accounts/"), std::string::npos) << "left on the bucket: " << key;
    }
    EXPECT_TRUE(query_index(data_dir_, "SELECT id FROM accounts WHERE id = ?", Json::array({account_})).empty());
    // ids_ still knows the old id, and asking for it now gives 4, the code that a missing
    // attachment gave earlier.
    EXPECT_EQ(call_id(&tolm_message_view, ids_.at("report@example.org")).code, 4);
  }

  // Looks through the files below root_, which include the data directory, the debug logs and the
  // local destination, and through the gathered replies. It runs last so that it covers the traces
  // of all steps.
  void secrets_stayed_in_the_secret_service() {
    // The recovery secret is not in this list, since the key creation returns it and
    // check_destinations writes it to a file below root_.
    for (const std::string& secret : {password_a_, password_b_, s3_secret_}) {
      if (secret.empty()) continue;
      EXPECT_TRUE(files_containing(root_, secret).empty()) << "a secret was written to a file";
      EXPECT_EQ(replies_.find(secret), std::string::npos) << "a secret came back in a reply";
    }
  }

  std::string user_a_, user_b_, password_a_, password_b_;
  std::string work_;  // the folder "Work" as this server names it
  std::vector<SeededMessage> seeded_;
  std::vector<std::string> imported_;
  std::string pdf_;
  // From Message-ID without brackets to the id in the index, filled by first_backup and kept after
  // the deletion.
  std::map<std::string, int64_t> ids_;
  int64_t account_ = 0;
  int64_t offline_ = 0;
  int64_t local_sink_ = 0;
  int64_t s3_sink_ = 0;
  fs::path local_folder_;
  std::string local_prefix_;
  std::string s3_prefix_;
  std::string recovery_secret_;
  // Replies and finished job records as JSON text, one to a line, searched by the last step.
  std::string replies_;
  std::vector<std::string> unavailable_;
};

// A fatal assertion or a skip inside a step returns from that step only. This passes both on by
// leaving the test body, so a later step does not run on state that was not set up.
#define ROAD_STEP(call)                   \
  do {                                    \
    ASSERT_NO_FATAL_FAILURE(call);        \
    if (IsSkipped()) return;              \
  } while (0)

// The steps depend on the ones before them, so a new step belongs after whatever fills the members
// it reads and before the deletion if it needs the archive.
TEST_P(EngineRoad, AUserDayFromFirstAccountToDeletion) {
  require_peers(GetParam());
  // A missing peer makes require_peers return early, and this flag is how the test body learns of
  // it.
  if (!peers_ready_) return;
  ROAD_STEP(init_engine());
  ROAD_STEP(seed_users());
  ROAD_STEP(add_account());
  ROAD_STEP(add_destinations());
  ROAD_STEP(first_backup());
  ROAD_STEP(check_destinations());
  ROAD_STEP(search());
  ROAD_STEP(view_and_export());
  ROAD_STEP(server_changes_and_second_backups());
  ROAD_STEP(restore_into_itself());
  ROAD_STEP(import_and_restore_into_second_user());
  ROAD_STEP(verify());
  ROAD_STEP(delete_from_local_destination_then_the_account());
  secrets_stayed_in_the_secret_service();
  // Reached only when the road went to its end; a step that was passed over on the way still turns
  // the outcome into skipped, with the names listed.
  if (!unavailable_.empty()) GTEST_SKIP() << "steps not available in this build yet: " << Json(unavailable_).dump();
}

// Creates one test for each server and ends its name with the server's, so a failure shows which
// one it concerns.
INSTANTIATE_TEST_SUITE_P(Servers, EngineRoad, ::testing::ValuesIn(::tolm::test::all_imap_servers()),
                         [](const auto& info) { return std::string(::tolm::test::imap_server_name(info.param)); });

}  // namespace
}  // namespace tolm::e2e
