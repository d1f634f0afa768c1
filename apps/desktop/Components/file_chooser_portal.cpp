// The portal's version over sd-bus: read before Qt's D-Bus can be used
// (the platform theme is chosen when the application object is made).
#include "file_chooser_portal.h"

#include <QByteArray>
#include <QtGlobal>

#include <systemd/sd-bus.h>

#include <cstdint>

namespace tolm::FileChooserPortal {

namespace {

constexpr unsigned firstVersionWithFolders = 3;
constexpr std::uint64_t answerWithin = 2'000'000;  // microseconds
constexpr const char *themeVariable = "QT_QPA_PLATFORMTHEME";
constexpr const char *portalTheme = "xdgdesktopportal";

// Two flags, because forgetEnvironment clears this one while desktopChooses must keep its answer
// for the rest of the run.
bool themeWasOurs = false;
bool desktopChoosesDialogs = false;

} // namespace

unsigned version()
{
    sd_bus *bus = nullptr;
    if (sd_bus_open_user(&bus) < 0)
        return 0;
    // Reading the property is a method call on the bus, so this limit keeps a silent portal from
    // holding up the start.
    sd_bus_set_method_call_timeout(bus, answerWithin);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    std::uint32_t found = 0;
    // The type 'u' makes sd-bus write exactly 32 bits, so `found` has to be a uint32_t.
    const int got = sd_bus_get_property_trivial(bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                                "org.freedesktop.portal.FileChooser", "version", &error, 'u', &found);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return got < 0 ? 0 : found;
}

bool useWhenPresent()
{
    // A variable that is set but empty counts as chosen too.
    if (qEnvironmentVariableIsSet(themeVariable)) {
        desktopChoosesDialogs = true;
        return false;
    }
    desktopChoosesDialogs = false;
    // A failed query gives 0, which is below 3, so no answer and an old portal end the same way.
    if (version() < firstVersionWithFolders)
        return false;
    themeWasOurs = qputenv(themeVariable, QByteArray(portalTheme));
    desktopChoosesDialogs = themeWasOurs;
    return themeWasOurs;
}

bool desktopChooses()
{
    return desktopChoosesDialogs;
}

void forgetEnvironment()
{
    // A value the person set is never removed, since the flag is true only after our own qputenv.
    if (themeWasOurs)
        qunsetenv(themeVariable);
    themeWasOurs = false;
}

} // namespace tolm::FileChooserPortal
