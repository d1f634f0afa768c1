// Shows one page (or the content of a sheet) by the URL of its file in the
// module, with the properties of the page contract that it declares. A
// file that is not part of the program shows "This page is not available
// yet." instead. Setting `source` or `properties` makes the page anew.
import QtQuick
import QtQuick.Controls
import Tolm

Item {
    id: host

    property url source
    property var properties: ({})
    property Item page: null
    // Whether a missing page says so.
    property bool showPlaceholder: true
    // New properties go to the page there is (rows that follow their data)
    // instead of making it anew.
    property bool updateInPlace: false
    readonly property bool available: page !== null

    // A new page was made.
    signal loaded(Item page)

    implicitWidth: page ? page.implicitWidth : placeholder.implicitWidth + 48
    implicitHeight: page ? page.implicitHeight : placeholder.implicitHeight + 48

    function reload() {
        if (page) {
            page.destroy()
            page = null
        }
        if (String(source) === "" || !WindowSupport.exists(source))
            return
        const component = Qt.createComponent(source)
        if (component.status !== Component.Ready) {
            console.warn("could not load a page:", component.errorString())
            return
        }
        const made = WindowSupport.create(component, host, properties)
        if (made) {
            made.anchors.fill = host
            page = made
            host.loaded(made)
        }
    }

    function update() {
        for (const name in properties) {
            if (name in page && page[name] !== properties[name])
                page[name] = properties[name]
        }
    }

    // Both may change together: one new page for both.
    onSourceChanged: Qt.callLater(reload)
    onPropertiesChanged: {
        if (updateInPlace && page)
            update()
        else
            Qt.callLater(reload)
    }

    Label {
        id: placeholder
        objectName: "pageNotAvailable"
        anchors.centerIn: parent
        visible: host.page === null && host.showPlaceholder
        text: qsTr("This page is not available yet.")
        textFormat: Text.PlainText
        color: Theme.secondaryText
        font.pixelSize: Theme.title3Size
    }
}
