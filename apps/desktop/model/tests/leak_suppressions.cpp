// Leaks of libraries under the model that live for the process: Qt's D-Bus
// keeps the interface descriptions it builds for the service manager's
// calls, and GLib (under the engine's keyring access) keeps its type
// registrations. They are theirs, not ours: leave them out of this program's
// leak report.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt6DBus.so\n"
           "leak:libglib-2.0.so\n";
}
