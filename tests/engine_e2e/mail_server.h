// The Dovecot of the test peers as the acceptance tests use it: each test
// signs in as users of its own (lines appended to the server's password
// file, which Dovecot reads again when it changes), fills their folders with
// doveadm, changes flags and expunges with doveadm, and reads back what the
// server stores from the users' Maildir folders.
#pragma once

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "dovecot_user.h"
#include "engine_calls.h"

namespace tolm::e2e {

struct MailServer {
  std::string host;
  int port = 0;
  std::string conf;
  std::string mail_root;

  // A new user with a random password; returns the password.
  std::string add_user(const std::string& user) const {
    std::random_device random;
    const std::string password = "pw" + std::to_string(random()) + std::to_string(random());
    EXPECT_TRUE(::tolm::test::add_dovecot_user(conf, user, password, mail_root));
    return password;
  }

  void doveadm(const std::vector<std::string>& args, const std::string& input_file = "") const {
    ASSERT_TRUE(::tolm::test::doveadm(conf, args, input_file));
  }

  void create_folder(const std::string& user, const std::string& folder) const {
    doveadm({"mailbox", "create", "-u", user, folder});
  }

  // Saves one message (its exact bytes) into a folder of the user.
  void save(const std::string& user, const std::string& folder, const std::string& message,
            const fs::path& scratch) const {
    const fs::path file = scratch / "message.eml";
    write_file(file, message);
    doveadm({"save", "-u", user, "-m", folder}, file.string());
  }

  // Many messages at once, written straight into the user's Maildir (the
  // files as the server will serve them); the server numbers them when the
  // folder is next opened, in no order a test may rely on.
  void fill_maildir(const std::string& user, const std::string& folder, const std::vector<std::string>& messages) const {
    const fs::path maildir = fs::path(mail_root) / user / "Maildir" / (folder == "INBOX" ? "" : "." + folder);
    for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(maildir / sub);
    int n = 0;
    for (const std::string& message : messages) {
      write_file(maildir / "cur" / ("1700000000.e2e" + std::to_string(++n) + ".host:2,S"), message);
    }
    run_program({"chown", "-R", "65534:65534", (fs::path(mail_root) / user).string()});
  }

  void add_flag(const std::string& user, const std::string& folder, const std::string& uids,
                const std::string& flag) const {
    doveadm({"flags", "add", "-u", user, flag, "mailbox", folder, "uid", uids});
  }

  void expunge(const std::string& user, const std::string& folder, const std::string& uids) const {
    doveadm({"expunge", "-u", user, "mailbox", folder, "uid", uids});
  }

  // The messages of a folder as the server stores them, line ends made CRLF
  // again (Dovecot keeps Maildir files with LF and serves CRLF), sorted.
  std::vector<std::string> stored_messages(const std::string& user, const std::string& folder) const {
    const fs::path maildir = fs::path(mail_root) / user / "Maildir" / (folder == "INBOX" ? "" : "." + folder);
    std::vector<std::string> messages;
    for (const char* sub : {"cur", "new"}) {
      if (!fs::exists(maildir / sub)) continue;
      for (const auto& entry : fs::directory_iterator(maildir / sub)) {
        messages.push_back(crlf(read_file(entry.path())));
      }
    }
    std::sort(messages.begin(), messages.end());
    return messages;
  }

  static std::string crlf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 20);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
      out += text[i];
    }
    return out;
  }
};

// A plain-text message with CRLF line ends.
inline std::string text_message(const std::string& from, const std::string& to, const std::string& subject,
                                const std::string& date, const std::string& message_id, const std::string& body) {
  return "From: " + from + "\r\nTo: " + to + "\r\nSubject: " + subject + "\r\nDate: " + date +
         "\r\nMessage-ID: <" + message_id + ">\r\nMIME-Version: 1.0\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n\r\n" + body + "\r\n";
}

// A message with a text part and one attachment (already Base64 encoded,
// lines of 76 characters).
inline std::string message_with_attachment(const std::string& from, const std::string& to,
                                           const std::string& subject, const std::string& date,
                                           const std::string& message_id, const std::string& body,
                                           const std::string& filename, const std::string& content_type,
                                           const std::string& base64) {
  std::string wrapped;
  for (std::size_t i = 0; i < base64.size(); i += 76) wrapped += base64.substr(i, 76) + "\r\n";
  return "From: " + from + "\r\nTo: " + to + "\r\nSubject: " + subject + "\r\nDate: " + date +
         "\r\nMessage-ID: <" + message_id + ">\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
         "--b1\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body + "\r\n"
         "--b1\r\nContent-Type: " + content_type + "; name=\"" + filename + "\"\r\n"
         "Content-Disposition: attachment; filename=\"" + filename + "\"\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\n" + wrapped + "--b1--\r\n";
}

inline std::string base64(const std::string& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  if (i < bytes.size()) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace tolm::e2e
