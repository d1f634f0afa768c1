// Speed of the archive record format and of metadata extraction over a
// mixed synthetic corpus: plain messages, multipart/alternative, messages
// with Base64 attachments, and mail in windows-1252, ISO-8859-2 and
// ISO-2022-JP. Records are written to one archive file (page cache, no
// fsync: the format's cost, not the disk's) and read back with the digest
// check every read makes. Extraction runs on one core.
//
//   archive_bench [messages, default 6000] [folder for the file, default /tmp]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/meta/message_view.h"
#include "core/meta/metadata.h"
#include "core/store/mboxrd.h"
#include "core/store/sha256.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// paragraph() picks from this table with a fixed index range of 0 to 15, so the table and that
// range must change together.
const char* const kWords[] = {"archive", "backup",  "invoice", "meeting", "From",   "report",
                              "quarter", "numbers", "please",  "review",  "thanks", "schedule",
                              "budget",  "travel",  "draft",   "final"};

// Every line is eleven words and a CRLF, with no space after the last word. One word in sixteen is
// "From", so about one line in sixteen needs quoting. Each call advances the shared generator, so
// adding or reordering calls changes all later messages.
std::string paragraph(std::mt19937& rng, int lines) {
  std::uniform_int_distribution<int> word(0, 15);
  std::string text;
  for (int i = 0; i < lines; ++i) {
    // Some lines start with "From " so the mboxrd quoting is exercised.
    for (int w = 0; w < 11; ++w) {
      text += kWords[word(rng)];
      text += w == 10 ? "" : " ";
    }
    text += "\r\n";
  }
  return text;
}

// The template ends without the blank line that closes a header block, so `extra` must bring it:
// every caller passes its Content-Type followed by an empty line. For n = 61 the second recipient
// is team9 (61 % 13) and the Date reads 10:01:00 (61 % 60).
std::string headers(int n, const std::string& subject, const std::string& extra) {
  return fmt::format(
      "Return-Path: <sender{0}@example.com>\r\nReceived: from mx.example.com by mail.example.org"
      "\r\n\twith ESMTPS id {0}; Thu, 1 Feb 2024 10:00:00 +0000\r\n"
      "From: Sender {0} <sender{0}@example.com>\r\nTo: You <you@example.org>, "
      "team{1}@example.org\r\nCc: \"Doe, Jane\" <jane@example.org>\r\nSubject: {2}\r\n"
      "Date: Thu, 1 Feb 2024 10:{3:02}:00 +0100\r\nMessage-ID: <{0}.bench@example.com>\r\n"
      "MIME-Version: 1.0\r\n{4}",
      n, n % 13, subject, n % 60, extra);
}

std::string plain(std::mt19937& rng, int n) {
  return headers(n, fmt::format("Plain message {}", n),
                 "Content-Type: text/plain; charset=utf-8\r\n\r\n") +
         paragraph(rng, 20 + n % 60);
}

std::string alternative(std::mt19937& rng, int n) {
  // The two paragraphs are drawn in separate statements, which fixes their order; inside one
  // expression the compiler could choose which call draws first.
  std::string text = paragraph(rng, 15 + n % 40);
  std::string html = "<html><body><div><p>" + paragraph(rng, 15 + n % 40) +
                     "</p><table><tr><td>a &amp; b</td></tr></table></div></body></html>\r\n";
  return headers(n, fmt::format("=?utf-8?q?R=C3=A9union_{}?=", n),
                 "Content-Type: multipart/alternative; boundary=\"alt\"\r\n\r\n") +
         "--alt\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + text +
         "--alt\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + html + "--alt--\r\n";
}

std::string attachment(std::mt19937& rng, int n) {
  std::uniform_int_distribution<int> byte(0, 255);
  // main() passes n = 2, 6, 10, 14 and so on, so n % 16 is 2, 6, 10 or 14 and the file is 16, 32,
  // 48 or 64 KiB before encoding.
  std::string file(8 * 1024 + (n % 16) * 4 * 1024, '\0');
  for (char& c : file) c = static_cast<char>(byte(rng));
  std::string encoded = tolm::view::base64_encode(file);
  std::string wrapped;
  // MIME limits encoded lines to 76 characters. That is a multiple of four, so each full line
  // carries 57 whole bytes; substr shortens the last one by itself.
  for (std::size_t i = 0; i < encoded.size(); i += 76) wrapped += encoded.substr(i, 76) + "\r\n";
  const char* names[] = {"report.pdf", "photo.jpg", "sheet.xlsx", "slides.pptx", "bundle.zip"};
  const char* types[] = {"application/pdf", "image/jpeg", "application/octet-stream",
                         "application/vnd.ms-powerpoint", "application/zip"};
  // One index picks both name and type, so the two arrays must stay the same length and in step.
  int k = n % 5;
  return headers(n, fmt::format("Files for {}", n),
                 "Content-Type: multipart/mixed; boundary=\"mix\"\r\n\r\n") +
         "--mix\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + paragraph(rng, 10) +
         "--mix\r\nContent-Type: " + types[k] + "\r\nContent-Disposition: attachment; filename=\"" +
         names[k] + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + wrapped + "--mix--\r\n";
}

