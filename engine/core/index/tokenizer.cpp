#include "core/index/tokenizer.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tolm::index {
namespace {

constexpr const char* kName = "unicode61";

using TokenSink = int (*)(void* context, int flags, const char* token, int size, int start, int end);

fts5_api* fts5_of(sqlite3* db) {
  fts5_api* api = nullptr;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return nullptr;
  }
  sqlite3_bind_pointer(stmt, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
  sqlite3_step(stmt);
  sqlite3_finalize(stmt);
  return api;
}

// SQLite's own tokenizer, as found on the connection before ours.
struct Builtin {
  fts5_tokenizer calls{};
  void* user_data = nullptr;
};

// The tokens SQLite's tokenizer gives a word that sits inside a longer
// text, at the word's place in that text.
struct Shifted {
  void* context;
  TokenSink sink;
  int offset;
  int rc = SQLITE_OK;  // what the sink last answered

  static int forward(void* self_pointer, int flags, const char* token, int size, int start, int end) {
    auto* self = static_cast<Shifted*>(self_pointer);
    self->rc = self->sink(self->context, flags, token, size, start + self->offset, end + self->offset);
    return self->rc;
  }
};

// Every token SQLite's tokenizer gives a short probe text.
struct Probe {
  struct Seen {
    int flags;
    std::string text;
    int start;
    int end;
  };
  std::vector<Seen> tokens;

  static int note(void* self, int flags, const char* token, int size, int start, int end) {
    static_cast<Probe*>(self)->tokens.push_back({flags, std::string(token, static_cast<std::size_t>(size)), start, end});
    return SQLITE_OK;
  }
};

// What SQLite's tokenizer does with one character.
enum class Role : unsigned char {
  Unknown,    // not asked yet
  Separator,  // ends a token
  Starts,     // starts or continues a token
  Continues,  // only continues a token (a mark after a letter)
  Unusable,   // answers that this tokenizer does not model: the word goes to SQLite
};

struct Learned {
  Role role = Role::Unknown;
  unsigned char size = 0;  // of `folded`
  std::array<char, 4> folded{};
};

class QuickTokenizer {
 public:
  // Called by SQLite: no exception may leave them (an allocation that
  // fails is SQLite's out-of-memory).
  static int create(void* user_data, const char** arguments, int count, Fts5Tokenizer** out) noexcept {
    QuickTokenizer* made = nullptr;
    try {
      made = new QuickTokenizer(*static_cast<const Builtin*>(user_data));
      const int rc = made->builtin_.calls.xCreate(made->builtin_.user_data, arguments, count, &made->real_);
      if (rc != SQLITE_OK) {
        delete made;
        return rc;
      }
      made->learn_ascii();
    } catch (...) {
      delete made;
      return SQLITE_NOMEM;
    }
    *out = reinterpret_cast<Fts5Tokenizer*>(made);
    return SQLITE_OK;
  }

  static void destroy(Fts5Tokenizer* tokenizer) noexcept { delete reinterpret_cast<QuickTokenizer*>(tokenizer); }

  static int tokenize(Fts5Tokenizer* tokenizer, void* context, int flags, const char* text, int size,
                      TokenSink sink) noexcept {
    try {
      return reinterpret_cast<QuickTokenizer*>(tokenizer)->split(context, flags, text, size, sink);
    } catch (...) {
      return SQLITE_NOMEM;
    }
  }

 private:
  // Characters of three and more bytes remembered at most (then the words
  // with others go to SQLite's tokenizer), and the text size above which the
  // token buffer is not kept between texts.
  static constexpr std::size_t kMostLearned = 1u << 16;
  static constexpr std::size_t kKeptBuffer = 1u << 20;
  static constexpr Learned kUnusable{Role::Unusable, 0, {}};

  explicit QuickTokenizer(const Builtin& builtin) : builtin_(builtin) {}
  ~QuickTokenizer() {
    if (real_ != nullptr) builtin_.calls.xDelete(real_);
  }

  int real(void* context, int flags, const char* text, int size, TokenSink sink) const {
    return builtin_.calls.xTokenize(real_, context, flags, text, size, sink);
  }

  Probe probe(std::string_view text) const {
    Probe seen;
    if (real(&seen, FTS5_TOKENIZE_DOCUMENT, text.data(), static_cast<int>(text.size()), &Probe::note) != SQLITE_OK) {
      seen.tokens.clear();
      seen.tokens.push_back({-1, {}, -1, -1});  // matches no expected answer
    }
    return seen;
  }

