"""Which lines of the program's log the acceptance steps count as QML
warnings: Qt's own words for each kind of fault, with or without the place
in a QML file, and none of the program's ordinary log lines."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from qml_warnings import LogWatch, is_warning, warnings_in  # noqa: E402

WARNINGS = [
    'qrc:/qt/qml/Tolm/MainWindow/MainWindow.qml:141:5: QML WindowDialog: Binding loop detected for property '
    '"implicitHeight"',
    "qrc:/qt/qml/Tolm/Dashboard/OverviewView.qml:154: ReferenceError: id is not defined",
    "qrc:/qt/qml/Tolm/Restore/RestoreView.qml:578:9: TypeError: Cannot read property 'logsDirectory' of null",
    'qrc:/qt/qml/Tolm/Import/ImportView.qml:681:13: Cannot assign to non-existent property "directory"',
    "qrc:/qt/qml/Tolm/Accounts/AccountRow.qml:40:9: Unable to assign [undefined] to QString",
    'file:///opt/tolm/Settings/SettingsView.qml:3:1: module "Tolm.Missing" is not installed',
    "qrc:/qt/qml/Tolm/MainWindow/MainWindow.qml:40: could not open a window: Type SettingsWindow unavailable",
    "QQmlComponent: Component is not ready",
    'QML Label: Binding loop detected for property "width"',
    "qrc:/qt/qml/Tolm/Search/lib.js:7: TypeError: undefined is not a function",
]
ORDINARY = [
    "2025-12-19T09:00:00.123Z INFO tolm.app: account added",
    "tolm.updates: updates off: the product's apt source or keyring is not installed",
    "tolm.app: handed 1 links to the running program",
    "QWebEngineLoadingInfo is neither a QObject, nor default- and copy-constructible. You should not use it as a "
    "QML type.",
    "qt.qpa.xcb: QXcbConnection: XCB error: 3 (BadWindow)",
    "",
]


class QmlWarnings(unittest.TestCase):
    def test_each_kind_of_fault_is_a_warning(self):
        for line in WARNINGS:
            with self.subTest(line=line):
                self.assertTrue(is_warning(line))

    def test_ordinary_lines_are_not(self):
        for line in ORDINARY:
            with self.subTest(line=line):
                self.assertFalse(is_warning(line))

    def test_the_watch_reads_only_what_came_since_its_mark(self):
        with tempfile.NamedTemporaryFile("w", delete=False) as log:
            log.write(WARNINGS[0] + "\n" + ORDINARY[0] + "\n")
        try:
            watch = LogWatch(log.name)
            watch.mark()
            self.assertEqual(watch.new_warnings(), [])
            with open(log.name, "a") as more:
                more.write(ORDINARY[1] + "\n" + WARNINGS[1] + "\n")
            self.assertEqual(watch.new_warnings(), [WARNINGS[1]])
            self.assertEqual(watch.new_warnings(), [])
        finally:
            os.unlink(log.name)
        self.assertEqual(warnings_in("\n".join(ORDINARY + WARNINGS[:2])), WARNINGS[:2])


if __name__ == "__main__":
    unittest.main()
