// Display texts of the destination location checks.
#include "jobs/sink_check/sink_check_error.h"

#include <fmt/format.h>

namespace tolm::sink_check {

// The private constructor sets the kind alone, then the one field this kind uses is filled in. The
// other fields keep their defaults, so the defaulted operator== finds two errors equal when kind
// and payload match.
SinkCheckError SinkCheckError::index(index::IndexError error) {
  SinkCheckError out(Kind::Index);
  out.index_error_ = std::move(error);
  return out;
}

SinkCheckError SinkCheckError::duplicate(std::int64_t sink_id) {
  SinkCheckError out(Kind::Duplicate);
  out.sink_id_ = sink_id;
  return out;
}

SinkCheckError SinkCheckError::unreadable(std::string text) {
  SinkCheckError out(Kind::Unreadable);
  out.text_ = std::move(text);
  return out;
}

std::string SinkCheckError::message() const {
  switch (kind_) {
    case Kind::Index: return index_error_ ? index_error_->message() : std::string("index error");
    case Kind::Duplicate: return fmt::format("destination {} already uses this location and prefix", sink_id());
    case Kind::EncryptedBackup:
      return "this prefix already holds an encrypted backup: add the destination with encryption, or choose another "
             "prefix";
    case Kind::UnencryptedBackup:
      return "this prefix already holds an unencrypted backup: encrypting it in place is not supported, choose "
             "another prefix";
    case Kind::UnusableManifest: return "this prefix holds a manifest.json this version cannot use: choose another prefix";
    // The stored text goes last, unchanged: unreadable("timed out") gives "cannot read the
    // destination: timed out".
    case Kind::Unreadable: return "cannot read the destination: " + text_;
  }
  // Every enumerator returns inside the switch, so this is reached only if kind_ holds some other
  // value.
  return "destination check failed";
}

}  // namespace tolm::sink_check
