"""Which lines of the program's log the acceptance steps count as QML
warnings: the program's own "qml-warning: " lines, and nothing else (Qt's
first copy of the same warning, and the ordinary log, are not counted
twice or at all)."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from qml_warnings import LogWatch, is_warning, warnings_in  # noqa: E402

LOOP = ('qrc:/qt/qml/Tolm/MainWindow/MainWindow.qml:141:5: QML WindowDialog: Binding loop detected for property '
        '"implicitHeight"')
REFERENCE = "qrc:/qt/qml/Tolm/Dashboard/OverviewView.qml:154: ReferenceError: id is not defined"
ORDINARY = [
    LOOP,  # Qt's own line: the program's copy below is the one counted
    "2025-12-19T09:00:00.123Z INFO tolm.app: account added",
    "tolm.app: handed 1 links to the running program",
    "  qml-warning: indented is not the program's line",
    "",
]


class QmlWarnings(unittest.TestCase):
    def test_only_the_programs_lines_count(self):
        for line, counted in [("qml-warning: " + LOOP, True), ("qml-warning: " + REFERENCE, True)] + [
                (line, False) for line in ORDINARY]:
            with self.subTest(line=line):
                self.assertEqual(is_warning(line), counted)
        self.assertEqual(warnings_in("\n".join([LOOP, "qml-warning: " + LOOP] + ORDINARY)), [LOOP])

    def test_the_watch_reads_whole_lines_since_its_mark(self):
        with tempfile.NamedTemporaryFile("w", delete=False) as log:
            log.write("qml-warning: " + LOOP + "\n" + ORDINARY[1] + "\n")
        try:
            watch = LogWatch(log.name)
            watch.mark()
            self.assertEqual(watch.new_warnings(), [])
            with open(log.name, "a") as more:
                # The second warning's line is not written to its end yet.
                more.write(ORDINARY[2] + "\nqml-warning: " + REFERENCE + "\nqml-warning: Ref")
            self.assertEqual(watch.new_warnings(), [REFERENCE])
            with open(log.name, "a") as more:
                more.write("erenceError: x is not defined\n")
            self.assertEqual(watch.new_warnings(), ["ReferenceError: x is not defined"])
            self.assertEqual(watch.new_warnings(), [])
        finally:
            os.unlink(log.name)

    def test_a_check_fails_on_the_warnings_since_its_mark_and_names_them(self):
        with tempfile.NamedTemporaryFile("w", delete=False) as log:
            log.write("qml-warning: " + LOOP + "\n")
        try:
            watch = LogWatch(log.name)
            watch.mark()
            watch.assert_none()
            with open(log.name, "a") as more:
                more.write(ORDINARY[1] + "\nqml-warning: " + REFERENCE + "\n")
            with self.assertRaises(AssertionError) as raised:
                watch.assert_none()
            self.assertIn(REFERENCE, str(raised.exception))
            self.assertNotIn(LOOP, str(raised.exception))
            watch.assert_none()
        finally:
            os.unlink(log.name)


if __name__ == "__main__":
    unittest.main()