  // What SQLite's tokenizer makes of each ASCII character alone: a token of
  // that one character (folded to one ASCII byte) or nothing. Any other
  // answer keeps every text for SQLite's tokenizer.
  void learn_ascii() {
    for (int byte = 0; byte < 128; ++byte) {
      const char text = static_cast<char>(byte);
      const Probe seen = probe(std::string_view(&text, 1));
      if (seen.tokens.empty()) continue;  // a separator: 0
      const auto& token = seen.tokens.front();
      const auto folded = static_cast<unsigned char>(token.text.empty() ? 0 : token.text[0]);
      if (seen.tokens.size() != 1 || token.flags != 0 || token.text.size() != 1 || token.start != 0 ||
          token.end != 1 || folded == 0 || folded >= 0x80) {
        return;
      }
      step_[static_cast<std::size_t>(byte)] = static_cast<signed char>(folded);
      if (letter_ == 0) letter_ = text;
    }
    for (std::size_t byte = 0x80; byte < step_.size(); ++byte) step_[byte] = -1;
    quick_ = letter_ != 0;
  }

  // The character above 0x7F whose bytes are `bytes`: asked alone, then
  // after an ASCII token character.
  Learned learn(std::string_view bytes) const {
    Learned learned;
    learned.role = Role::Unusable;
    auto fold = [&](std::string_view folded, Role role) {
      if (folded.size() > learned.folded.size()) return;
      learned.role = role;
      learned.size = static_cast<unsigned char>(folded.size());
      std::copy(folded.begin(), folded.end(), learned.folded.begin());
    };
    const int size = static_cast<int>(bytes.size());
    const Probe alone = probe(bytes);
    if (alone.tokens.size() == 1) {
      const auto& token = alone.tokens.front();
      if (token.flags == 0 && token.start == 0 && token.end == size) fold(token.text, Role::Starts);
      return learned;
    }
    if (!alone.tokens.empty()) return learned;
    std::string after_letter(1, letter_);
    after_letter.append(bytes);
    const Probe after = probe(after_letter);
    if (after.tokens.size() != 1) return learned;
    const auto& token = after.tokens.front();
    const auto letter = static_cast<char>(step_[static_cast<unsigned char>(letter_)]);
    if (token.flags != 0 || token.start != 0 || token.text.empty() || token.text[0] != letter) return learned;
    if (token.end == 1 && token.text.size() == 1) {
      learned.role = Role::Separator;
    } else if (token.end == 1 + size) {
      fold(std::string_view(token.text).substr(1), Role::Continues);
    }
    return learned;
  }

  // The character above 0x7F at `bytes` (`size` bytes, 1 to 4), learned on
  // first sight.
  const Learned& character(const unsigned char* bytes, int size) {
    if (size == 2 && bytes[0] >= 0xC0) {
      Learned& known = two_byte_[(static_cast<std::size_t>(bytes[0] & 0x3F) << 6) | (bytes[1] & 0x3F)];
      if (known.role == Role::Unknown) known = learn({reinterpret_cast<const char*>(bytes), 2});
      return known;
    }
    std::uint64_t key = static_cast<std::uint64_t>(size) << 32;
    for (int i = 0; i < size; ++i) key |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    if (other_.size() >= kMostLearned) {
      const auto found = other_.find(key);
      return found != other_.end() ? found->second : kUnusable;
    }
    auto [at, added] = other_.try_emplace(key);
    if (added) at->second = learn({reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size)});
    return at->second;
  }

