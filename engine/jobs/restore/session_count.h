// How many sessions a restore appends over, from what the target server
// announced after the first login.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "sources/imap/imap_source.h"

namespace tolm::restore {

// The connections setting when one is given (at least 1). Otherwise one
// session when the server takes pipelined APPENDs (LITERAL+), and one when it
// offers neither LITERAL+ nor MULTIAPPEND: such servers look at the folder
// again for every APPEND, so sessions appending side by side into one folder
// wait on each other and the restore gets slower than over one session.
// Only a server with MULTIAPPEND and without LITERAL+ gets four.
std::size_t session_count(const imap::ServerCaps& caps, std::optional<std::uint8_t> connections);

// Whether appending over all live sessions pays: `one` and `spread` are the
// messages per second of a batch over the primary session alone and of the
// next batch over all of them. Spreading has to be faster by a tenth; on a
// server whose APPENDs slow down (or merely keep pace) as sessions are added
// the rest of the restore goes over one session.
bool spreading_pays(double one, double spread);

}  // namespace tolm::restore
