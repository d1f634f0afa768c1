"""The QML warnings in a program's log: every one is a fault.

Qt writes them to the program's standard error: a warning about a place in
a QML file starts with that file's address ("qrc:/qt/qml/Tolm/...qml:141:5:
QML WindowDialog: Binding loop detected ..."); the engine's own words
(a binding loop, a script error, an assignment to a property that does not
exist, a component that does not load) can also come without a place.
"""

import re

# A warning about a place in a QML or JavaScript file of the program.
_PLACE = re.compile(r"^(?:qrc:|file:)\S*\.(?:qml|js|mjs)(?::\d+){0,2}: ")
# What the QML engine says of a fault, with or without a place.
_WORDS = re.compile(
    r"Binding loop detected"
    r"|\bReferenceError\b|\bTypeError\b|\bSyntaxError\b|\bRangeError\b"
    r"|Cannot assign to non-existent property"
    r"|Unable to assign "
    r"|Cannot read property"
    r"|is not a type\b"
    r"|module \"[^\"]+\" is not installed"
    r"|Type \S+ unavailable"
    r"|Component is not ready"
    r"|failed to load component"
    r"|Cannot create component"
    r"|Could not set initial property"
    r"|Non-existent attached object"
    r"|Invalid property assignment"
    r"|QQmlComponent: ")


def is_warning(line):
    return bool(_PLACE.search(line) or _WORDS.search(line))


def warnings_in(text):
    """The QML warning lines of a stretch of log text, in order."""
    return [line for line in text.splitlines() if is_warning(line)]


class LogWatch:
    """Reads what a log file gained since the last look."""

    def __init__(self, path):
        self.path = path
        self.offset = 0

    def mark(self):
        import os
        self.offset = os.path.getsize(self.path) if os.path.exists(self.path) else 0

    def new_warnings(self):
        """The QML warnings written since the last mark (and marks again)."""
        try:
            with open(self.path, "rb") as log:
                log.seek(self.offset)
                text = log.read()
        except OSError:
            return []
        self.offset += len(text)
        return warnings_in(text.decode("utf-8", "replace"))
