"""The QML warnings in the program's log: every one is a fault.

The scenario runs the program with TOLM_QML_WARNINGS_FATAL=1: the program
then decides what counts as a QML warning (a ReferenceError or TypeError,
an assignment that fails, a binding loop, a component that does not load,
console.warn of a view) and writes each one once more to its standard error
as "qml-warning: <text>", and ends with status 3 when it saw any. The steps
read those lines, so the rule lives in one place: the program's.
"""

import os

# The prefix of the line the program adds for each warning.
PREFIX = "qml-warning: "
# The program's exit status when it saw a warning.
FAILED_STATUS = 3


def is_warning(line):
    return line.startswith(PREFIX)


def warnings_in(text):
    """The QML warnings of a stretch of log text, in order, without the prefix."""
    return [line[len(PREFIX):] for line in text.splitlines() if is_warning(line)]


class LogWatch:
    """Reads what a log file gained since the last look."""

    def __init__(self, path):
        self.path = path
        self.offset = 0

    def mark(self):
        self.offset = os.path.getsize(self.path) if os.path.exists(self.path) else 0

    def new_warnings(self):
        """The QML warnings written since the last mark (and marks again)."""
        try:
            with open(self.path, "rb") as log:
                log.seek(self.offset)
                text = log.read()
        except OSError:
            return []
        # Only whole lines: a line still being written is read next time.
        end = text.rfind(b"\n") + 1
        self.offset += end
        return warnings_in(text[:end].decode("utf-8", "replace"))

    def assert_none(self):
        """Fails (AssertionError) on the QML warnings written since the last
        mark, naming them (and marks again)."""
        found = self.new_warnings()
        if found:
            raise AssertionError("the program wrote %d QML warning%s:\n  %s" % (
                len(found), "" if len(found) == 1 else "s", "\n  ".join(found[:20])))
