// Display texts of the restore engine's errors.
#include "jobs/restore/restore_error.h"

namespace tolm::restore {

// Gives the index's own text for an index error and a fixed sentence for the other kinds. The
// switch has no default, so a compiler that checks enum switches can point out a new kind; the
// last return covers a value outside the enum.
std::string RestoreError::message() const {
  switch (kind_) {
    // An error made through of(Kind::Index) carries no IndexError, hence the general text.
    case Kind::Index: return index_ ? index_->message() : std::string("index error");
    case Kind::NoSource: return "nothing to restore from: no source folder given";
    case Kind::BadDestination: return "invalid destination folder name";
    case Kind::DestinationIsSource: return "the destination folder is one of the folders being restored";
    case Kind::NoSession: return "no server session to restore through";
    case Kind::NoMessages: return "no message given to restore";
    case Kind::TooMany: return "too many messages in one restore (at most 10000)";
    case Kind::Stopped: return "restore stopped";
  }
  return "restore error";
}

}  // namespace tolm::restore
