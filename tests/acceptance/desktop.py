"""A private desktop session and a driver for the real program.

Session: its own XDG folders, the accessibility bus, the Secret Service
(gnome-keyring) and D-Bus services from python3-dbusmock (a notification
server, systemd's user manager), all inside the D-Bus session that `run`
started. App: the real Tolm started in that session and driven only through
its accessibility tree, the way a screen reader or a person sees it: find by
role and accessible name, press, click, type, read.
"""

import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import dbus

PYTHON = "/usr/bin/python3"

# How long the driver waits for the program to show what a step expects.
# A wait ends as soon as it is seen, so this only bounds a failure; it is
# wide enough for a busy machine, where the program may stall for seconds.
PATIENCE = 60


def wait_until(predicate, timeout, what, step=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError("timed out after %.1f s waiting for %s" % (timeout, what))
        time.sleep(step)


def has_owner(name):
    try:
        return dbus.SessionBus().name_has_owner(name)
    except dbus.DBusException:
        return False


class Session:
    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="tolm-acceptance-")
        self.processes = []
        folders = {}
        for key, sub in (("XDG_RUNTIME_DIR", "runtime"), ("XDG_CONFIG_HOME", "config"),
                         ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache"), ("HOME", "home")):
            path = os.path.join(self.root, sub)
            os.makedirs(path, mode=0o700)
            folders[key] = path
        os.environ.update(folders)
        self.systemd = None

    def fresh_home(self, name):
        """New, empty home, data, config and cache folders for the programs
        started from now on (the session's services keep theirs)."""
        base = os.path.join(self.root, name)
        for key, sub in (("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache"),
                         ("HOME", "home")):
            path = os.path.join(base, sub)
            os.makedirs(path, mode=0o700)
            os.environ[key] = path
        return base

    def spawn(self, argv, **kwargs):
        process = subprocess.Popen(argv, **kwargs)
        self.processes.append(process)
        return process

    def start_accessibility(self):
        # The launcher must own org.a11y.Bus before anyone asks for the
        # address, or D-Bus activates a second one with the outer environment.
        self.spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately", "--a11y=1"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: has_owner("org.a11y.Bus"), PATIENCE, "the accessibility bus")
        bus = dbus.SessionBus().get_object("org.a11y.Bus", "/org/a11y/bus")
        address = bus.GetAddress(dbus_interface="org.a11y.Bus")

        def registry_answers():
            try:
                connection = dbus.bus.BusConnection(address)
                return connection.name_has_owner("org.a11y.atspi.Registry") or bool(
                    connection.get_object("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"))
            except dbus.DBusException:
                return False
        wait_until(registry_answers, PATIENCE, "the accessibility registry")

    def start_keyring(self):
        keyring = self.spawn(["gnome-keyring-daemon", "--unlock", "--components=secrets", "--foreground"],
                             stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        keyring.stdin.write(b"throwaway-session-password\n")
        keyring.stdin.close()
        wait_until(lambda: has_owner("org.freedesktop.secrets"), 15, "the Secret Service")

    def start_mock(self, template, name):
        self.spawn([PYTHON, "-m", "dbusmock", "--session", "--template", template],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: has_owner(name), PATIENCE, "the %s mock" % template)
        return dbus.SessionBus().get_object(name, "/" + name.replace(".", "/"))

    def start_notifications(self):
        self.notifications = self.start_mock("notification_daemon", "org.freedesktop.Notifications")

    def start_systemd(self, unit):
        """systemd's user manager as the app sees it: it records every call."""
        manager = self.start_mock("systemd", "org.freedesktop.systemd1")
        mock = dbus.Interface(manager, "org.freedesktop.DBus.Mock")
        interface = "org.freedesktop.systemd1.Manager"
        mock.AddMethod(interface, "Reload", "", "", "")
        mock.AddMethod(interface, "EnableUnitFiles", "asbb", "ba(sss)", "self.unit_state = 'enabled'\nret = (False, [])")
        mock.AddMethod(interface, "DisableUnitFiles", "asb", "a(sss)", "self.unit_state = 'disabled'\nret = []")
        mock.AddMethod(interface, "GetUnitFileState", "s", "s",
                       "if not hasattr(self, 'unit_state'):\n"
                       "    raise dbus.exceptions.DBusException('no such unit file', "
                       "name='org.freedesktop.DBus.Error.FileNotFound')\n"
                       "ret = self.unit_state")
        mock.AddMockUnit(unit)
        self.systemd = mock
        return mock

    def start_portal(self):
        """The desktop's settings portal as the app sees it
        (org.freedesktop.portal.Settings): the colour scheme it answers and
        announces is set with set_color_scheme."""
        name = "org.freedesktop.portal.Desktop"
        path = "/org/freedesktop/portal/desktop"
        interface = "org.freedesktop.portal.Settings"
        self.spawn([PYTHON, "-m", "dbusmock", "--session", name, path, interface],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: has_owner(name), PATIENCE, "the settings portal mock")
        mock = dbus.Interface(dbus.SessionBus().get_object(name, path), "org.freedesktop.DBus.Mock")
        # xdg-desktop-portal's Read wraps the value in two variants.
        mock.AddMethod(interface, "Read", "ss", "v",
                       "ret = dbus.UInt32(getattr(self, 'scheme', 0), variant_level=2)")
        mock.AddMethod(interface, "TestSetColorScheme", "u", "", "self.scheme = args[0]")
        self.portal = mock
        return mock

    def set_color_scheme(self, scheme):
        """The desktop switches its appearance (1 dark, 0 no preference) and
        announces it, as GNOME and KDE do through the portal."""
        interface = "org.freedesktop.portal.Settings"
        bus = dbus.SessionBus().get_object("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop")
        bus.TestSetColorScheme(dbus.UInt32(scheme), dbus_interface=interface)
        self.portal.EmitSignal(interface, "SettingChanged", "ssv",
                               ["org.freedesktop.appearance", "color-scheme", dbus.UInt32(scheme, variant_level=1)])

    def start_file_manager(self):
        """The desktop's file manager as the app sees it
        (org.freedesktop.FileManager1): it records what it is asked to show."""
        if getattr(self, "file_manager", None) is not None:
            return self.file_manager
        name = "org.freedesktop.FileManager1"
        self.spawn([PYTHON, "-m", "dbusmock", "--session", name, "/org/freedesktop/FileManager1", name],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: has_owner(name), PATIENCE, "the file manager mock")
        manager = dbus.SessionBus().get_object(name, "/org/freedesktop/FileManager1")
        mock = dbus.Interface(manager, "org.freedesktop.DBus.Mock")
        mock.AddMethod(name, "ShowItems", "ass", "", "")
        mock.AddMethod(name, "ShowFolders", "ass", "", "")
        self.file_manager = mock
        return mock

    def shown_in_file_manager(self):
        """The file URIs the app asked the file manager to show, in order."""
        mock = getattr(self, "file_manager", None)
        if mock is None:
            return []
        return [str(uri) for _, arguments in mock.GetMethodCalls("ShowItems") for uri in arguments[0]]

    def systemd_calls(self, method):
        return [] if self.systemd is None else list(self.systemd.GetMethodCalls(method))

    def systemd_calls_for(self, method, unit):
        """The recorded calls of `method` whose first argument names
        `unit` (StartUnit, StopUnit) or lists it (EnableUnitFiles,
        DisableUnitFiles)."""
        found = []
        for _, arguments in self.systemd_calls(method):
            first = arguments[0] if arguments else None
            names = [str(name) for name in first] if isinstance(first, (list, dbus.Array)) else [str(first)]
            if unit in names:
                found.append([_plain(argument) for argument in arguments])
        return found

    @staticmethod
    def unit_file(unit):
        """Where the program writes its unit for the user's service manager."""
        return os.path.join(os.environ["XDG_CONFIG_HOME"], "systemd", "user", unit)

    def start_service(self, unit, log=None):
        """What systemd's user manager does for StartUnit (the mock only
        records the call): runs the unit file's ExecStart as its child, with
        the manager's environment (this session's), the unit's Environment=
        assignments and MANAGERPID naming the manager, this process."""
        service = read_unit(self.unit_file(unit)).get("Service", {})
        command = [argument.replace("%%", "%") for argument in shlex.split(service["ExecStart"][-1])]
        env = dict(os.environ)
        env["ASAN_OPTIONS"] = "detect_leaks=0"  # the build's own leak report is not checked here
        for line in service.get("Environment", []):
            for assignment in shlex.split(line):
                name, _, value = assignment.partition("=")
                env[name] = value
        env["MANAGERPID"] = str(os.getpid())
        return self.spawn(command, env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log)

    @staticmethod
    def stop_service(process, timeout=30):
        """What systemd does for StopUnit: SIGTERM, then waits."""
        if process.poll() is None:
            process.terminate()
        return process.wait(timeout=timeout)


    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
        for process in self.processes:
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()
        shutil.rmtree(self.root, ignore_errors=True)


def read_unit(path):
    """A systemd unit file as {section: {key: [values in order]}}."""
    sections = {}
    section = None
    with open(path) as unit:
        for raw in unit:
            line = raw.strip()
            if not line or line[0] in "#;":
                continue
            if line.startswith("[") and line.endswith("]"):
                section = sections.setdefault(line[1:-1], {})
                continue
            key, _, value = line.partition("=")
            if section is not None:
                section.setdefault(key.strip(), []).append(value.strip())
    return sections


def _plain(value):
    """A D-Bus value as plain Python."""
    if isinstance(value, (dbus.Array, list)):
        return [_plain(item) for item in value]
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, dbus.String):
        return str(value)
    return value

class App:
    """The real Tolm, driven through AT-SPI (pyatspi is imported only once
    the accessibility bus runs)."""

    CLICK_GAP = 0.6  # two real clicks closer than the double-click interval merge
    # What the program runs with: its accessibility tree on the bus, the X
    # server of the session, no sandbox for the web engine.
    ENVIRONMENT = {
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        "QT_ACCESSIBILITY": "1",
        "QT_QPA_PLATFORM": "xcb",
        "QTWEBENGINE_DISABLE_SANDBOX": "1",
        "QTWEBENGINE_CHROMIUM_FLAGS": "--disable-gpu --force-renderer-accessibility",
        # The program's own leak report at its end is not what these steps
        # check; nor is Qt WebEngine 6.4's own sized delete of a smaller type
        # when a web view goes (in ~WebContentsAdapter, inside the system's
        # libQt6WebEngineCore), which ends a run that showed an HTML preview.
        "ASAN_OPTIONS": "detect_leaks=0:new_delete_type_mismatch=0",
        # Each QML warning is written once more as "qml-warning: <text>", and
        # a run that saw one ends with status 3.
        "TOLM_QML_WARNINGS_FATAL": "1",
    }

    # How long one AT-SPI call waits for the program's reply, in ms. The
    # library's own 800 ms is cut short by a busy machine while the program
    # is alive and answering; a program that stopped answering still fails
    # every call, after this.
    CALL_TIMEOUT_MS = 30000

    def __init__(self, program, arguments=(), environment=None, log=None):
        import pyatspi
        from gi.repository import Atspi
        # The second figure is the same wait for a program just started.
        Atspi.set_timeout(self.CALL_TIMEOUT_MS, self.CALL_TIMEOUT_MS)
        self.atspi = pyatspi
        env = dict(os.environ)
        env.update(self.ENVIRONMENT)
        env.update(environment or {})
        self.process = subprocess.Popen([program, *arguments], env=env, stdout=log, stderr=log)
        self.last_click = 0.0
        self.application = wait_until(self._application, PATIENCE, "the program in the accessibility tree", 0.1)

    def _application(self):
        if self.process.poll() is not None:
            raise RuntimeError("the program ended with status %d" % self.process.returncode)
        desktop = self.atspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            child = desktop.getChildAtIndex(index)
            try:
                if child is not None and child.get_process_id() == self.process.pid:
                    return child
            except Exception:
                continue
        return None

    # Reading the tree.
    def nodes(self, root=None):
        stack = [root or self.application]
        while stack:
            node = stack.pop()
            if node is None:
                continue
            yield node
            try:
                count = node.childCount
            except Exception:
                continue
            for index in range(count - 1, -1, -1):
                try:
                    stack.append(node.getChildAtIndex(index))
                except Exception:
                    pass

    @staticmethod
    def text_of(node):
        try:
            name = node.name or ""
        except Exception:
            return ""
        if name:
            return name
        try:
            # What a password field holds is never read (Qt 6.4 hands it
            # out in clear through the text interface).
            if node.getRoleName() == "password text":
                return ""
        except Exception:
            return ""
        try:
            text = node.queryText()
            return text.getText(0, -1)
        except Exception:
            return ""

    @staticmethod
    def selected(node):
        try:
            return node.getState().contains(__import__("pyatspi").STATE_SELECTED)
        except Exception:
            return False

    @staticmethod
    def showing(node):
        try:
            return node.getState().contains(__import__("pyatspi").STATE_SHOWING)
        except Exception:
            return False

    def find_now(self, role=None, name=None, contains=None, root=None):
        for node in self.nodes(root):
            try:
                if role is not None and node.getRoleName() != role:
                    continue
            except Exception:
                continue
            text = self.text_of(node)
            if name is not None and text != name:
                continue
            if contains is not None and contains not in text:
                continue
            if not self.showing(node):
                continue
            return node
        return None

    def find_all(self, role=None, name=None, contains=None, root=None):
        """Every showing node that matches, in the tree's order."""
        found = []
        for node in self.nodes(root):
            try:
                if role is not None and node.getRoleName() != role:
                    continue
            except Exception:
                continue
            text = self.text_of(node)
            if (name is not None and text != name) or (contains is not None and contains not in text):
                continue
            if self.showing(node):
                found.append(node)
        return found

    @staticmethod
    def window_around(node):
        """The dialog or window that holds `node` (None when none is found)."""
        while node is not None:
            try:
                if node.getRoleName() in ("dialog", "frame"):
                    return node
                node = node.parent
            except Exception:
                break
        return None

    def sheet(self, heading, timeout=PATIENCE):
        """The open sheet or dialog whose heading starts with `heading`."""
        found = self.window_around(self.find("heading", contains=heading, timeout=timeout))
        if found is None:
            raise LookupError("no sheet around the heading %r" % heading)
        return found

    def extents(self, node):
        box = node.queryComponent().getExtents(self.atspi.DESKTOP_COORDS)
        return box.x, box.y, box.width, box.height

    def enabled(self, node):
        try:
            return node.getState().contains(self.atspi.STATE_ENABLED)
        except Exception:
            return False

    def focused(self, node):
        try:
            return node.getState().contains(self.atspi.STATE_FOCUSED)
        except Exception:
            return False

    def checked(self, node):
        try:
            return node.getState().contains(self.atspi.STATE_CHECKED)
        except Exception:
            return False

    def value_of(self, node):
        """What an ordinary (not password) field shows."""
        try:
            return node.queryText().getText(0, -1)
        except Exception:
            return ""

    def number_of(self, node):
        """What a spin box holds, as a number (None when it tells none)."""
        try:
            return int(node.queryValue().currentValue)
        except Exception:
            pass
        try:
            return int(self.value_of(node))
        except ValueError:
            return None

    def find(self, role=None, name=None, contains=None, root=None, timeout=PATIENCE):
        what = "%s %r" % (role or "node", name if name is not None else contains)
        return wait_until(lambda: self.find_now(role, name, contains, root), timeout, what, 0.1)

    def wait_gone(self, role=None, name=None, contains=None, timeout=PATIENCE):
        wait_until(lambda: self.find_now(role, name, contains) is None, timeout, "%r to go" % (name or contains))

    def texts(self):
        return [self.text_of(node) for node in self.nodes() if self.showing(node)]

    # Acting.
    def press(self, node):
        """A button's own action (every push button of the program answers it)."""
        action = node.queryAction()
        for index in range(action.nActions):
            if action.getName(index) in ("Press", "press", "click"):
                action.doAction(index)
                return
        self.click(node)

    def press_button(self, name, timeout=PATIENCE):
        self.press(self.find("push button", name=name, timeout=timeout))

    def wait_still(self, node, timeout=2, gap=0.05):
        """Until the node's place on the screen is the same in two reads
        `gap` seconds apart."""
        try:
            last = self.extents(node)
            deadline = time.monotonic() + timeout
            while time.monotonic() < deadline:
                time.sleep(gap)
                now = self.extents(node)
                if now == last:
                    return
                last = now
        except Exception:
            return  # gone meanwhile: the click that follows finds out

    def choose(self, name, timeout=PATIENCE):
        """Clicks the menu item `name` once its menu stands still (a menu opens
        with a transition that moves and scales it), and again when a click
        left the menu open or when the item found was no longer there to click
        (its accessible object replaced meanwhile)."""
        deadline = time.monotonic() + timeout
        while True:
            self.find("menu item", name=name, timeout=max(0.5, deadline - time.monotonic()))

            # An item the engine's work turns off for a while (Delete during
            # the uploads after a backup) is waited for, as a person waits.
            def enabled_item():
                found = self.find_now("menu item", name=name)
                return found if found is not None and self.enabled(found) else None
            item = wait_until(enabled_item, 120, "the menu item %r to be enabled" % name, 0.2)
            self.wait_still(item)
            try:
                self.click(item)
            except Exception:
                if time.monotonic() > deadline:
                    raise
                continue
            try:
                self.wait_gone("menu item", name=name, timeout=3)
                return
            except TimeoutError:
                if time.monotonic() > deadline:
                    raise

    def menu(self, menu, item):
        """Chooses `item` of the menu bar's menu `menu` (its accessible name,
        with the "&" of its mnemonic)."""
        self.click(self.find("menu bar", name=menu, timeout=PATIENCE))
        self.choose(item, timeout=PATIENCE)

    def click(self, node):
        x, y, width, height = self.extents(node)
        self.click_at(x + width // 2, y + height // 2)

    def click_at(self, x, y, button=None):
        """A real click at the screen's point (x, y), with the left button
        unless another is named ("b3c" the right one)."""
        gap = time.monotonic() - self.last_click
        if gap < self.CLICK_GAP:
            time.sleep(self.CLICK_GAP - gap)
        self.atspi.Registry.generateMouseEvent(x, y, button or self.atspi.MOUSE_B1C)
        self.last_click = time.monotonic()

    def wheel(self, x, y, down=True):
        """One turn of the mouse wheel at (x, y)."""
        self.atspi.Registry.generateMouseEvent(x, y, "b5c" if down else "b4c")

    def scroll_into_view(self, node, at, bottom, top=0, turns=40, or_to_the_end=False):
        """Turns the wheel at the point `at` (over a scrolling area) until
        `node` lies between the heights `top` and `bottom` of the screen
        (with or_to_the_end: or until the area scrolls no further)."""
        for _ in range(turns):
            _, node_y, _, node_height = self.extents(node)
            if node_y >= top and node_y + node_height <= bottom:
                break
            self.wheel(at[0], at[1], down=node_y + node_height > bottom)
            time.sleep(0.15)
            if or_to_the_end and self.extents(node)[1] == node_y:
                break
        else:
            if not or_to_the_end:
                raise TimeoutError("could not scroll %r into view" % self.text_of(node))
        # The view glides a moment after the last turn.
        self.wait_still(node, timeout=5, gap=0.25)

    def scroll(self, node, clicks=10):
        """Turns the mouse wheel down (up for negative `clicks`) over `node`,
        as a person scrolls a sheet to what lies below its fold."""
        x, y, width, height = self.extents(node)
        for _ in range(abs(clicks)):
            self.wheel(x + min(5, width // 2), y + height // 2, down=clicks > 0)
            time.sleep(0.05)
        time.sleep(0.3)

    def type_into(self, node, text):
        """Focuses a field with a real click and types real key events."""
        self.click(node)
        time.sleep(0.2)
        self.atspi.Registry.generateKeyboardEvent(0, text, self.atspi.KEY_STRING)
        time.sleep(0.1)

    def type_text(self, text):
        """Types into the focused control, as keys."""
        self.atspi.Registry.generateKeyboardEvent(0, text, self.atspi.KEY_STRING)
        time.sleep(0.1)

    def replace_text(self, node, text):
        """Focuses a field with a real click, selects what it holds, types."""
        self.click(node)
        time.sleep(0.2)
        self.shortcut("Control_L", "a")
        time.sleep(0.1)
        self.type_text(text)

    def type_after(self, node, text):
        """Types into the field after `node` in the Tab order: how the
        scenario reaches a password field, which Qt 6.4 gives no name or
        place in the tree."""
        self.click(node)
        time.sleep(0.2)
        self.key(0xff09)  # Tab
        time.sleep(0.2)
        self.shortcut("Control_L", "a")
        time.sleep(0.1)
        self.type_text(text)

    def file_name_field(self, dialog):
        """The name field of the program's own file dialog (Qt's widget
        dialog): its only editable text."""
        return self.find("text", root=dialog, timeout=PATIENCE)

    def dialog_closed(self, dialog, timeout=PATIENCE):
        """Waits until the file dialog `dialog` is gone."""
        def gone():
            try:
                return not self.showing(dialog) or dialog.getRoleName() != "dialog"
            except Exception:
                return True
        wait_until(gone, timeout, "the file dialog to close")

    def choose_in_file_dialog(self, dialog, folder, entry, accept):
        """In the program's own file and folder dialogs (Qt's widget
        dialog): types the path of `entry` in `folder` into the name field
        with real keys and presses Return, which the accepting button (named
        `accept`) takes. Return, not a click: a click beside the completion
        list the field may show would only close that list."""
        self.find("push button", name=accept, root=dialog)
        field = self.file_name_field(dialog)
        path = os.path.join(folder, entry)
        # Keys typed before the field has the keyboard go elsewhere (a
        # busy machine may take seconds to move it): the field is focused
        # first, and typed into again if it still does not hold the path.
        for _ in range(3):
            self.click(field)
            wait_until(lambda: self.focused(field), PATIENCE, "the name field to have the keyboard")
            self.shortcut("Control_L", "a")
            time.sleep(0.1)
            self.type_text(path)
            try:
                wait_until(lambda: self.value_of(field) == path, 15, "the name field to hold the path")
                break
            except TimeoutError:
                log("the name field holds %r, not %r: typed again" % (self.value_of(field), path))
        else:
            raise TimeoutError("the name field holds %r, not %r" % (self.value_of(field), path))
        self.key(0xff0d)  # Return
        self.dialog_closed(dialog)

    def key(self, keysym):
        self.atspi.Registry.generateKeyboardEvent(keysym, None, self.atspi.KEY_SYM)

    # X key codes of the modifiers (the X server's default keyboard map).
    MODIFIER_KEYCODES = {"Control_L": 37, "Shift_L": 50, "Alt_L": 64}

    def shortcut(self, modifier, key):
        """Holds a modifier ("Control_L", "Shift_L", "Alt_L") while typing `key`."""
        keycode = self.MODIFIER_KEYCODES[modifier]
        self.atspi.Registry.generateKeyboardEvent(keycode, None, self.atspi.KEY_PRESS)
        time.sleep(0.05)
        self.atspi.Registry.generateKeyboardEvent(0, key, self.atspi.KEY_STRING)
        time.sleep(0.05)
        self.atspi.Registry.generateKeyboardEvent(keycode, None, self.atspi.KEY_RELEASE)

    def follow_relaunch(self, timeout=60):
        """After "Relaunch Now": this process ends and a new one, not a
        child of the scenario, takes its place in the tree."""
        old = self.process.pid
        status = self.process.wait(timeout=timeout)
        desktop = self.atspi.Registry.getDesktop(0)

        def successor():
            for index in range(desktop.childCount):
                child = desktop.getChildAtIndex(index)
                try:
                    if child is not None and child.name == "Tolm" and child.get_process_id() != old:
                        return child
                except Exception:
                    continue
            return None
        self.application = wait_until(successor, timeout, "the relaunched program in the accessibility tree", 0.2)
        self.process = _Adopted(self.application.get_process_id())
        return status

    def quit(self, timeout=15):
        if self.process.poll() is None:
            self.process.terminate()
        try:
            return self.process.wait(timeout=timeout)
        except (subprocess.TimeoutExpired, TimeoutError):
            self.process.kill()
            return self.process.wait()


class _Adopted:
    """A process the scenario did not start (the relaunched program), with
    the few calls the scenario makes on its own children."""

    def __init__(self, pid):
        self.pid = pid
        self.returncode = None

    def poll(self):
        if self.returncode is None and not os.path.exists("/proc/%d" % self.pid):
            self.returncode = 0
        elif self.returncode is None:
            try:
                with open("/proc/%d/stat" % self.pid) as stat:
                    if stat.read().split(") ", 1)[1].startswith("Z"):
                        self.returncode = 0
            except OSError:
                self.returncode = 0
        return self.returncode

    def terminate(self):
        try:
            os.kill(self.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass

    def kill(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    def wait(self, timeout=None):
        wait_until(lambda: self.poll() is not None, timeout or 3600, "process %d to end" % self.pid, 0.1)
        return self.returncode


def screenshot(path):
    grab = os.environ.get("TOLM_SCREEN_GRAB")
    if not grab:
        return False
    return subprocess.call([grab, path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) == 0


def clipboard():
    """The text the X clipboard holds now (None when it cannot be read)."""
    grab = os.environ.get("TOLM_SCREEN_GRAB")
    if not grab:
        return None
    read = subprocess.run([grab, "--clipboard"], capture_output=True, timeout=30)
    return read.stdout.decode("utf-8", "replace") if read.returncode == 0 else None


class StandIns:
    """Programs the app starts from the desktop (the browser through
    xdg-open, the desktop's settings tool), as small scripts on the app's
    PATH that record how they were started, one line of arguments each."""

    PROGRAMS = ("xdg-open", "gnome-control-center")

    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        for program in self.PROGRAMS:
            path = os.path.join(folder, program)
            with open(path, "w") as script:
                script.write("#!/bin/sh\nprintf '%%s\\n' \"$*\" >> %s\n" % shlex.quote(self.log(program)))
            os.chmod(path, 0o755)

    def log(self, program):
        return os.path.join(self.folder, program + ".calls")

    def calls(self, program):
        try:
            with open(self.log(program)) as calls:
                return calls.read().splitlines()
        except FileNotFoundError:
            return []

    def environment(self):
        """What the app runs with so that it finds them: first on PATH, and a
        desktop whose settings tool is gnome-control-center."""
        return {"PATH": self.folder + os.pathsep + os.environ.get("PATH", ""), "XDG_CURRENT_DESKTOP": "GNOME"}


def screen_colour(x, y):
    """The screen's pixel at (x, y) as red, green and blue from 0 to 1."""
    grab = os.environ["TOLM_SCREEN_GRAB"]
    colour = subprocess.run([grab, "--pixel", str(x), str(y)], capture_output=True, text=True,
                            timeout=30).stdout.strip()
    return tuple(int(colour[i:i + 2], 16) / 255 for i in (1, 3, 5))


def screen_luminance(x, y):
    """The brightness (0 to 1) of the screen's pixel at (x, y)."""
    red, green, blue = screen_colour(x, y)
    return 0.2126 * red + 0.7152 * green + 0.0722 * blue


def log(message):
    print(message, flush=True)
    sys.stdout.flush()
