// Where the program finds its symbols: the freedesktop icon themes under the
// XDG data folders, with Adwaita as the fallback theme. Platforms without a
// desktop theme (offscreen, minimal, some window managers) search only the
// resources, so symbols showed nowhere; call this once after the
// QGuiApplication exists and before the first view loads.
#pragma once

namespace tolm {

void setUpIconTheme();

} // namespace tolm
