// The program's spinner. Fusion's padding of 6 px left a ring of 8 px in
// the 20 px spinners beside the sheets' buttons: the ring fills its box.
import QtQuick
import QtQuick.Controls.Fusion as Fusion

Fusion.BusyIndicator {
    padding: 0
}
