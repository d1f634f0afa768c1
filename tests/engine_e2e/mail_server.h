// A real IMAP server of the test peers (imap_peers.h) as the acceptance tests
// use it: each test signs in as users of its own, fills their folders over
// IMAP or straight into their Maildir, changes flags and expunges over IMAP
// (imap_admin.h), and reads back what the server stores from the users'
// Maildir folders.
#pragma once

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine_calls.h"
#include "imap_admin.h"
#include "imap_peers.h"

namespace tolm::e2e {

struct MailServer {
  ::tolm::test::ImapPeer peer;
  std::map<std::string, std::string> passwords;  // of the users added

  MailServer() = default;
  explicit MailServer(::tolm::test::ImapPeer p) : peer(std::move(p)) {}

  // The name of a new folder called `name` on this server.
  std::string folder(const std::string& name) const { return peer.folder(name); }

  // A new user with a random password; returns the password.
  std::string add_user(const std::string& user) {
    std::random_device random;
    const std::string password = "pw" + std::to_string(random()) + std::to_string(random());
    EXPECT_TRUE(::tolm::test::add_imap_user(peer, user, password));
    passwords[user] = password;
    return password;
  }

  ::tolm::test::ImapAdmin admin(const std::string& user) const { return {peer, user, passwords.at(user)}; }

  void create_folder(const std::string& user, const std::string& folder) const {
    ASSERT_TRUE(admin(user).create(folder));
  }

  // Saves one message (its exact bytes) into a folder of the user.
  void save(const std::string& user, const std::string& folder, const std::string& message) const {
    ASSERT_TRUE(admin(user).append(folder, message));
  }

  // Many messages at once, written straight into the user's Maildir (the
  // files as the server will serve them); the server numbers them when the
  // folder is then opened, in no order a test may rely on.
  void fill_maildir(const std::string& user, const std::string& folder, const std::vector<std::string>& messages) const {
    const fs::path maildir = peer.maildir(user, folder);
    for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(maildir / sub);
    int n = 0;
    for (const std::string& message : messages) {
      write_file(maildir / "cur" / ("1700000000.e2e" + std::to_string(++n) + ".host:2,S"), message);
    }
    run_program({"chown", "-R", "65534:65534", (peer.mail_root / user).string()});
    ASSERT_TRUE(admin(user).open(folder));
  }

  void add_flag(const std::string& user, const std::string& folder, const std::string& uids,
                const std::string& flag) const {
    ASSERT_TRUE(admin(user).add_flag(folder, uids, flag));
  }

  void expunge(const std::string& user, const std::string& folder, const std::string& uids) const {
    ASSERT_TRUE(admin(user).expunge(folder, uids));
  }

  // The messages of a folder as the server stores them, line ends made CRLF
  // again (both servers keep Maildir files with LF and serve CRLF), sorted.
  std::vector<std::string> stored_messages(const std::string& user, const std::string& folder) const {
    const fs::path maildir = peer.maildir(user, folder);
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
