"""The crawl of the real window: every page, tab, sheet, dialog and menu a
person can reach without destroying data, and every control on them that
opens, navigates, toggles or copies, each activated once.

The crawl is a table of rows, each (where, control, action, what must
change, the way back), and one loop that runs them: it goes to the row's
place, finds the control by role and accessible name, takes the state that
must change, activates the control, waits until that state has changed,
and goes back the row's way (a destructive action is cancelled at its
confirmation, and what it would have destroyed is checked to be still
there). A row fails when its control cannot be found, when activating it
changes nothing the row names, or when the program writes a QML warning
meanwhile; the other rows still run.
"""

import os
import time
import traceback

from desktop import PATIENCE, screenshot, wait_until

ESCAPE = 0xff1b
# How far above the page's foot a control is brought whose press unfolds
# something below it.
ROOM_BELOW = 200


# --- Places ------------------------------------------------------------------

def wheel_point(app, page):
    """Where the wheel scrolls `page`: over its right margin, where no inner
    list or chart takes the wheel."""
    x, y, width, height = app.extents(page)
    return x + width - 12, y + int(height * 0.6)


def current(app, tab):
    """A tab is the one shown (Qt reports a chosen tab button as checked)."""
    return app.selected(tab) or app.checked(tab)


class Place:
    """Somewhere in the program: how to get there, and the node to search in."""

    name = "?"

    def enter(self, crawl):
        raise NotImplementedError

    def root(self, crawl):
        return crawl.main


class Page(Place):
    """A page of the main window, chosen in its sidebar (by the start of the
    row's accessible name)."""

    def __init__(self, row_name, heading=None):
        self.row_name = row_name
        self.heading = heading
        self.name = row_name

    def sidebar_row(self, crawl):
        app = crawl.app
        for node in app.find_all("list item", root=crawl.main):
            text = app.text_of(node)
            if text == self.row_name or text.startswith(self.row_name + ", "):
                return node
        return None

    def enter(self, crawl):
        crawl.close_windows()
        app = crawl.app
        row = wait_until(lambda: self.sidebar_row(crawl), PATIENCE, "the sidebar row %r" % self.row_name)
        if not app.selected(row):
            app.press(row)
            wait_until(lambda: app.selected(self.sidebar_row(crawl) or row), PATIENCE, "%r to be selected" % self.row_name)
        if self.heading:
            app.find(contains=self.heading, root=crawl.main, timeout=PATIENCE)


class Card(Place):
    """The page behind the background-backups card at the sidebar's foot."""

    def __init__(self, contains, shows):
        self.contains, self.shows = contains, shows
        self.name = "the background page"

    def enter(self, crawl):
        crawl.close_windows()
        app = crawl.app
        if app.find_now(contains=self.shows, root=crawl.main) is None:
            app.press(app.find("push button", contains=self.contains, root=crawl.main, timeout=PATIENCE))
            app.find(contains=self.shows, root=crawl.main, timeout=PATIENCE)


class SettingsTab(Place):
    """A tab of the Settings window (opened with Ctrl+, when it is closed)."""

    def __init__(self, tab):
        self.tab = tab
        self.name = "Settings › " + tab

    def enter(self, crawl):
        app = crawl.app
        crawl.close_window("About")
        settings = app.find_now("frame", name="Settings")
        if settings is None:
            crawl.focus_main()
            app.shortcut("Control_L", ",")
            settings = app.find("frame", name="Settings", timeout=PATIENCE)
        tab = app.find("page tab", name=self.tab, root=settings, timeout=PATIENCE)
        if not current(app, tab):
            app.click(tab)
            wait_until(lambda: current(app, tab), PATIENCE, "the tab %r to be chosen" % self.tab)

    def root(self, crawl):
        return crawl.app.find("frame", name="Settings", timeout=PATIENCE)


class AboutWindow(Place):
    name = "About"

    def enter(self, crawl):
        app = crawl.app
        if crawl.find_frame(crawl.about_title) is None:
            crawl.close_window("Settings")
            crawl.focus_main()
            app.menu("&Help", crawl.about_title)
        app.find("frame", name=crawl.about_title, timeout=PATIENCE)

    def root(self, crawl):
        return crawl.app.find("frame", name=crawl.about_title, timeout=PATIENCE)


