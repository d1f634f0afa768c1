// ApplicationLauncher: starts the desktop program from the agent as a
// program of the user's session rather than a part of the agent.
//
// A child of the agent would live in the agent's systemd unit, and every
// stop or restart of the unit (a restart into a newer build, background
// backups switched off from that very window) would kill it; it would also
// keep the agent's signal mask (the agent blocks SIGTERM, SIGINT and SIGHUP
// for its signalfd, and a mask survives exec), so that the window, and the
// browser or mail program it starts, would never see those signals. So the
// program is started the way a desktop launches one: in a session of its
// own, with no signal blocked or ignored, none of the agent's descriptors
// and none of the variables the service manager set for the agent, and moved
// into a transient scope of its own ("app-<bundle id>-<pid>.scope") by the
// user's service manager before it runs. Without a service manager it still
// starts, in the session's own cgroup.
//
// Threads: the caller's thread, which needs no event loop; blocks for at most
// a few seconds (the scope's job).
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include <sys/types.h>

namespace tolm::ApplicationLauncher {

// The variables the service manager sets for a service, which the started
// program must not take for its own.
const QStringList &serviceVariables();

// Starts `program` (an absolute path, or a name looked up in PATH) with
// `arguments`; its process id, or nothing when it could not be started.
std::optional<pid_t> start(const QString &program, const QStringList &arguments);

} // namespace tolm::ApplicationLauncher
