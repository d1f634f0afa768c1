// The one strict reader of request records. Every JSON argument of the
// exported functions is decoded here: exact keys, unknown and repeated keys
// refused, required / optional / defaulted fields, an array form with the
// values in field order, and refusal texts that end in " at line L column C"
// (the column counts bytes up to where reading stopped).
//
// A record is described by a table of fields (`RecordShape`); decoding walks
// the text once against it. Two sources feed the same field decoders: the
// text itself, and values already read into a `Value` tree (for records
// tagged by a "kind" key that may stand anywhere in the object).
//
// Pure functions; any thread may call them.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error/ffi_error.h"
#include "crypto/secret_string.h"

namespace tolm::ffi::json {

// A refusal of the reader: the message and, when known, where reading stopped.
struct ReadError {
  std::string message;
  bool positioned = false;
  std::size_t line = 0;
  std::size_t column = 0;

  std::string text() const;
};

template <class T>
using Read = std::expected<T, ReadError>;
using Status = std::expected<void, ReadError>;

struct ValueEntry;

// A JSON value kept whole, as the tagged records hold their entries until
// the tag is known.
struct Value {
  enum class Kind { Null, Bool, Unsigned, Signed, Float, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;
  double float_value = 0;
  std::string string;
  std::vector<Value> items;
  // Not a std::pair: a pair holding the still incomplete Value is refused
  // by clang's checks of libstdc++'s pair (the fuzz build).
  std::vector<ValueEntry> entries;
};

// One key of a kept object, in the order the text gave them.
struct ValueEntry {
  std::string first;
  Value second;
};

enum class Presence { Required, Optional, Defaulted };

class Source;

struct FieldShape {
  const char* name;
  Presence presence;
};

// A record with its fields erased to indices: the sources call back into
// it for each field they meet.
struct RecordShape {
  std::string name_text;   // "struct VerifyIn"
  std::string array_text;  // "struct VerifyIn with 2 elements"
  std::vector<FieldShape> fields;
  std::function<Status(std::size_t, Source&)> decode_field;
};

// A set of variants named by exact lower-case text.
struct VariantSet {
  std::vector<const char*> names;
};

// One JSON value to decode, either from the text or from a kept `Value`.
class Source {
 public:
  virtual ~Source() = default;
  virtual Read<std::int64_t> signed_integer() = 0;
  virtual Read<std::uint64_t> unsigned_integer(std::uint64_t max, const char* wanted) = 0;
  virtual Read<bool> boolean() = 0;
  virtual Read<std::string> string(const char* wanted) = 0;
  // True (and consumed) when the value is null.
  virtual Read<bool> take_null() = 0;
  virtual Status sequence(const std::function<Status(Source&)>& element) = 0;
  virtual Status record(const RecordShape& shape) = 0;
  virtual Read<std::size_t> variant(const VariantSet& variants) = 0;
  // A record tagged by the key `tag` that may stand anywhere in the object
  // (or first in the array form): the chosen variant and the other entries
  // kept whole (an Object, or an Array of the values after the tag).
  virtual Read<std::pair<std::size_t, Value>> tagged(const char* tag, const VariantSet& variants,
                                                     const std::string& name_text) = 0;
  // Whether quoted strings must be left out of refusals (the request holds a secret).
  virtual bool withholds_strings() const = 0;
};

// A value carried as a file-system path (no check while decoding).
struct PathText {
  std::string text;
  friend bool operator==(const PathText&, const PathText&) = default;
};

// Decoders of one value kind each; records and enumerations provide
// `shape_of(R*)` / `variants_of(E*)` found by argument-dependent lookup.
Status decode_value(Source& source, std::int64_t& out);
Status decode_value(Source& source, std::uint8_t& out);
Status decode_value(Source& source, std::uint16_t& out);
Status decode_value(Source& source, std::uint32_t& out);
Status decode_value(Source& source, bool& out);
Status decode_value(Source& source, std::string& out);
Status decode_value(Source& source, PathText& out);
Status decode_value(Source& source, SecretString& out);

template <class T>
concept DecodableRecord = requires(T* p) { shape_of(p); };
template <class T>
concept DecodableEnum = requires(T* p) { variants_of(p); };

template <class T>
Status decode_value(Source& source, std::vector<T>& out);
template <class T>
Status decode_value(Source& source, std::optional<T>& out);
template <DecodableRecord T>
Status decode_value(Source& source, T& out);
template <DecodableEnum T>
Status decode_value(Source& source, T& out);

template <class T>
Status decode_value(Source& source, std::vector<T>& out) {
  out.clear();
  return source.sequence([&out](Source& element) -> Status {
    T item{};
    Status status = decode_value(element, item);
    if (!status) return status;
    out.push_back(std::move(item));
    return {};
  });
}

template <class T>
Status decode_value(Source& source, std::optional<T>& out) {
  Read<bool> was_null = source.take_null();
  if (!was_null) return std::unexpected(std::move(was_null.error()));
  if (*was_null) {
    out.reset();
    return {};
  }
  T value{};
  Status status = decode_value(source, value);
  if (!status) return status;
  out = std::move(value);
  return {};
}

// Table of a record `R`: its display names and one entry per field.
template <class R>
struct Record {
  std::string name;  // "VerifyIn"
  std::string kind_word = "struct";
  struct Field {
    const char* name;
    Presence presence;
    std::function<Status(Source&, R&)> decode;
  };
  std::vector<Field> fields;