  // The tokens of a word [start, end) with characters above 0x7F, folded
  // into word_ and handed over once every character of the word proved to
  // be one this tokenizer models; false (nothing handed over) otherwise.
  struct Span {
    int folded_start;
    int folded_end;
    int start;
    int end;
  };
  bool mixed_word(const unsigned char* bytes, int start, int end, void* context, TokenSink sink, int& rc) {
    char* const word = word_.data();
    char* folded = word;
    spans_.clear();
    bool in_token = false;
    for (int at = start; at < end;) {
      if (bytes[at] < 0x80) {  // a token character: the word holds no ASCII separator
        if (!in_token) {
          in_token = true;
          spans_.push_back({static_cast<int>(folded - word), 0, at, 0});
        }
        *folded++ = static_cast<char>(step_[bytes[at]]);
        spans_.back().end = ++at;
        continue;
      }
      int size = 1;
      if (bytes[at] >= 0xC0) {  // a lead byte takes every continuation byte after it
        while (at + size < end && (bytes[at + size] & 0xC0) == 0x80) ++size;
      }
      if (size > 4) return false;
      const Learned& learned = character(bytes + at, size);
      if (learned.role == Role::Unusable) return false;
      if (learned.role == Role::Starts || (in_token && learned.role == Role::Continues)) {
        if (!in_token) {
          in_token = true;
          spans_.push_back({static_cast<int>(folded - word), 0, at, 0});
        }
        for (int i = 0; i < learned.size; ++i) *folded++ = learned.folded[static_cast<std::size_t>(i)];
        spans_.back().end = at + size;
      } else if (in_token && learned.role == Role::Separator) {
        in_token = false;
        spans_.back().folded_end = static_cast<int>(folded - word);
      }
      at += size;
    }
    if (in_token) spans_.back().folded_end = static_cast<int>(folded - word);
    rc = SQLITE_OK;
    for (const Span& span : spans_) {
      rc = sink(context, 0, word + span.folded_start, span.folded_end - span.folded_start, span.start, span.end);
      if (rc != SQLITE_OK) break;
    }
    return true;
  }

  int split(void* context, int flags, const char* text, int size, TokenSink sink) {
    if (!quick_) return real(context, flags, text, size, sink);
    // A folded character takes at most four bytes, and at least one byte of the text.
    const std::size_t room = 4 * static_cast<std::size_t>(size) + 4;
    if (word_.size() < room) word_.resize(room);
    // Locals, so that the writes of folded bytes leave them in registers.
    const signed char* const step = step_.data();
    const auto* const bytes = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* const end = bytes + size;
    char* const word = word_.data();
    int rc = SQLITE_OK;
    const unsigned char* at = bytes;
    while (rc == SQLITE_OK) {
      while (at < end && step[*at] == 0) ++at;
      if (at >= end) break;
      // A word runs to the next ASCII separator; SQLite's tokenizer ends a
      // token at every one of them, whatever surrounds them.
      const unsigned char* const start = at;
      char* folded = word;
      for (; at < end; ++at) {
        const signed char next = step[*at];
        if (next <= 0) break;
        *folded++ = static_cast<char>(next);
      }
      const int from = static_cast<int>(start - bytes);
      if (at < end && step[*at] < 0) {
        while (at < end && step[*at] != 0) ++at;
        const int to = static_cast<int>(at - bytes);
        if (!mixed_word(bytes, from, to, context, sink, rc)) {
          Shifted shifted{context, sink, from};
          const int ended = real(&shifted, flags, text + from, to - from, &Shifted::forward);
          rc = shifted.rc != SQLITE_OK ? shifted.rc : ended;
        }
      } else {
        rc = sink(context, 0, word, static_cast<int>(folded - word), from, static_cast<int>(at - bytes));
      }
    }
    if (word_.size() > kKeptBuffer) std::string().swap(word_);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
  }

  Builtin builtin_;
  Fts5Tokenizer* real_ = nullptr;
  bool quick_ = false;
  char letter_ = 0;  // an ASCII token character, to learn the marks with
  // What each byte of a text is: an ASCII token character, as its folded
  // byte (above 0), an ASCII separator (0), or a byte above 0x7F (-1).
  std::array<signed char, 256> step_{};
  std::array<Learned, 64 * 64> two_byte_{};
  std::unordered_map<std::uint64_t, Learned> other_;
  std::string word_;  // the folded tokens being handed over
  std::vector<Span> spans_;
};

}  // namespace

bool use_quick_tokenizer(sqlite3* db) {
  fts5_api* api = fts5_of(db);
  if (api == nullptr) return false;
  auto* builtin = new Builtin;
  if (api->xFindTokenizer(api, kName, &builtin->user_data, &builtin->calls) != SQLITE_OK) {
    delete builtin;
    return false;
  }
  fts5_tokenizer calls{&QuickTokenizer::create, &QuickTokenizer::destroy, &QuickTokenizer::tokenize};
  // The newest tokenizer of a name is the one the connection's tables use.
  if (api->xCreateTokenizer(api, kName, builtin, &calls, [](void* data) { delete static_cast<Builtin*>(data); }) !=
      SQLITE_OK) {
    delete builtin;  // not registered: the library calls the destructor only for a registered tokenizer
    return false;
  }
  return true;
}

}  // namespace tolm::index