class Within(Place):
    """Inside a sheet that a control of another place opens (found by a
    text it shows); opened when it is not open, left open for the next row
    of the same sheet, closed by the row's way back or the next place."""

    def __init__(self, place, opener, shows):
        self.place, self.opener, self.shows = place, opener, shows
        self.name = "%s › %s" % (place.name, opener.describe())

    def enter(self, crawl):
        app = crawl.app
        if app.find_now(contains=self.shows) is not None:
            return
        self.place.enter(crawl)
        self.opener.activate(crawl, self.opener.find(crawl, self.place.root(crawl)))
        app.find(contains=self.shows, timeout=PATIENCE)

    def root(self, crawl):
        """The sheet: the dialog around the text it shows (its page scrolls
        under the wheel, not the window's)."""
        return crawl.app.window_around(crawl.app.find(contains=self.shows, timeout=PATIENCE)) or crawl.main


# --- Controls --------------------------------------------------------------------

class Control:
    """A control found by role and accessible name (whole or a part), and how
    it is activated: its Press action, a real click, a menu or keys."""

    def __init__(self, role, name=None, contains=None, how="press", web=False, room_below=False):
        self.role, self.name, self.contains, self.how = role, name, contains, how
        # In a web page: the engine's tree gives places within the page.
        self.web = web
        # What the press unfolds shows below the control: it is brought into
        # the upper half of the page first, as a person scrolls to see it.
        self.room_below = room_below

    def describe(self):
        return "%s %r" % (self.role, self.name if self.name is not None else self.contains)

    def find(self, crawl, root):
        node = crawl.find_scrolling(self.role, self.name, self.contains, root)
        if self.room_below:
            _, y, _, height = crawl.app.extents(root)
            crawl.app.scroll_into_view(node, wheel_point(crawl.app, root), y + height - ROOM_BELOW, y,
                                       or_to_the_end=True)
        return node

    def activate(self, crawl, node):
        app = crawl.app
        if self.how == "press":
            app.press(node)
        elif self.how == "click":
            crawl.click_web(node) if self.web else app.click(node)
        elif self.how == "right-click":
            app.wait_still(node)
            x, y, width, height = app.extents(node)
            app.click_at(x + width // 2, y + height // 2, "b3c")
        else:
            raise ValueError("no way to activate %r" % self.how)


class FromMenu(Control):
    """An item of the menu that another control opens (a "More actions"
    button, a row's context menu)."""

    def __init__(self, opener, item):
        super().__init__("menu item", name=item)
        self.opener = opener

    def describe(self):
        return "%s › %s" % (self.opener.describe(), self.name)

    def find(self, crawl, root):
        return self.opener.find(crawl, root)

    def activate(self, crawl, node):
        self.opener.activate(crawl, node)
        crawl.app.choose(self.name, timeout=PATIENCE)


class MenuItem(Control):
    """An item of a menu of the menu bar."""

    def __init__(self, menu, item):
        super().__init__("menu item", name=item)
        self.menu = menu

    def describe(self):
        return "%s › %s" % (self.menu.strip("&"), self.name)

    def find(self, crawl, root):
        return None

    def activate(self, crawl, node):
        crawl.focus_main()
        crawl.app.menu(self.menu, self.name)


class Keys(Control):
    """A keyboard shortcut, typed into the main window (or into the window
    of the row's place, with in_place)."""

    def __init__(self, modifier, key, label, in_place=False, click=None):
        super().__init__("shortcut", name=label)
        self.modifier, self.key, self.in_place, self.click = modifier, key, in_place, click

    def describe(self):
        return "keys %s" % self.name

    def find(self, crawl, root):
        if self.click is not None:
            return self.click.find(crawl, root)
        return root if self.in_place else None

    def activate(self, crawl, node):
        if self.click is not None:
            crawl.click_web(node) if self.click.web else crawl.app.click(node)  # the keys go to what was clicked
            time.sleep(0.3)
        elif node is not None:
            crawl.focus(node)
        else:
            crawl.focus_main()
        if self.modifier:
            crawl.app.shortcut(self.modifier, self.key)
        else:
            crawl.app.key(self.key)


# --- What must change ----------------------------------------------------------

class Change:
    """What activating a control must change. `before` reads the state
    beforehand; `seen` is true once it has changed."""

    timeout = PATIENCE
    shows_sheet = False

    def before(self, crawl, node):
        return None

    def seen(self, crawl, node, before):
        raise NotImplementedError

    def undone(self, crawl, node, before):
        """True once the change is gone again (after the row's way back)."""
        return not self.seen(crawl, node, before)


class Opens(Change):
    """A sheet, dialog or window with this heading or title appears."""

    shows_sheet = True

    def __init__(self, heading, role=None, timeout=PATIENCE):
        self.heading, self.role, self.timeout = heading, role, timeout

    def describe(self):
        return "opens %r" % self.heading

    def before(self, crawl, node):
        return len(self._found(crawl))

    def _found(self, crawl):
        if self.role == "frame":
            return [frame for frame in crawl.frames() if crawl.app.text_of(frame).startswith(self.heading)]
        return crawl.app.find_all(self.role, contains=self.heading)

    def seen(self, crawl, node, before):
        return len(self._found(crawl)) > before


class Popup(Change):
    """A menu opens with these items."""

    shows_sheet = True

    def __init__(self, *items):
        self.items = items

    def describe(self):
        return "shows the menu %s" % ", ".join(self.items)

    def seen(self, crawl, node, before):
        return all(crawl.app.find_now("menu item", name=item) for item in self.items)


class Selects(Change):
    """The sidebar row of this page becomes the selected one."""

    def __init__(self, row_name, heading=None):
        self.page = Page(row_name, heading)

    def describe(self):
        return "selects %r" % self.page.row_name

    def seen(self, crawl, node, before):
        row = self.page.sidebar_row(crawl)
        if row is None or not crawl.app.selected(row):
            return False
        return self.page.heading is None or crawl.app.find_now(contains=self.page.heading, root=crawl.main)


class Shows(Change):
    """A node with this role and name (or part of it) appears or, with
    gone=True, goes."""

    def __init__(self, role=None, name=None, contains=None, gone=False, timeout=PATIENCE):
        self.role, self.name, self.contains, self.gone, self.timeout = role, name, contains, gone, timeout

    def describe(self):
        return "%s %s %r" % ("hides" if self.gone else "shows", self.role or "a node",
                             self.name if self.name is not None else self.contains)

    def _count(self, crawl):
        return len(crawl.app.find_all(self.role, name=self.name, contains=self.contains))

    def before(self, crawl, node):
        return self._count(crawl)

    def seen(self, crawl, node, before):
        now = self._count(crawl)
        return now < before if self.gone else now > before


class Toggles(Change):
    """The control's own checked state flips."""

    def describe(self):
        return "toggles"

    def before(self, crawl, node):
        return crawl.app.checked(node)

    def seen(self, crawl, node, before):
        return crawl.app.checked(node) != before


class Focuses(Change):
    """The keyboard focus goes to this control."""

    def __init__(self, role, name):
        self.role, self.name = role, name

    def describe(self):
        return "focuses %s %r" % (self.role, self.name)

    def seen(self, crawl, node, before):
        target = crawl.app.find_now(self.role, name=self.name)
        return target is not None and crawl.app.focused(target)


class Records(Change):
    """A stand-in of a desktop service or program (the file manager, the
    browser, the settings tool) is asked for something that holds this
    text."""

    def __init__(self, what, holding):
        self.what, self.holding = what, holding

    def describe(self):
        return "asks the %s for %r" % (self.what, self.holding)

    def before(self, crawl, node):
        return len(crawl.requests(self.what))

    def seen(self, crawl, node, before):
        return any(self.holding in request for request in crawl.requests(self.what)[before:])


class Runs(Change):
    """The index records a new run of this kind (a backup, a check)."""

    timeout = PATIENCE

    def __init__(self, kind="backup"):
        self.kind = kind

    def describe(self):
        return "runs a %s" % self.kind

    def before(self, crawl, node):
        return crawl.stand_ins["runs"](self.kind)

    def seen(self, crawl, node, before):
        return crawl.stand_ins["runs"](self.kind) > before


class SettingsOn(Change):
    """The Settings window opens on this tab."""

    shows_sheet = True

    def __init__(self, tab):
        self.tab = tab

    def describe(self):
        return "opens Settings on %s" % self.tab

    def seen(self, crawl, node, before):
        settings = crawl.find_frame("Settings")
        if settings is None:
            return False
        tab = crawl.app.find_now("page tab", name=self.tab, root=settings)
        return tab is not None and current(crawl.app, tab)


# --- Ways back -------------------------------------------------------------------

def nothing(crawl, row, node):
    pass


def undone(crawl, row, node):
    wait_until(lambda: row.change.undone(crawl, node, row.before), PATIENCE, "%s to close again" % row.control.describe())


def press(name, role="push button"):
    """Presses the button `name` of what opened (the last one of that name
    on the screen: the sheet or dialog on top), then waits for what opened
    to close."""
    def back(crawl, row, node):
        app = crawl.app
        found = wait_until(lambda: app.find_all(role, name=name), PATIENCE, "a %s %r" % (role, name))
        app.press(found[-1])
        undone(crawl, row, node)
    return back


def escape_until_gone(crawl, row, node):
    """Escape in the window that has the focus, until what opened closes."""
    crawl.app.key(ESCAPE)
    undone(crawl, row, node)


def close_window(title):
    def back(crawl, row, node):
        crawl.close_window(title)
    return back


def again(crawl, row, node):
    """Activates the control once more (a toggle back to where it was),
    found afresh by the name it had: a list that changed meanwhile (a new
    run in the history) has made its rows again."""
    name = crawl.app.text_of(node) if node is not None else None
    if name:
        fresh = crawl.app.find_now(row.control.role, name=name, root=row.where.root(crawl))
        node = fresh or node
    row.control.activate(crawl, node)
    wait_until(lambda: row.change.undone(crawl, node, row.before), PATIENCE, "the control to go back")


def settle(crawl, row, node):
    """Until no run of the engine is under way: the next row finds the
    account idle (its menu offers Delete only then)."""
    wait_until(lambda: crawl.stand_ins["running"]() == 0, 120, "the runs started to end", 0.2)
    time.sleep(1.0)  # the uploads that follow a run hold the engine a moment longer


def then(*ways):
    def back(crawl, row, node):
        for way in ways:
            way(crawl, row, node)
    return back


def still_there(role, contains):
    """After a cancelled destructive action: what it would have removed is
    still there."""
    def back(crawl, row, node):
        assert crawl.app.find(role, contains=contains, root=crawl.main, timeout=PATIENCE), \
            "%r is gone after the cancel" % contains
    return back


# --- The table's row and the loop ----------------------------------------------

class Row:
    def __init__(self, where, control, change, back=nothing):
        self.where, self.control, self.change, self.back = where, control, change, back

    def describe(self):
        return "%s › %s" % (self.where.name, self.control.describe())


class Crawl:
    """Runs rows against the real program; collects what passed and failed."""

    def __init__(self, app, main, out, qml_watch, stand_ins=None, about_title=None):
        self.app, self.main, self.out, self.qml_watch = app, main, out, qml_watch
        self.stand_ins = stand_ins or {}
        self.about_title = about_title
        self.passed, self.failed = [], []

    # Helpers the places and changes use.
    def frames(self):
        desktop = self.app.application
        found = []
        for index in range(desktop.childCount):
            try:
                child = desktop.getChildAtIndex(index)
                if child is not None and child.getRoleName() == "frame" and self.app.showing(child):
                    found.append(child)
            except Exception:
                continue
        return found

    def find_frame(self, title):
        return next((frame for frame in self.frames() if self.app.text_of(frame) == title), None)

    def focus(self, window):
        """A click on an empty corner of a window, so that keys go there (with
        no window manager, keys go to the window clicked last)."""
        x, y, width, height = self.app.extents(window)
        self.app.click_at(x + width - 4, y + height - 4)
        time.sleep(0.3)

    def focus_main(self):
        self.focus(self.main)

    def click_web(self, node):
        """A click on a node of a web page, whose place the web engine's
        tree gives within the page: the page fills the foot of the region
        named "Message body" (a find bar may sit above it)."""
        app = self.app
        page = node
        while page is not None and page.getRoleName() != "document web":
            page = page.parent
        assert page is not None, "the node is in no web page"
        _, _, _, page_height = app.extents(page)
        region = app.find(None, name="Message body", root=self.main, timeout=PATIENCE)
        region_x, region_y, _, region_height = app.extents(region)
        view_x, view_y = region_x, region_y + region_height - page_height
        x, y, width, height = app.extents(node)
        app.click_at(view_x + x + width // 2, view_y + y + height // 2)

    def close_window(self, which):
        title = self.about_title if which == "About" else which
        frame = self.find_frame(title)
        if frame is None:
            return
        self.focus(frame)
        self.app.shortcut("Control_L", "w")
        wait_until(lambda: self.find_frame(title) is None, PATIENCE, "the %s window to close" % which)
        # With no window manager the keyboard stays with the window closed:
        # it goes back to the main window, as a window manager gives it.
        self.focus_main()

    def close_windows(self):
        self.close_window("Settings")
        self.close_window("About")

    def find_scrolling(self, role, name, contains, root, turns=30):
        """The control, as a person finds it: on the screen, or once the
        page under it is scrolled down (or back up) to it."""
        app = self.app
        try:
            return app.find(role, name=name, contains=contains, root=root, timeout=3)
        except TimeoutError:
            pass
        at = wheel_point(app, root)
        for down in (True, False):
            for _ in range(turns):
                app.wheel(at[0], at[1], down=down)
                time.sleep(0.12)
                node = app.find_now(role, name=name, contains=contains, root=root)
                if node is not None:
                    app.wait_still(node, timeout=5, gap=0.25)  # the page glides a moment after the last turn
                    return node
        raise TimeoutError("no %s %r on the page, scrolled either way" % (role, name if name is not None else contains))

    def requests(self, what):
        return self.stand_ins[what]()

    def recover(self):
        """After a failed row: close what it may have left open; when a
        window does not close (with no window manager only its own keys
        close it), start the program again."""
        for _ in range(3):
            self.app.key(ESCAPE)
            time.sleep(0.3)
        try:
            self.close_windows()
        except Exception:
            print("crawl: a window stays open; the program starts again", flush=True)
            self.app, self.main = self.stand_ins["restart"]()

    def run(self, rows, prefix):
        for index, row in enumerate(rows):
            name = row.describe()
            self.qml_watch.mark()
            try:
                row.where.enter(self)
                for attempt in range(2):
                    root = row.where.root(self)
                    node = row.control.find(self, root)
                    before = row.before = row.change.before(self, node)
                    try:
                        row.control.activate(self, node)
                        break
                    except NotImplementedError:
                        # The page made its controls again between the look
                        # and the press: the object found is gone.
                        if attempt:
                            raise
                        time.sleep(0.5)
                wait_until(lambda: row.change.seen(self, node, before), row.change.timeout,
                           "%s to %s" % (row.control.describe(), row.change.describe()), 0.1)
                if row.change.shows_sheet:
                    time.sleep(0.4)  # the sheet's opening transition
                    screenshot(os.path.join(self.out, "%s-%02d-%s.png" % (prefix, index, _slug(name))))
                row.back(self, row, node)
                self.qml_watch.assert_none()
            except Exception as error:
                self.failed.append((name, str(error).splitlines()[0] if str(error) else type(error).__name__))
                print("crawl: FAIL %s: %s" % (name, error), flush=True)
                traceback.print_exc()
                screenshot(os.path.join(self.out, "%s-%02d-failed.png" % (prefix, index)))
                self.recover()
            else:
                self.passed.append(name)
                print("crawl: ok   %s: %s" % (name, row.change.describe()), flush=True)


def _slug(text):
    keep = "".join(c if c.isalnum() else "-" for c in text.lower())
    while "--" in keep:
        keep = keep.replace("--", "-")
    return keep.strip("-")[:60]