  RecordShape shape(R& target) const {
    RecordShape shape;
    shape.name_text = kind_word + " " + name;
    shape.array_text = kind_word + " " + name + " with " + std::to_string(fields.size()) +
                       (fields.size() == 1 ? " element" : " elements");
    for (const Field& field : fields) shape.fields.push_back({field.name, field.presence});
    shape.decode_field = [this, &target](std::size_t index, Source& source) {
      return fields[index].decode(source, target);
    };
    return shape;
  }
};

template <class R, class T>
typename Record<R>::Field field(const char* name, Presence presence, T R::*member) {
  return {name, presence, [member](Source& source, R& record) { return decode_value(source, record.*member); }};
}

// Texts that leave the engine as names: file-system paths, mailbox and
// folder names, labels stored in the index, user and host names. A NUL
// would cut such a text short where it becomes a C string (or name the
// working directory when nothing is left), so it is refused after decoding
// with "NUL character in field `<name>`".
Status refuse_nul(std::string_view text, const char* name);
inline Status refuse_nul(const PathText& path, const char* name) { return refuse_nul(path.text, name); }
template <class T>
Status refuse_nul(const std::optional<T>& value, const char* name) {
  if (!value) return {};
  return refuse_nul(*value, name);
}
template <class T>
Status refuse_nul(const std::vector<T>& values, const char* name) {
  for (const T& value : values)
    if (Status s = refuse_nul(value, name); !s) return s;
  return {};
}

// A field holding such a name (or names).
template <class R, class T>
typename Record<R>::Field name_field(const char* name, Presence presence, T R::*member) {
  return {name, presence, [name, member](Source& source, R& record) -> Status {
            if (Status s = decode_value(source, record.*member); !s) return s;
            return refuse_nul(record.*member, name);
          }};
}

template <DecodableRecord T>
Status decode_value(Source& source, T& out) {
  const Record<T>& table = shape_of(static_cast<T*>(nullptr));
  return source.record(table.shape(out));
}

template <DecodableEnum T>
Status decode_value(Source& source, T& out) {
  const VariantSet& set = variants_of(static_cast<T*>(nullptr));
  Read<std::size_t> index = source.variant(set);
  if (!index) return std::unexpected(std::move(index.error()));
  out = static_cast<T>(*index);
  return {};
}

// Reading a whole request text.
class TextSource;

// Runs `decode` on the text's one value and refuses anything behind it.
Status read_text(std::string_view text, bool withhold_strings, const std::function<Status(Source&)>& decode);

// Decodes entries kept in a tree (second stage of a tagged record): the
// refusals carry no position.
Status decode_kept(const Value& value, bool withhold_strings, const std::function<Status(Source&)>& decode);

// A refusal without a position (the caller decides where it stands).
ReadError refusal(std::string message);

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(const std::vector<const char*>& names);

// serde-style wording of a found value: "integer `5`", "string \"x\"", …
std::string describe_found(const Value& value, bool withhold_strings);

// Decodes `text` as record `R` and turns a refusal into the code-1 error
// "<param>: <reader message>".
template <DecodableRecord R>
std::expected<R, FfiError> parse(std::string_view text, std::string_view param, bool withhold_strings = false) {
  R record{};
  Status status = read_text(text, withhold_strings, [&record](Source& source) { return decode_value(source, record); });
  if (!status) return std::unexpected(FfiError::invalid(std::string(param) + ": " + status.error().text()));
  return record;
}

}  // namespace tolm::ffi::json