// main() calls this for n = 3, 7, 11 and so on, whose remainders by 3 are 0, 1, 2, so the three
// charsets take turns.
std::string non_utf8(std::mt19937& rng, int n) {
  switch (n % 3) {
    case 0:  // undeclared windows-1252, raw 8-bit in the Subject as well
      // Bytes 0x93, 0x94 and 0x80 are curly quotes and the euro sign in windows-1252 but control
      // codes in ISO-8859-1.
      return headers(n, fmt::format("Caf\xE9 \x93{}\x94", n), "Content-Type: text/plain\r\n\r\n") +
             "Na\xEFve r\xE9sum\xE9 \x80 100\r\n" + paragraph(rng, 20);
    case 1:
      return headers(n, fmt::format("=?iso-8859-2?q?=B3=F3d=BC_{}?=", n),
                     "Content-Type: text/plain; charset=iso-8859-2\r\n\r\n") +
             "\xB3\xF3\xBF\xEA \xB9\xE6\r\n" + paragraph(rng, 20);
    default:
      // In the body, ESC $ B switches to two-byte JIS characters and ESC ( B back to ASCII;
      // without the second, the paragraph after it would be read as Japanese.
      return headers(n, "=?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=",
                     "Content-Type: text/plain; charset=ISO-2022-JP\r\n\r\n") +
             "\x1B$BF|K\\8l\x1B(B\r\n" + paragraph(rng, 20);
  }
}

