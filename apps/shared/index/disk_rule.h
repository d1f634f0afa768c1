// DiskRule: how a data disk with less room than backups need is told about
// one account's backup, the one rule that the window's issues and the
// notices both follow. A backup the disk stopped, or one that failed with
// no cause of its own, is told as stopped by the disk; a failure with a
// cause of its own (the server's refusal, no connection, a refused sign-in)
// keeps it, and the disk is told beside it as a problem of its own, as it
// is beside a backup that ended well: the next backup stops on it.
#pragma once

namespace tolm::DiskRule {

// How the account's newest backup stands.
enum class Outcome {
    notBackingUp,  // running now (it tells its own end), paused, stopped, offline
    neverRun,
    ok,
    partial,
    failed,
};

// What the failure of the backup is known to come from.
enum class Cause {
    fullDisk,      // the engine stopped it because the disk was full
    thisComputer,  // no cause given, or a failure to store: the disk may be it
    elsewhere,     // the connection, the sign-in or the server
};

enum class Told { no, asTheCause, beside };

// `diskFull`: the data disk has less room than a backup needs now.
Told told(bool diskFull, Outcome outcome, Cause cause);

} // namespace tolm::DiskRule
