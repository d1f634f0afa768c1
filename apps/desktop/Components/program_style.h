// The Qt Quick Controls style of the program, chosen here and not left to
// the environment: "TolmStyle" (apps/desktop/Style), the program's own
// drawing of the controls that carry its look (push buttons, check boxes,
// switches, sheets and confirmations, menus, pop-up buttons) from the
// Theme, over Fusion for every other control. Call once after the
// application object exists and before the first QML engine; the program
// and every test of the views call it, so the tests run the program's look.
#pragma once

class QString;

namespace tolm {

void useProgramStyle();

// Gives the application object the program's name as a person reads it
// (app info "CFBundleDisplayName"): window titles read it as
// Qt.application.displayName. Called with useProgramStyle.
void useProgramDisplayName();

// The style's name, as QQuickStyle reports it once chosen.
QString programStyleName();

} // namespace tolm