// Borrows the stream and never closes it. Success means stdio took the bytes, which may still sit
// in its buffer.
class FileSink final : public tolm::store::mboxrd::ByteSink {
 public:
  explicit FileSink(std::FILE* file) : file_(file) {}
  std::error_code write(std::string_view bytes) override {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
      return std::make_error_code(std::errc::io_error);
    }
    return {};
  }

 private:
  std::FILE* file_;
};

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 6000;
  const std::filesystem::path dir = argc > 2 ? argv[2] : std::filesystem::temp_directory_path();
  const auto path = dir / "tolm-archive-bench.mbox";

  // A fixed seed gives the same corpus on every run with the same standard library, so runs can be
  // compared.
  std::mt19937 rng(7);
  std::vector<std::string> corpus;
  corpus.reserve(static_cast<std::size_t>(count));
  std::uint64_t corpus_bytes = 0;
  for (int n = 0; n < count; ++n) {
    switch (n % 4) {
      case 0: corpus.push_back(plain(rng, n)); break;
      case 1: corpus.push_back(alternative(rng, n)); break;
      case 2: corpus.push_back(attachment(rng, n)); break;
      default: corpus.push_back(non_utf8(rng, n)); break;
    }
    corpus_bytes += corpus.back().size();
  }
  fmt::print("corpus: {} messages, {:.1f} MB (plain, multipart/alternative, attachments, "
             "non-UTF-8 in equal shares)\n",
             count, static_cast<double>(corpus_bytes) / 1e6);

  // Write: digest, header block, quoted body and terminator, appended to one file.
  std::vector<std::uint64_t> offsets;
  // One more entry than messages: the last is the end of the file, so record i always spans
  // offsets[i] to offsets[i + 1].
  offsets.reserve(corpus.size() + 1);
  std::uint64_t record_bytes = 0;
  // 10:00:00 UTC on 1 February 2024, the time in the generated Received header; all records share
  // it.
  const auto date = std::chrono::sys_seconds{std::chrono::seconds{1'706'781'600}};
  auto start = Clock::now();
  {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
      fmt::print(stderr, "cannot create {}\n", path.string());
      return 1;
    }
    // stdio uses this memory until fclose, so it must outlive the stream, and setvbuf must come
    // before the first write.
    std::vector<char> buffer(1 << 20);
    std::setvbuf(file, buffer.data(), _IOFBF, buffer.size());
    FileSink sink(file);
    for (std::size_t i = 0; i < corpus.size(); ++i) {
      const std::string& message = corpus[i];
      tolm::store::RecordHeader header;
      header.uid = static_cast<std::uint32_t>(i + 1);
      header.uidvalidity = 1;
      header.sha256 = tolm::store::sha256(message);
      header.flags = {"\\Seen"};
      header.folder = "INBOX";
      header.size = message.size();
      auto prefix = tolm::store::mboxrd::prefix(date, header, message);
      offsets.push_back(record_bytes);
      sink.write(prefix.bytes);
      auto body = tolm::store::mboxrd::write_body(sink, message);
      if (!body) {
        fmt::print(stderr, "write failed\n");
        return 1;
      }
      // The body's length comes from write_body, not message.size(), because quoting can lengthen
      // it. With a 300-byte prefix and a 1200-byte body, the next record starts 1500 bytes further
      // on.
      record_bytes += prefix.bytes.size() + *body;
    }
    offsets.push_back(record_bytes);
    // Closing flushes the last buffered records, so it belongs to the timed write and must precede
    // the read.
    std::fclose(file);
  }
  const double write_seconds = seconds_since(start);

  // Read: each record fetched at its offset, as the store reads one, decoded
  // and its digest checked.
  start = Clock::now();
  std::uint64_t bad = 0;
  {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      fmt::print(stderr, "cannot open {}\n", path.string());
      return 1;
    }
    // Reused for all records, so memory is allocated again only when a longer one comes.
    std::string record;
    for (std::size_t i = 0; i + 1 < offsets.size(); ++i) {
      const std::size_t length = offsets[i + 1] - offsets[i];
      record.resize(length);
      if (::pread(fd, record.data(), length, static_cast<off_t>(offsets[i])) !=
          static_cast<ssize_t>(length)) {
        ++bad;
        continue;
      }
      // Decoding replaces the record's bytes with the message, so it must run before the digest is
      // taken over the same string.
      auto decoded = tolm::store::mboxrd::decode_in_place(record);
      if (!decoded || decoded->sha256 != tolm::store::sha256(record)) ++bad;
    }
    ::close(fd);
  }
  const double read_seconds = seconds_since(start);

  // The read must give back every message byte for byte.
  {
    std::string archive(record_bytes, '\0');
    std::ifstream in(path, std::ios::binary);
    in.read(archive.data(), static_cast<std::streamsize>(record_bytes));
    for (std::size_t i = 0; i + 1 < offsets.size(); ++i) {
      std::string record = archive.substr(offsets[i], offsets[i + 1] - offsets[i]);
      // Comparing with corpus[i] also catches an intact record found at the wrong place, which its
      // own digest would pass. This pass is untimed, and a record failing here and above counts
      // twice.
      if (!tolm::store::mboxrd::decode_in_place(record) || record != corpus[i]) ++bad;
    }
  }
  std::filesystem::remove(path);

  start = Clock::now();
  std::uint64_t with_subject = 0;
  for (const auto& message : corpus) {
    auto metadata = tolm::meta::extract(message);
    // Every generator writes a Subject and a text part, so the count must equal the number of
    // messages.
    if (metadata.subject && metadata.body_text) ++with_subject;
  }
  const double extract_seconds = seconds_since(start);

  // Rates use the size of the records, including prefixes and quoting, not that of the corpus.
  const double mb = static_cast<double>(record_bytes) / 1e6;
  fmt::print("records written: {:.0f} records/s, {:.1f} MB/s ({:.1f} MB of records in {:.3f} s)\n",
             count / write_seconds, mb / write_seconds, mb, write_seconds);
  fmt::print("records read:    {:.0f} records/s, {:.1f} MB/s ({:.3f} s, digest checked)\n",
             count / read_seconds, mb / read_seconds, read_seconds);
  // The same bytes pass twice, so this is total bytes over total time: 100 MB written in 1 s and
  // read in 0.25 s gives 160 MB/s.
  fmt::print("write+read:      {:.1f} MB/s\n", 2 * mb / (write_seconds + read_seconds));
  fmt::print("metadata:        {:.0f} extractions/s on one core ({:.3f} s)\n",
             count / extract_seconds, extract_seconds);
  // Checked after printing, so a failing run still shows its figures but exits with 1.
  if (bad != 0 || with_subject != static_cast<std::uint64_t>(count)) {
    fmt::print(stderr, "check failed: {} bad records, {} of {} messages with subject and body\n",
               bad, with_subject, count);
    return 1;
  }
  return 0;
}
