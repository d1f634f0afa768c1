// One IMAP session of a restore, seen through both of its interfaces: the
// read side (`Source`: EXAMINE, SEARCH, STATUS, reconnect) and the write side
// (`RestoreTarget`: APPEND, the Message-ID probe). ImapSource implements both;
// tests hand in fakes. A plain pair of borrowed pointers: the restore owns
// the sessions, and a session is used by one thread at a time.
#pragma once

#include "sources/imap/restore_target.h"
#include "sources/imap/source.h"

namespace tolm::restore {

struct SessionRef {
  imap::Source* source = nullptr;
  imap::RestoreTarget* target = nullptr;
};

// Any session type that is both a Source and a RestoreTarget.
template <class Session>
SessionRef session_ref(Session& session) {
  return SessionRef{&session, &session};
}

}  // namespace tolm::restore
