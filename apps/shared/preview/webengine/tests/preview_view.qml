// The preview as the window hosts it: a WebEngineView given to the host,
// with the two request signals forwarded to the navigation policy and no
// context menu.
import QtQuick
import QtWebEngine

WebEngineView {
    id: web
    required property QtObject host
    property bool attached: false
    width: 1000
    height: 1400
    Component.onCompleted: attached = host.attach(web)
    onNavigationRequested: request => host.policy.decide(request)
    onNewWindowRequested: request => host.policy.routeNewWindow(request)
    onContextMenuRequested: request => request.accepted = true
}
