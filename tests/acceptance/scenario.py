"""The acceptance scenario: the whole program as a person uses it.

Each step drives the real Tolm through its accessibility tree, checks what
the screen says and what the data holds, and leaves a screenshot under
$TOLM_ACCEPTANCE_OUT. The last line printed is "N passed, M failed".
"""

import calendar
import glob
import hashlib
import json
import os
import pwd
import re
import signal
import sqlite3
import subprocess
import sys
import time
import traceback
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import PATIENCE, App, Session, StandIns, clipboard, log, read_unit, screen_colour, screen_luminance, screenshot, wait_until  # noqa: E402
import peers  # noqa: E402
from qml_warnings import FAILED_STATUS, LogWatch  # noqa: E402
from crawl import Crawl  # noqa: E402
import crawl_table  # noqa: E402

BUNDLE_ID = "com.dunmarrow.tolm"
TITLE = "Tolm Doze Zidivi"
DOMAIN = "@accept.example"
# The server's words for the wrong password, as the wizard shows them.
WRONG_PASSWORD = "The server didn’t accept the email or password"


def messages_of_mbox(data):
    """The messages of an mboxrd file the archive wrote, as the server gave
    them: the From_ line, Tolm's own X-Tolm- lines and the separating blank
    line taken off, ">From " lines unquoted once."""
    bodies = []
    for chunk in re.split(rb"(?m)^From [^\n]*\n", data)[1:]:
        lines = chunk.split(b"\n")
        while lines and lines[0].startswith(b"X-Tolm-"):
            lines.pop(0)
        text = b"\n".join(lines)
        if text.endswith(b"\n"):
            text = text[:-1]
        bodies.append(re.sub(rb"(?m)^>(>*From )", rb"\1", text))
    return bodies


def read_index(store):
    return sqlite3.connect("file:%s?mode=ro" % os.path.join(store, "index.sqlite"), uri=True, timeout=30)


def assert_held_once(store, label, server):
    """The index and the archive hold each message of the server (a set of
    SHA-256 digests) once: nothing lost, nothing twice."""
    db = read_index(store)
    rows = db.execute("SELECT m.sha256, m.mbox_path FROM messages m JOIN accounts a ON a.id = m.account_id "
                      "WHERE a.label = ?", (label,)).fetchall()
    db.close()
    assert {bytes(row[0]) for row in rows} == server and len(rows) == len(server), \
        "the index holds %d messages, the server %d" % (len(rows), len(server))
    records = []
    for path in {row[1] for row in rows}:
        with open(os.path.join(store, path), "rb") as mbox:
            records += re.findall(rb"(?m)^X-Tolm-Sha256: ([0-9a-f]{64})\r?$", mbox.read())
    assert len(records) == len(set(records)) == len(server), \
        "the archive holds %d records for %d messages" % (len(records), len(server))


def seed_archive(label, *options):
    """Makes an archive before the program starts (tolm_acceptance_seed):
    the offline account `label` and whatever the options ask for; returns
    {kind: id} of what was made."""
    seeded = subprocess.run([os.environ["TOLM_ACCEPTANCE_SEED"], label, *options], capture_output=True,
                            env=dict(os.environ, QT_QPA_PLATFORM="offscreen", ASAN_OPTIONS="detect_leaks=0"),
                            timeout=400)
    assert seeded.returncode == 0, seeded.stderr.decode(errors="replace")[-2000:]
    return {kind: int(value) for kind, value in (line.split() for line in seeded.stdout.decode().splitlines())}


def actions_of(node):
    try:
        action = node.queryAction()
        return [action.getName(index) for index in range(action.nActions)]
    except Exception:
        return []


def name_queries():
    """The questions the session's name server was asked, in order."""
    path = os.environ.get("TOLM_ACCEPTANCE_NAME_QUERIES")
    if not path or not os.path.exists(path):
        return []
    with open(path) as log:
        return [json.loads(line) for line in log if line.strip()]


def plug_in_drive(label):
    """A removable drive as the desktop mounts one (udisks2 puts it at
    /media/<user>/<label>): a small file system of its own there, in this
    session's private mount namespace, holding a folder Photos. Its path."""
    # Only in the session's own namespaces (loopback-only makes the network
    # and the mount namespace together), never on the machine's /media.
    assert_loopback_only()
    media = "/media"
    os.makedirs(media, exist_ok=True)
    if not os.path.ismount(media):
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16m,mode=0755", "tolm-media", media], check=True)
    drive = os.path.join(media, pwd.getpwuid(os.getuid()).pw_name, label)
    os.makedirs(os.path.join(drive, "Photos"), exist_ok=True)
    return drive


def assert_loopback_only():
    """The session runs in a network of its own: loopback is its only
    interface and its resolver is the test's name server."""
    with open("/proc/net/dev") as devices:  # this network's own (/sys shows the machine's)
        interfaces = sorted(line.split(":")[0].strip() for line in devices.readlines()[2:])
    assert interfaces == ["lo"], "the session sees the network interfaces %s" % interfaces
    with open("/etc/resolv.conf") as conf:
        servers = [line.split()[1] for line in conf if line.startswith("nameserver")]
    assert servers == ["127.0.0.1"], "the session's resolver asks %s" % servers


def assert_clean_end(status, how):
    """The program ended the orderly way: status 0, or 3 when it saw a QML
    warning during its run (each one is also in its log)."""
    assert status != FAILED_STATUS, "%s ended the program with status %d: it saw a QML warning (see qml-warning: " \
        "in tolm.log)" % (how, status)
    assert status == 0, "%s ended the program with status %s" % (how, status)


class Scenario:
    # TOLM_ACCEPTANCE_PART="road" runs a new user's road (steps 1 to 17),
    # "crawl" the crawl (18 to 20), each in a session of its own and with the
    # first and the last step; without it the whole scenario runs.
    PARTS = ("road", "crawl")

    def __init__(self):
        self.part = os.environ.get("TOLM_ACCEPTANCE_PART") or None
        if self.part is not None and self.part not in self.PARTS:
            raise SystemExit("TOLM_ACCEPTANCE_PART is one of %s, not %r" % (", ".join(self.PARTS), self.part))
        self.out = os.environ.get("TOLM_ACCEPTANCE_OUT") or os.path.join(os.getcwd(), "acceptance")
        os.makedirs(self.out, exist_ok=True)
        # Only this run's pictures: an earlier run's would pass for this one's.
        for old in glob.glob(os.path.join(self.out, "*.png")):
            os.remove(old)
        self.program = os.environ["TOLM_PROGRAM"]
        self.session = Session()
        self.app = None
        self.passed = []
        self.failed = []
        self.app_log = open(os.path.join(self.out, "tolm.log"), "wb")
        # Every QML warning the program writes fails the step it came in.
        self.qml_watch = LogWatch(self.app_log.name)

    def start_app(self, *arguments, environment=None):
        self.app = App(self.program, arguments, environment=environment, log=self.app_log)
        return self.app

    def step(self, number, title, action):
        name = "%02d-%s" % (number, title.lower().replace(" ", "-"))
        # TOLM_ACCEPTANCE_ONLY="0,18,19" runs only those steps (while working
        # on them; the later steps of the crawl need none of the earlier ones).
        only = os.environ.get("TOLM_ACCEPTANCE_ONLY")
        if only and str(number) not in only.split(","):
            return
        started = time.monotonic()
        self.qml_watch.mark()
        try:
            action()
            self.qml_watch.assert_none()
        except Exception as error:  # one step's failure must not hide the others
            self.failed.append(name)
            log("FAIL %s (%.1f s): %s" % (name, time.monotonic() - started, error))
            traceback.print_exc()
        else:
            self.passed.append(name)
            log("PASS %s (%.1f s)" % (name, time.monotonic() - started))
        finally:
            screenshot(os.path.join(self.out, name + ".png"))

    # The steps.
    def first_start(self):
        app = self.start_app()
        frame = app.find("frame", name=TITLE, timeout=PATIENCE)
        assert frame is not None
        # On an empty data directory the program opens its setup.
        app.find(contains="Welcome", timeout=PATIENCE)

    def second_start(self):
        # Another start hands its link to the running program and ends at once.
        second = subprocess.run([self.program, "zarizeruzidive://overview"], env=dict(os.environ, **App.ENVIRONMENT),
                                stdout=self.app_log, stderr=self.app_log, timeout=60)
        assert second.returncode == 0, "the second start ended with status %d" % second.returncode
        assert self.app.process.poll() is None, "the first program ended"
        self.app.find("frame", name=TITLE, timeout=PATIENCE)

    def quit_with_shortcut(self):
        self.app.find("frame", name=TITLE, timeout=PATIENCE)
        self.app.shortcut("Control_L", "q")
        assert_clean_end(self.app.process.wait(timeout=PATIENCE), "Ctrl+Q")

    def existing_archive(self):
        # An account made before the program starts: the main window shows it.
        self.account = seed_archive("Letters")["offline"]
        app = self.start_app()
        app.find("frame", name=TITLE, timeout=PATIENCE)
        app.find("list item", contains="Letters", timeout=60)
        overview = app.find("list item", name="Overview", timeout=PATIENCE)
        assert app.selected(overview), "the overview is not selected at start"

    def link_to_account(self):
        # A second start with the account's link: the first selects the account.
        second = subprocess.run([self.program, "zarizeruzidive://account/%d" % self.account],
                                env=dict(os.environ, **App.ENVIRONMENT), stdout=self.app_log, stderr=self.app_log,
                                timeout=60)
        assert second.returncode == 0, "the second start ended with status %d" % second.returncode
        row = self.app.find("list item", contains="Letters", timeout=PATIENCE)
        wait_until(lambda: self.app.selected(row), PATIENCE, "the account's row to be selected")
        assert not self.app.selected(self.app.find("list item", name="Overview")), "the overview stays selected"

    def import_file_choice(self):
        # Ctrl+Shift+I asks for the files; cancelling the choice changes nothing.
        self.app.shortcut("Control_L", "I")
        dialog = self.app.find(contains="Import an .mbox File", timeout=PATIENCE)
        screenshot(os.path.join(self.out, "06-import-file-dialog.png"))
        self.app.key(0xff1b)  # Escape
        self.app.wait_gone(contains="Import an .mbox File", timeout=PATIENCE)
        row = self.app.find("list item", contains="Letters", timeout=PATIENCE)
        assert self.app.selected(row), "the selection moved"
        assert dialog is not None

    # The whole road of a new user, on an empty data directory.
    def first_backup(self):
        assert peers.imap_available(), "the Dovecot peer's variables are not set (run with the peers)"
        if self.app is not None:
            self.app.quit()
        home = self.session.fresh_home("new-user")
        self.store = os.path.join(os.environ["XDG_DATA_HOME"], "tolm", "data", "store")
        self.user, self.password = peers.new_user(
            [peers.message(i, "Kayak trip %d" % i, "Bring the quokka paddle number %d." % i) for i in range(5)])
        email = self.user + DOMAIN
        disk = os.path.join(home, "disk", "Tolm Backup")
        os.makedirs(disk)
        usb = plug_in_drive("TOLM-KEY")
        self.key_file = os.path.join(usb, "tolm-recovery-key.txt")

        app = self.start_app()
        app.find("label", name="Welcome to Tolm Doze Zidivi", timeout=PATIENCE)
        app.press_button("Get Started")
        app.find("label", name="Add your mail account", timeout=PATIENCE)
        app.type_into(app.find("text", name="Email"), email)
        app.press_button("Continue")
        server = app.find("text", name="Server", timeout=PATIENCE)
        # Provider detection asked the session's own name server, whose SRV
        # record for the test domain (names.json) fills the server and port.
        port = app.find("text", name="Port")
        wait_until(lambda: (app.value_of(server), app.value_of(port)) == ("imap.accept.example", "10993"), 10,
                   "the server and port of the domain's SRV record")
        asked = {(query["type"], query["name"]) for query in name_queries()}
        assert {("MX", "accept.example"), ("SRV", "_imaps._tcp.accept.example")} <= asked, asked
        app.replace_text(server, os.environ["TOLM_TEST_IMAP_HOST"])
        app.replace_text(port, os.environ["TOLM_TEST_IMAP_PORT"])
        user_name = app.find("text", name="User name")
        app.replace_text(user_name, self.user)
        app.type_after(user_name, "not-" + self.password)
        app.press_button("Test Connection")
        problem = app.find("panel", name=WRONG_PASSWORD, timeout=60)
        app.find("push button", name="Try Again")
        assert app.find_now("label", name="Which folders should Tolm back up?") is None
        screenshot(os.path.join(self.out, "07a-wrong-password.png"))
        assert problem is not None

        app.type_after(user_name, self.password)
        app.press_button("Try Again")
        app.find("label", name="Connected to " + email, timeout=60)
        app.find("label", name="Which folders should Tolm back up?")
        folders = {app.text_of(box): app.checked(box)
                   for box in app.find_all("check box", root=app.find("list", name="Folders"))}
        assert folders.get("Inbox") is True and folders.get("Spam") is False, folders
        screenshot(os.path.join(self.out, "07b-folders.png"))
        app.press_button("Continue")

        app.find("label", name="Where should Tolm save your mail?", timeout=PATIENCE)
        app.press_button("A folder or external disk")
        dialog = app.find("dialog", contains="Choose a folder on this computer", timeout=PATIENCE)
        app.choose_in_file_dialog(dialog, os.path.dirname(disk), "Tolm Backup", "Use as Destination")
        sheet = app.sheet("Folder or Disk", timeout=PATIENCE)
        app.find("label", name="Folder " + disk, root=sheet)
        encrypt = app.find("check box", name="Encrypt the backups on this destination", root=sheet)
        if not app.checked(encrypt):
            app.click(encrypt)
        wait_until(lambda: app.checked(encrypt), PATIENCE, "encryption to be on")
        app.press(app.find("push button", name="Test and Add", root=sheet))

        # The recovery key: read off the screen, saved through the dialog,
        # then given back.
        keys = app.sheet("Save Your Recovery Key", timeout=60)
        shown = app.value_of(app.find("label", name="Recovery key", root=keys)).strip()
        assert shown.startswith("AGE-SECRET-KEY-1"), "the sheet shows no recovery key"
        screenshot(os.path.join(self.out, "07c-recovery-key.png"))
        # Copy puts the key on the clipboard; it leaves it again once the
        # sheet moves on to the check.
        app.press(app.find("push button", name="Copy", root=keys))
        app.find("push button", name="Copied", root=keys, timeout=PATIENCE)
        wait_until(lambda: (clipboard() or "").strip() == shown, PATIENCE, "the clipboard to hold the key shown")
        # The save dialog: the drive among its places; entering it keeps the
        # name offered, and Save makes the new file there.
        app.press(app.find("push button", name="Save as File…", root=keys))
        dialog = app.find("dialog", contains="Save it somewhere other than this computer", timeout=PATIENCE)
        name = app.file_name_field(dialog)
        wait_until(lambda: app.value_of(name) == "tolm-recovery-key.txt", PATIENCE, "the name offered")
        places = app.find("list", name="Sidebar", root=dialog, timeout=PATIENCE)
        app.click(app.find("list item", name="TOLM-KEY", root=places, timeout=PATIENCE))
        wait_until(lambda: app.find_now("list item", name="Photos", root=dialog) is not None, 10,
                   "the dialog to show the drive's files")
        assert app.value_of(name) == "tolm-recovery-key.txt", "entering the drive changed the name to %r" % \
            app.value_of(name)
        screenshot(os.path.join(self.out, "07c-recovery-key-save-dialog.png"))
        assert not os.path.exists(self.key_file)
        app.click(app.find("push button", name="Save", root=dialog))
        app.dialog_closed(dialog)
        app.find("label", name="Saved", root=keys, timeout=PATIENCE)
        assert os.stat(self.key_file).st_mode & 0o777 == 0o600, "the key file is not owner-only"
        saved = [line for line in open(self.key_file).read().splitlines() if line.startswith("AGE-SECRET-KEY-1")]
        assert saved == [shown], "the saved file does not hold the key shown"
        app.press(app.find("push button", name="Continue", root=keys))
        wait_until(lambda: shown not in (clipboard() or ""), PATIENCE, "the key to leave the clipboard")
        app.type_into(app.find("text", name="Recovery key", root=keys, timeout=PATIENCE), saved[0])
        app.press(app.find("push button", name="Confirm", root=keys))
        route = app.find("check box", name="Back up %s to Tolm Backup" % email, timeout=60)
        assert app.checked(route), "the new destination is not chosen for the account"
        app.find("image", name="Encrypted (age)")
        app.press_button("Continue")

        app.find("label", name="How often should Tolm back up?", timeout=PATIENCE)
        app.click(app.find("combo box", name="Frequency"))
        app.choose("Every 12 hours", timeout=PATIENCE)
        wait_until(lambda: app.find_now("text", name="Every 12 hours"), PATIENCE, "the frequency to show the choice")
        screenshot(os.path.join(self.out, "07d-schedule.png"))
        app.press_button("Start First Backup")

        # The overview: the account backed up, the destination up to date.
        app.find("list item", name="Overview", timeout=PATIENCE)
        def account_up_to_date():
            for node in app.nodes():
                if app.text_of(node) == email and app.showing(node) \
                        and app.find_now(name="Up to date", root=node) is not None:
                    return True
            return False
        wait_until(account_up_to_date, 120, "the account's row to say Up to date")
        app.find(contains="Last backup", timeout=PATIENCE)
        app.find("label", name="All mail is safe", timeout=60)
        app.find("list item", contains="Tolm Backup, Up to date", timeout=120)

        # Outside the program: the server, the index, the archive and the destination.
        server = peers.fetch_all(self.user, self.password)
        kept = [raw for folder, bodies in server.items() if folder not in ("Junk", "Spam") for raw in bodies]
        assert len(kept) == 5, "the server holds %d messages" % len(kept)
        wanted = {hashlib.sha256(raw).digest(): raw for raw in kept}
        db = read_index(self.store)
        rows = db.execute("SELECT m.sha256, m.size, m.mbox_path, m.mbox_offset, m.mbox_length FROM messages m "
                          "JOIN accounts a ON a.id = m.account_id WHERE a.label = ?", (email,)).fetchall()
        minutes = db.execute("SELECT schedule_minutes FROM accounts WHERE label = ?", (email,)).fetchone()
        db.close()
        assert len(rows) == len(kept), "the index holds %d messages, the server %d" % (len(rows), len(kept))
        assert {bytes(row[0]) for row in rows} == set(wanted), "the index's messages are not the server's"
        assert minutes == (720,), "the schedule stored is %r" % (minutes,)
        mboxes = set()
        for sha, size, path, offset, length in rows:
            with open(os.path.join(self.store, path), "rb") as mbox:
                mbox.seek(offset)
                record = messages_of_mbox(mbox.read(length))
            assert record == [wanted[bytes(sha)]], "the archive's copy of a message differs from the server's"
            assert size == len(wanted[bytes(sha)])
            mboxes.add(path)
        destination = os.path.join(disk, "tolm")
        encrypted = glob.glob(os.path.join(destination, "*", "accounts", "**", "*.mbox.age"), recursive=True)
        plain = glob.glob(os.path.join(destination, "**", "*.mbox"), recursive=True)
        assert not plain, "the destination holds unencrypted mail: %s" % plain
        # tolm/<this computer>/accounts/... beside the store's accounts/...
        copies = {os.path.relpath(path, destination).split(os.sep, 1)[1][:-len(".age")]: path for path in encrypted}
        assert set(copies) == mboxes, "the destination holds %s, the archive %s" % (sorted(copies), sorted(mboxes))
        for path, copy in copies.items():
            opened = subprocess.run(["age", "-d", "-i", self.key_file, copy], capture_output=True, timeout=60)
            assert opened.returncode == 0, opened.stderr.decode(errors="replace")
            assert opened.stdout == open(os.path.join(self.store, path), "rb").read(), \
                "the destination's %s is not the archive's" % path
        self.email = email

    def search_and_preview(self):
        app = self.app
        app.click(app.find("list item", name="Search", timeout=PATIENCE))
        field = app.find("text", name="Search", timeout=PATIENCE)
        app.replace_text(field, "quokka")
        app.find("label", name="5 results", timeout=PATIENCE)
        results = app.find("list", name="Results")

        # A row made a moment ago may not carry its name yet.
        def named_rows():
            rows = [app.text_of(row) for row in app.find_all("list item", root=results)]
            return rows if rows and all(re.search(r"Kayak trip \d", row) for row in rows) else None
        rows = wait_until(named_rows, PATIENCE, "the result rows' names")
        subjects = sorted(re.search(r"Kayak trip \d", row).group(0) for row in rows)
        assert subjects == ["Kayak trip %d" % i for i in range(5)], rows
        app.replace_text(field, "quokka 3")
        app.find("label", name="1 result", timeout=PATIENCE)
        app.click(app.find("list item", contains="Kayak trip 3", root=results, timeout=PATIENCE))
        app.find("heading", name="Kayak trip 3", timeout=PATIENCE)
        app.find("filler", name="From Ruth Quill <ruth@example.org>")
        body = app.find("text", name="Message text", timeout=PATIENCE)
        wait_until(lambda: "Bring the quokka paddle number 3." in app.value_of(body), PATIENCE, "the message's text")
        screenshot(os.path.join(self.out, "08a-preview.png"))

        # Export .eml: the file holds the message as the server gave it.
        exports = os.path.join(os.environ["HOME"], "exports")
        os.makedirs(exports, exist_ok=True)
        target = os.path.join(exports, "trip.eml")
        app.press_button("Export .eml…")
        dialog = wait_until(lambda: next((node for node in app.find_all("dialog")
                                          if app.find_now("label", name="File name:", root=node)), None),
                            20, "the export dialog")
        app.choose_in_file_dialog(dialog, exports, "trip.eml", "Save")
        trip = [raw for raw in peers.fetch_all(self.user, self.password)["INBOX"] if b"Subject: Kayak trip 3\r\n" in raw]
        wait_until(lambda: os.path.exists(target) and os.path.getsize(target) > 0, PATIENCE, "the exported file")
        time.sleep(0.5)
        with open(target, "rb") as exported:
            assert [exported.read()] == trip, "the exported message is not the server's"

    def import_mbox(self):
        app = self.app
        folder = os.path.join(os.environ["HOME"], "old mail")
        os.makedirs(folder, exist_ok=True)
        letters = b"".join(
            b"From old@example.net Tue Mar  4 10:00:00 2014\n"
            b"From: Old Friend <old@example.net>\nTo: me@example.net\n"
            b"Subject: Postcard %d from Reykjavik\nDate: Tue, 4 Mar 2014 10:00:00 +0000\n"
            b"Message-ID: <postcard%d@example.net>\n\nThe puffins say hello, number %d.\n\n" % (i, i, i)
            for i in range(3))
        with open(os.path.join(folder, "old-letters.mbox"), "wb") as mbox:
            mbox.write(letters)
        app.shortcut("Control_L", "I")
        app.find(contains="Apple Mail mailboxes or a Thunderbird profile folder", timeout=PATIENCE)
        app.press_button("Choose Files…")
        dialog = app.find("dialog", contains="Import an .mbox File", timeout=PATIENCE)
        app.choose_in_file_dialog(dialog, folder, "old-letters.mbox", "Import")
        sheet = app.sheet("Import mail from .mbox files", timeout=PATIENCE)
        app.find("label", contains="old-letters.mbox", root=sheet)
        app.replace_text(app.find("text", name="Name", root=sheet), "Old Letters")
        only_here = app.find("check box", name="Keep it only on this computer for now", root=sheet)
        app.click(only_here)
        wait_until(lambda: app.checked(only_here), PATIENCE, "only on this computer to be chosen")
        app.press(app.find("push button", name="Import", root=sheet))
        done = app.sheet("Import finished", timeout=120)
        app.find("label", name="3 imported", root=done)
        app.find("label", name="0 not imported", root=done)
        screenshot(os.path.join(self.out, "09a-import-finished.png"))
        app.press(app.find("push button", name="Done", root=done))
        app.find("list item", contains="Old Letters", timeout=PATIENCE)
        db = read_index(self.store)
        count = db.execute("SELECT count(*) FROM messages m JOIN accounts a ON a.id = m.account_id "
                           "WHERE a.label = 'Old Letters'").fetchone()[0]
        db.close()
        assert count == 3, "the index holds %d imported messages" % count
        app.click(app.find("list item", name="Search", timeout=PATIENCE))
        app.replace_text(app.find("text", name="Search", timeout=PATIENCE), "puffins")
        app.find("label", name="3 results", timeout=PATIENCE)
        rows = [app.text_of(row) for row in app.find_all("list item", root=app.find("list", name="Results"))]
        assert len(rows) == 3 and all("Old Letters" in row and "Postcard" in row for row in rows), rows

    def s3_destination(self):
        app = self.app
        environment = os.environ
        assert environment.get("TOLM_TEST_S3_ENDPOINT"), "the S3 peer's variables are not set (run with the peers)"
        # The program takes only https:// endpoints: the peer is reached
        # through a TLS front with a certificate the session trusts.
        self.s3_front = peers.TlsFront()
        slug = self.user
        main = app.find("frame", name=TITLE, timeout=PATIENCE)
        # The overview first: the settings window (no window manager here)
        # covers the sidebar once it is open.
        app.click(app.find("list item", name="Overview", root=main))
        app.find("label", name="All mail is safe", root=main, timeout=PATIENCE)
        app.shortcut("Control_L", ",")
        settings = app.find("frame", name="Settings", timeout=PATIENCE)
        app.click(app.find("page tab", name="Destinations", root=settings))
        app.press(app.find("push button", name="Add Destination…", root=settings, timeout=PATIENCE))
        app.choose("S3-Compatible Storage…", timeout=PATIENCE)
        sheet = app.sheet("S3-Compatible Storage", timeout=PATIENCE)
        app.click(app.find("combo box", name="Provider", root=sheet))
        app.choose("Other S3-compatible", timeout=PATIENCE)
        endpoint = app.find("text", name="Endpoint", root=sheet, timeout=PATIENCE)
        app.replace_text(endpoint, self.s3_front.endpoint)
        app.replace_text(app.find("text", name="Region", root=sheet), environment["TOLM_TEST_S3_REGION"])
        app.replace_text(app.find("text", name="Bucket", root=sheet), environment["TOLM_TEST_S3_BUCKET"])
        access = app.find("text", name="Access key ID", root=sheet)
        app.replace_text(access, environment["TOLM_TEST_S3_ACCESS_KEY"])
        app.type_after(access, "not-" + environment["TOLM_TEST_S3_SECRET_KEY"])
        app.replace_text(app.find("text", name="Name", root=sheet), "Bucket Copy")
        # The sheet opens below the Settings tabs, which stay in sight: its
        # form scrolls between its heading and its buttons.
        tabs = app.extents(app.find("page tab list", root=settings))
        heading = app.extents(app.find("heading", contains="S3-Compatible Storage", root=sheet))
        assert heading[1] >= tabs[1] + tabs[3], "the sheet at %s covers the tabs at %s" % (heading, tabs)
        form_bottom = app.extents(app.find("push button", name="Test and Add", root=sheet))[1] - 8
        over_form = (heading[0] + 20, (heading[1] + heading[3] + form_bottom) // 2)

        def into_view(node):
            app.scroll_into_view(node, over_form, form_bottom, heading[1] + heading[3])
            return node
        encrypt = into_view(app.find("check box", name="Encrypt the backups on this destination", root=sheet))
        if not app.checked(encrypt):
            app.click(encrypt)
        wait_until(lambda: app.checked(encrypt), PATIENCE, "encryption to be on")
        app.press(app.find("push button", name="Test and Add", root=sheet))
        problem = app.find("panel", name="The access keys weren’t accepted", root=sheet, timeout=60)
        # In sight above the sheet's buttons, not below the fold of its form.
        footer_top = app.extents(app.find("push button", name="Test and Add", root=sheet))[1]
        wait_until(lambda: sum(app.extents(problem)[1::2]) <= footer_top, PATIENCE, "the problem to be scrolled into view")
        screenshot(os.path.join(self.out, "10a-s3-wrong-secret.png"))
        app.type_after(into_view(access), environment["TOLM_TEST_S3_SECRET_KEY"])
        app.press(app.find("push button", name="Test and Add", root=sheet))

        # The new destination asks which accounts back up there.
        accounts = app.sheet("Which accounts back up to Bucket Copy?", timeout=60)
        route = app.find("check box", name=self.email, root=accounts)
        if not app.checked(route):
            app.click(route)
        wait_until(lambda: app.checked(route), PATIENCE, "the account to be routed to the bucket")
        app.press(app.find("push button", name="Done", root=accounts))
        app.find("list item", contains="Bucket Copy\n", root=settings, timeout=PATIENCE)
        app.press(app.find("push button", name="Back Up All", root=main))
        app.find("list item", name="Bucket Copy, Encrypted (age), Up to date", root=main, timeout=120)

        # Every object of the account on the bucket is age-encrypted and
        # opens, with the saved recovery key, to the archive's own file.
        objects = wait_until(lambda: peers.bucket_objects("/accounts/%s-" % slug), PATIENCE, "the account's objects")
        for key, stored in objects.items():
            assert key.endswith(".age"), "an unencrypted object on the bucket: %s" % key
            opened = subprocess.run(["age", "-d", "-i", self.key_file], input=stored, capture_output=True,
                                    timeout=60)
            assert opened.returncode == 0, opened.stderr.decode(errors="replace")
            local = os.path.join(self.store, "accounts", key.split("/accounts/", 1)[1][:-len(".age")])
            assert opened.stdout == open(local, "rb").read(), "the bucket's %s is not the archive's" % key
        db = read_index(self.store)
        archived = {row[0] for row in db.execute(
            "SELECT DISTINCT m.mbox_path FROM messages m JOIN accounts a ON a.id = m.account_id WHERE a.label = ?",
            (self.email,))}
        db.close()
        assert {"accounts/" + key.split("/accounts/", 1)[1][:-len(".age")] for key in objects} == archived, \
            "the bucket holds %s, the archive %s" % (sorted(objects), sorted(archived))
        screenshot(os.path.join(self.out, "10b-s3-settings.png"))
        self.close_settings()

    def close_settings(self, title="Settings"):
        """Closes the Settings window (`title` in the language shown) when it
        is open: with no window manager it would cover the main window's
        left part. Ctrl+W inside it."""
        settings = self.app.find_now("frame", name=title)
        if settings is None:
            return
        self.app.click(self.app.find("page tab list", root=settings))
        time.sleep(0.2)
        self.app.shortcut("Control_L", "w")
        self.app.wait_gone("frame", name=title, timeout=PATIENCE)

    def add_imap_account(self, email, user, password, destination):
        """Adds an account through Add Account…, backed up to `destination`,
        and waits for its first backup."""
        app = self.app
        main = app.find("frame", name=TITLE, timeout=PATIENCE)
        app.click(app.find("list item", name="Overview", root=main))
        app.press(app.find("push button", name="Add Account…", root=main, timeout=PATIENCE))
        app.type_into(app.find("text", name="Email", timeout=PATIENCE), email)
        app.press_button("Continue")
        server = app.find("text", name="Server", timeout=PATIENCE)
        app.replace_text(server, os.environ["TOLM_TEST_IMAP_HOST"])
        app.replace_text(app.find("text", name="Port"), os.environ["TOLM_TEST_IMAP_PORT"])
        user_name = app.find("text", name="User name")
        app.replace_text(user_name, user)
        app.type_after(user_name, password)
        app.press_button("Test Connection")
        app.find("label", name="Connected to " + email, timeout=60)
        app.press_button("Continue")
        app.find("label", name="Where should Tolm save your mail?", timeout=PATIENCE)
        # The account being added stays out of the sidebar until the wizard ends.
        listed = [app.text_of(node) for node in app.find_all("list item", contains=email, root=main)]
        assert not listed, "the account being added is in the sidebar: %s" % listed
        route = app.find("check box", name="Back up %s to %s" % (email, destination))
        # Once the step has laid itself out, every box and lock is on its own line.
        try:
            wait_until(lambda: not self.entries_over_notes(app, email), PATIENCE, "the destinations' lines to settle")
        except Exception:
            raise AssertionError("over the versioning note: %s" % self.entries_over_notes(app, email))
        screenshot(os.path.join(self.out, "11-where-to-save.png"))
        if not app.checked(route):
            app.click(route)
        wait_until(lambda: app.checked(route), PATIENCE, "the account to be routed to %s" % destination)
        app.press_button("Continue")
        app.find("label", name="How often should Tolm back up?", timeout=PATIENCE)
        app.press_button("Start First Backup")
        app.find("list item", name="%s, Up to date" % email, root=main, timeout=120)

    @staticmethod
    def entries_over_notes(app, email):
        """The where-to-save step's boxes and locks that are not drawn on
        their destination's own line: too small, or over the versioning note
        beneath it."""
        def meet(a, b):
            return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]
        notes = [app.extents(node) for node in app.find_all("label", contains="Versioning is off")]
        assert notes, "no versioning note under the bucket"
        marks = [(app.text_of(node), app.extents(node))
                 for node in app.find_all("check box", contains="Back up %s to " % email)]
        marks += [("lock", app.extents(node)) for node in app.find_all(name="Encrypted (age)")]
        assert len(marks) >= 4, marks
        return [("%s at %s" % (what, box)) for what, box in marks
                if box[2] < 12 or box[3] < 12 or any(meet(box, note) for note in notes)]

    def archived_messages(self, label):
        """{sha256: the archive's copy} of an account's messages, read from
        the index and the archive's mbox files."""
        db = read_index(self.store)
        rows = db.execute("SELECT m.sha256, m.mbox_path, m.mbox_offset, m.mbox_length FROM messages m "
                          "JOIN accounts a ON a.id = m.account_id WHERE a.label = ?", (label,)).fetchall()
        db.close()
        copies = {}
        for sha, path, offset, length in rows:
            with open(os.path.join(self.store, path), "rb") as mbox:
                mbox.seek(offset)
                record = messages_of_mbox(mbox.read(length))
            assert len(record) == 1, "an index row of %s covers %d archived messages" % (label, len(record))
            copies[bytes(sha)] = record[0]
        return copies

    def restore_into_second_user(self):
        # An account restores into itself; only an offline (imported)
        # account goes into another one, and that one must be an account
        # Tolm knows. So the second user is added first, then Old Letters'
        # folder is restored into it.
        app = self.app
        main = app.find("frame", name=TITLE, timeout=PATIENCE)
        self.close_settings()
        self.user2, self.password2 = peers.new_user([])
        email2 = self.user2 + DOMAIN
        self.add_imap_account(email2, self.user2, self.password2, "Tolm Backup")
        before = peers.fetch_all(self.user2, self.password2)
        assert not any(before.values()), "the second user's mailbox is not empty: %s" % before

        app.click(app.find("list item", name="Old Letters, Offline", root=main, timeout=PATIENCE))
        app.press(app.find("push button", name="Restore…", root=main, timeout=PATIENCE))
        sheet = app.sheet("Restore “Old Letters” into another account", timeout=PATIENCE)
        folders = app.find("combo box", name="Folders", root=sheet)
        app.click(folders)
        app.choose("old-letters", timeout=PATIENCE)
        app.find("text", name="old-letters", root=folders, timeout=PATIENCE)
        into = app.find("combo box", name="Into account", root=sheet)
        app.click(into)
        app.choose("%s (%s)" % (email2, self.user2), timeout=PATIENCE)
        app.find("text", name="%s (%s)" % (email2, self.user2), root=into, timeout=PATIENCE)
        folder = app.value_of(app.find("text", name="Name of the new folder on the server", root=sheet))
        assert folder.startswith("Restored Tolm "), "the new folder proposed is %r" % folder
        app.press(app.find("push button", name="Check", root=sheet))
        app.find("label", name="3 will be added", root=sheet, timeout=60)
        app.find("label", name="0 already in the folder", root=sheet)
        app.find("label", name="old-letters, 3 to add", root=sheet)
        screenshot(os.path.join(self.out, "11a-restore-checked.png"))
        app.press(app.find("push button", name="Restore 3 Messages", root=sheet))
        report = app.sheet("Restore finished", timeout=120)
        heading = app.text_of(app.find("heading", contains="Restore finished", root=report))
        assert "“%s”" % folder in heading and email2 in heading, heading
        counts = {}
        for phrase in ("added", "already there", "couldn’t be added"):
            node = app.find("label", contains=" " + phrase, root=report)
            counts[phrase] = int(app.text_of(node).split(" ", 1)[0])
        app.find("label", name="old-letters, 3 added", root=report)
        screenshot(os.path.join(self.out, "11b-restore-report.png"))

        # Outside the program: the second user's server holds exactly the
        # archive's messages, in the new folder with the source folder
        # beneath it (folders kept). IMAP hands every line out ending in
        # CRLF; the archive keeps the imported file's LF: nothing else differs.
        server = peers.fetch_all(self.user2, self.password2)
        holding = {name: bodies for name, bodies in server.items() if bodies}
        assert set(holding) == {folder + "/old-letters"}, "the server holds mail in %s" % sorted(holding)
        restored = holding[folder + "/old-letters"]
        archived = self.archived_messages("Old Letters")
        as_served = sorted(re.sub(rb"\r?\n", b"\r\n", raw) for raw in archived.values())
        assert sorted(restored) == as_served, "the restored messages are not the archive's"
        assert counts == {"added": len(restored), "already there": 0, "couldn’t be added": 0}, \
            "the report says %s, the server holds %d" % (counts, len(restored))
        app.press(app.find("push button", name="Done", root=report))
        app.wait_gone("heading", contains="Restore finished", timeout=PATIENCE)
        self.email2 = email2

    def deletions(self):
        app = self.app
        main = app.find("frame", name=TITLE, timeout=PATIENCE)
        self.close_settings()
        db = read_index(self.store)
        old_slug = db.execute("SELECT slug FROM accounts WHERE label = 'Old Letters'").fetchone()[0]
        slug = db.execute("SELECT slug FROM accounts WHERE label = ?", (self.email,)).fetchone()[0]
        local = json.loads(db.execute("SELECT config_json FROM sinks WHERE label = 'Tolm Backup'").fetchone()[0])
        db.close()
        old_folder = os.path.join(self.store, "accounts", old_slug)
        assert os.path.isdir(old_folder), "Old Letters has no archive folder %s" % old_folder
        old_objects = peers.bucket_objects("/accounts/%s/" % old_slug)

        # The offline account's saved backup, with its copies on the destinations.
        app.click(app.find("list item", name="Overview", root=main))
        app.press(app.find("push button", name="More actions for Old Letters", root=main, timeout=PATIENCE))
        app.choose("Delete Saved Mail…", timeout=PATIENCE)
        sheet = app.sheet("Delete the saved backup of Old Letters?", timeout=PATIENCE)
        also = app.find_now("check box", contains="Also on ", root=sheet)
        assert (also is not None) == bool(old_objects), "the sheet offers %r, the bucket holds %s" % (
            also and app.text_of(also), sorted(old_objects))
        if also is not None and not app.checked(also):
            app.click(also)
            wait_until(lambda: app.checked(also), PATIENCE, "the destinations to be included")
        app.type_into(app.find("text", name="Type Old Letters to confirm", root=sheet), "Old Letters")
        app.press(app.find("push button", name="Delete Saved Backup…", root=sheet))
        alert = app.find("alert", name="Delete the saved backup of “Old Letters”?", root=sheet, timeout=PATIENCE)
        app.press(app.find("push button", name="Delete", root=alert))
        heading = app.text_of(app.find("heading", contains="Saved backup deleted", timeout=120))
        assert "3 messages" in heading, heading
        if old_objects:
            line = app.text_of(app.find("label", contains="Bucket Copy: ", root=sheet))
            assert re.match(r"Bucket Copy: %d mail files? deleted$" % len(old_objects), line), line
        screenshot(os.path.join(self.out, "14a-offline-deleted.png"))
        app.press(app.find("push button", name="Done", root=sheet))
        app.wait_gone("list item", contains="Old Letters", timeout=PATIENCE)
        db = read_index(self.store)
        left = db.execute("SELECT count(*) FROM accounts WHERE label = 'Old Letters'").fetchone()[0]
        db.close()
        assert left == 0, "the index still lists Old Letters"
        assert not os.path.exists(old_folder), "the archive folder of Old Letters is still there"
        assert not peers.bucket_objects("/accounts/%s/" % old_slug), "the bucket still holds Old Letters"

        # The IMAP account's copy on the local destination: unchecked there
        # in its edit sheet, then its files there deleted.
        account_files = os.path.join(local["path"], local.get("prefix", ""), "accounts", slug)

        def files_under(folder):
            found = {}
            for path in glob.glob(os.path.join(folder, "**", "*"), recursive=True):
                if os.path.isfile(path):
                    with open(path, "rb") as stored:
                        found[os.path.relpath(path, folder)] = hashlib.sha256(stored.read()).hexdigest()
            return found
        on_disk = files_under(account_files)
        assert on_disk, "the local destination holds nothing of the account"
        in_bucket = peers.bucket_objects("/accounts/%s/" % slug)
        assert in_bucket, "the bucket holds nothing of the account"
        archive = files_under(os.path.join(self.store, "accounts", slug))

        def edit_sheet():
            app.press(app.find("push button", name="More actions for " + self.email, root=main, timeout=PATIENCE))
            app.choose("Edit…", timeout=PATIENCE)
            edit = app.sheet("Edit " + self.email, timeout=PATIENCE)
            # The destinations lie below the sheet's fold.
            app.scroll(app.find("label", name="Folders to Back Up", root=edit), 15)
            return edit
        edit = edit_sheet()
        route = app.find("check box", name="Back up to Tolm Backup", root=edit, timeout=PATIENCE)
        app.click(route)
        wait_until(lambda: not app.checked(route), PATIENCE, "Tolm Backup to be unchecked")
        app.find("label", name="Its files there stay. After saving, you can delete them.", root=edit)
        app.press(app.find("push button", name="Save", root=edit))
        app.wait_gone("heading", contains="Edit " + self.email, timeout=PATIENCE)

        # Opened again at once, the sheet shows the saved choice and offers
        # the deletion of the files left there.
        edit = edit_sheet()
        delete = app.find("push button", name="Delete this account’s files there…", root=edit, timeout=PATIENCE)
        app.press(delete)
        sheet = app.sheet("Delete the files of %s on Tolm Backup?" % self.email, timeout=PATIENCE)
        app.type_into(app.find("text", name="Type %s to confirm" % self.email, root=sheet), self.email)
        app.press(app.find("push button", name="Delete Files", root=sheet))
        outcome = app.text_of(app.find("heading", contains="Files deleted", root=sheet, timeout=120))
        assert re.search(r"Tolm Backup: %d mail files? deleted$" % len(on_disk), outcome), outcome
        screenshot(os.path.join(self.out, "14b-destination-copy-deleted.png"))
        app.press(app.find("push button", name="Done", root=sheet))
        app.wait_gone("heading", contains="Files deleted", timeout=PATIENCE)
        app.press(app.find("push button", name="Cancel", root=edit))
        app.wait_gone("heading", contains="Edit " + self.email, timeout=PATIENCE)

        # Outside the program: gone from the local destination, still on the
        # bucket, and the archive on this computer untouched.
        assert not files_under(account_files), "the local destination still holds %s" % sorted(files_under(account_files))
        with open(os.path.join(local["path"], local.get("prefix", ""), "manifest.json")) as manifest:
            assert "accounts/%s/" % slug not in manifest.read(), "the local manifest still lists the account's files"
        assert peers.bucket_objects("/accounts/%s/" % slug) == in_bucket, "the bucket's copy changed"
        assert files_under(os.path.join(self.store, "accounts", slug)) == archive, "the local archive changed"
        app.find("list item", name="%s, Up to date" % self.email, root=main, timeout=PATIENCE)

    def export_logs(self, settings):
        """Settings › Advanced › Export Logs…: the file holds the logs and no
        secret of this session."""
        app = self.app
        self.session.start_file_manager()
        folder = os.path.join(os.environ["HOME"], "logs")
        os.makedirs(folder, exist_ok=True)
        target = os.path.join(folder, "tolm-logs.txt")
        app.click(app.find("page tab", name="Advanced", root=settings))
        app.press(app.find("push button", name="Export Logs…", root=settings, timeout=PATIENCE))
        # The chooser's title also says what the logs hold.
        dialog = app.find("dialog", name="Export Logs — Tolm’s logs hold ids, counts and error codes only: "
                          "no subjects, addresses or message content.", timeout=PATIENCE)
        screenshot(os.path.join(self.out, "15-export-logs-dialog.png"))
        app.choose_in_file_dialog(dialog, folder, os.path.basename(target), "Save")
        uri = "file://" + urllib.parse.quote(target)
        wait_until(lambda: uri in self.session.shown_in_file_manager(), PATIENCE, "the logs to be shown in the file manager")
        with open(target, "rb") as exported:
            logs = exported.read()
        lines = logs.decode("utf-8").splitlines()
        assert lines and lines[0].startswith("Tolm Doze Zidivi logs, exported "), lines[:1]
        entries = [line for line in lines if re.match(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (INFO|WARN|ERROR|DEBUG)", line)]
        assert len(entries) >= 10, "the export holds %d log lines" % len(entries)
        assert any("account added" in line for line in entries), "the export does not hold the app's log"
        with open(self.key_file) as keys:
            recovery = [line.strip() for line in keys if line.startswith("AGE-SECRET-KEY-")]
        secrets = {"the Dovecot password": self.password, "the S3 secret key": os.environ["TOLM_TEST_S3_SECRET_KEY"],
                   "the recovery key": recovery[0]}
        if getattr(self, "password2", None):
            secrets["the second user's password"] = self.password2
        for what, secret in secrets.items():
            assert secret.encode() not in logs and secret.lower().encode() not in logs.lower(), \
                "the exported logs hold %s" % what
        screenshot(os.path.join(self.out, "15a-logs-exported.png"))

    # Background backups: the agent, started as the user's service manager
    # would, backs up new mail on its own tick while the program is closed.
    def agent_backs_up(self):
        app = self.app
        unit = BUNDLE_ID + ".agent.service"
        agent_log = open(os.path.join(self.out, "agent.log"), "wb")
        main = app.find("frame", name=TITLE, timeout=PATIENCE)
        if app.find_now("frame", name="Settings") is not None:
            # Without a window manager the settings window has no close
            # button and covers part of the main window: a fresh start.
            app.quit()
            app = self.start_app()
            main = app.find("frame", name=TITLE, timeout=PATIENCE)
        app.click(app.find("list item", name="Overview", root=main))
        app.find("label", name="All mail is safe", root=main, timeout=PATIENCE)

        # The switch on the background page: the program writes its unit and
        # asks systemd to enable and start it.
        app.press(app.find("push button", contains="Background backups off", root=main, timeout=PATIENCE))
        switch = app.find("check box", name="Back up in the background", root=main, timeout=PATIENCE)
        assert not app.checked(switch), "background backups are already on"
        app.press(switch)
        wait_until(lambda: self.session.systemd_calls_for("StartUnit", unit), PATIENCE, "systemd to be asked to start the unit")
        enabled = self.session.systemd_calls_for("EnableUnitFiles", unit)
        assert enabled, "the unit was started but never enabled"
        assert self.session.systemd_calls("Reload"), "systemd was not told to read the new unit"
        registered = read_unit(self.session.unit_file(unit))
        exec_start = registered["Service"]["ExecStart"]
        assert [os.path.realpath(line) for line in exec_start] == [os.path.realpath(os.environ["TOLM_AGENT_PROGRAM"])], \
            "the unit starts %s" % exec_start
        assert registered["Install"]["WantedBy"] == ["default.target"], registered
        agent = self.session.start_service(unit, log=agent_log)
        finished = False
        try:
            self._agent_backs_up(app, main, agent, unit, agent_log)
            finished = True
        finally:
            # Whatever happened: no agent beyond this step, and a program on
            # its main window for the next ones.
            if agent.poll() is None:
                self.session.stop_service(agent)
            if not finished:
                screenshot(os.path.join(self.out, "13-the-agent-failed.png"))
                self.app.quit()
            if self.app.process.poll() is not None:
                self.app = self.start_app()
                self.app.find("frame", name=TITLE, timeout=PATIENCE)
            agent_log.close()

    def _agent_backs_up(self, app, main, agent, unit, agent_log):
        app.find("check box", name="Back up in the background", root=main, timeout=PATIENCE)
        app.find(name="Background agent running.", root=main, timeout=PATIENCE)
        app.find("push button", contains="Background backups on", root=main, timeout=PATIENCE)
        screenshot(os.path.join(self.out, "13a-background-on.png"))

        # The account's schedule: daily, at the first whole minute at least
        # 30 s from now, so that the new mail is on the server before the
        # account is due (the program runs no scheduled backup itself).
        app.click(app.find("list item", name="Overview", root=main))
        app.press(app.find("push button", name="More actions for %s" % self.email, root=main, timeout=PATIENCE))
        app.choose("Edit…", timeout=PATIENCE)
        sheet = app.sheet("Edit %s" % self.email, timeout=PATIENCE)
        frequency = app.find("combo box", name="Frequency", root=sheet)
        # The schedule lies below the folders: the wheel brings it up above
        # the sheet's buttons.
        footer_top = app.extents(app.find("push button", name="Save", root=sheet))[1]
        heading_x, heading_y, _, heading_height = app.extents(app.find("heading", contains="Edit %s" % self.email,
                                                                       root=sheet))
        heading_bottom = heading_y + heading_height
        # The wheel in the sheet's margin, not over its list of folders.
        margin = (heading_x - 12, (heading_bottom + footer_top) // 2)
        app.scroll_into_view(frequency, margin, footer_top, heading_bottom)
        app.click(frequency)
        app.choose("Daily", timeout=PATIENCE)
        wait_until(lambda: app.find_now("text", name="Daily", root=sheet) or app.text_of(frequency) == "Daily", 5,
                   "the frequency to show Daily")
        hours = app.find("spin button", name="Hour", root=sheet, timeout=PATIENCE)
        minutes = app.find("spin button", name="Minute", root=sheet)
        app.scroll_into_view(minutes, margin, footer_top - 24, heading_bottom)
        due = time.localtime(time.time() + 30 + 59)
        due_at = time.mktime(due[:5] + (0,) + due[6:])  # the whole minute
        for box, value in ((hours, due.tm_hour), (minutes, due.tm_min)):
            app.replace_text(box, "%02d" % value)
            app.key(0xff09)  # Tab: the box takes the typed value
            try:
                wait_until(lambda: app.number_of(box) == value, PATIENCE, "the box to take the value")
            except TimeoutError:
                screenshot(os.path.join(self.out, "13-time-typed.png"))
                raise AssertionError("the %s box shows %r, not the %02d typed" % (app.text_of(box), app.number_of(box),
                                                                                value))
        screenshot(os.path.join(self.out, "13b-daily-schedule.png"))
        app.press(app.find("push button", name="Save", root=sheet))
        app.wait_gone("heading", contains="Edit %s" % self.email, timeout=PATIENCE)

        def stored_schedule():
            db = read_index(self.store)
            try:
                return db.execute("SELECT schedule_kind, schedule_time FROM accounts WHERE label = ?",
                                  (self.email,)).fetchone()
            finally:
                db.close()
        wait_until(lambda: stored_schedule() == ("daily", due.tm_hour * 60 + due.tm_min), PATIENCE, "the daily schedule stored")
        # No language is set in the session: the card reads in American
        # English, with its clock's narrow space before AM or PM.
        app.find("push button", contains="Next: today at %d:%02d\u202f%s" % (
            due.tm_hour % 12 or 12, due.tm_min, "AM" if due.tm_hour < 12 else "PM"), root=main, timeout=PATIENCE)

        # Quit: the agent stays.
        app.click(app.find("list item", name="Overview", root=main))
        app.shortcut("Control_L", "q")
        assert_clean_end(app.process.wait(timeout=PATIENCE), "Ctrl+Q")
        assert agent.poll() is None, "the agent ended with the program (status %s)" % agent.returncode

        # New mail arrives while no program runs.
        def archived():
            db = read_index(self.store)
            try:
                return db.execute("SELECT count(*) FROM messages m JOIN accounts a ON a.id = m.account_id "
                                  "WHERE a.label = ?", (self.email,)).fetchone()[0]
            finally:
                db.close()
        before = archived()
        peers.deliver_many(self.user, 3, "agent")
        server = {hashlib.sha256(raw).digest() for folder, bodies in peers.fetch_all(self.user, self.password).items()
                  if folder not in ("Junk", "Spam") for raw in bodies}
        assert len(server) == before + 3, "the server holds %d messages, the index %d" % (len(server), before)
        assert time.time() < due_at, "the mail arrived after the account became due"

        # The agent's tick (once a minute) finds the account due after the
        # chosen minute and backs it up.
        wait_until(lambda: archived() == len(server), due_at - time.time() + 180, "the agent to save the new mail", 0.5)
        assert agent.poll() is None, "the agent ended (status %s)" % agent.returncode
        db = read_index(self.store)
        run = db.execute("SELECT r.started_at, r.status, r.new_messages FROM runs r JOIN accounts a "
                         "ON a.id = r.account_id WHERE a.label = ? AND r.kind = 'backup' ORDER BY r.id DESC LIMIT 1",
                         (self.email,)).fetchone()
        db.close()
        started = calendar.timegm(time.strptime(run[0], "%Y-%m-%dT%H:%M:%SZ"))
        assert started >= due_at, "the last run started at %s, before the account was due" % run[0]
        log("the agent's run started %s (%d s after it was due)" % (run[0], started - due_at))

        # Reopen: the program talks to the agent and shows the new run.
        agent_log.flush()
        heard = os.path.getsize(agent_log.name)
        app = self.start_app()
        main = app.find("frame", name=TITLE, timeout=PATIENCE)
        app.find("label", name="All mail is safe", root=main, timeout=PATIENCE)
        def account_row():
            for node in app.nodes(main):
                if app.text_of(node) == self.email and app.showing(node) \
                        and app.find_now(name="Up to date", root=node) is not None:
                    return node
            return None
        row = wait_until(account_row, PATIENCE, "the account's row to say Up to date")
        # "Last backup just now · 1,208 messages · 2.6 MB": the count as the server has it.
        counted = re.compile(r"\bLast backup .*\b%d messages\b" % len(server))
        meta = wait_until(lambda: next((node for node in app.find_all("label", contains=" messages", root=row)
                                        if counted.search(re.sub(r"(?<=\d)[,.\u202f\u00a0](?=\d{3})", "",
                                                                 app.text_of(node)))), None),
                          30, "the row to count %d messages" % len(server))
        log("the overview says: %s" % app.text_of(meta))
        app.find("push button", contains="Background backups on", root=main, timeout=PATIENCE)
        wait_until(lambda: b"command ping" in open(agent_log.name, "rb").read()[heard:], 20,
                   "the program to ask the agent")
        screenshot(os.path.join(self.out, "13c-reopened.png"))
        app.press(app.find("push button", contains="Background backups on", root=main))
        app.find(name="Background agent running.", root=main, timeout=PATIENCE)
        screenshot(os.path.join(self.out, "13d-agent-running.png"))

        # The index and the archive hold each message of the server once.
        assert_held_once(self.store, self.email, server)

        # Background off again, as the later steps expect: systemd is asked
        # to stop and disable the unit, and stops the agent.
        switch = app.find("check box", name="Back up in the background", root=main, timeout=PATIENCE)
        app.press(switch)
        wait_until(lambda: self.session.systemd_calls_for("DisableUnitFiles", unit), PATIENCE, "the unit to be disabled")
        assert self.session.systemd_calls_for("StopUnit", unit), "systemd was not asked to stop the agent"
        status = self.session.stop_service(agent)
        assert status == -signal.SIGTERM, "the agent ended with status %d, not by SIGTERM" % status
        app.find("push button", contains="Background backups off", root=main, timeout=PATIENCE)
        wait_until(lambda: not app.checked(switch), PATIENCE, "the switch to show off")
        app.click(app.find("list item", name="Overview", root=main))
        app.find("label", name="All mail is safe", root=main, timeout=PATIENCE)

    def killed_mid_backup(self):
        # Leaves the restarted program on the account's page, scrolled down
        # to its history.
        app = self.app
        main = app.find("frame", name=TITLE, timeout=PATIENCE)
        peers.deliver_many(self.user, 1200, "k9")
        total = sum(len(bodies) for folder, bodies in peers.fetch_all(self.user, self.password).items()
                    if folder not in ("Junk", "Spam"))

        def archived():
            db = read_index(self.store)
            try:
                return db.execute("SELECT count(*) FROM messages m JOIN accounts a ON a.id = m.account_id "
                                  "WHERE a.label = ?", (self.email,)).fetchone()[0]
            except sqlite3.OperationalError:
                return 0
            finally:
                db.close()

        def backup_runs():
            db = read_index(self.store)
            try:
                return db.execute("SELECT r.id, r.status FROM runs r JOIN accounts a ON a.id = r.account_id "
                                  "WHERE a.label = ? AND r.kind = 'backup' ORDER BY r.id", (self.email,)).fetchall()
            finally:
                db.close()
        before = archived()
        # The account's page (its sidebar row answers the press action, so
        # a window left over it does not matter) and its Back Up Now.
        app.press(app.find("list item", contains=self.email + ", ", root=main, timeout=PATIENCE))
        back_up = app.find("push button", name="Back Up Now", root=main, timeout=PATIENCE)
        # The uploads of the steps before may still be running: the button
        # waits for them, and a press that came as they ended is repeated.
        wait_until(lambda: app.enabled(back_up), 120, "Back Up Now to be enabled")
        runs_before = len(backup_runs())
        for attempt in range(3):
            app.press(back_up)
            try:
                wait_until(lambda: len(backup_runs()) > runs_before or archived() > before, 20,
                           "the backup to start")
                break
            except TimeoutError:
                log("Back Up Now started nothing (press %d)" % (attempt + 1))
            # A backup that starts late puts Stop in the button's place, and
            # the page may have been made again meanwhile: the next press is
            # on the button the page shows now, if it still shows one.
            try:
                back_up = app.find("push button", name="Back Up Now", root=main, timeout=PATIENCE)
            except TimeoutError:
                break
        wait_until(lambda: archived() > before, 120, "the backup to save new messages", 0.02)
        app.process.kill()
        # Only the kernel holds a killed process back (over 30 s once, on a
        # machine with busy disks and memory): a few patiences bound a failure.
        app.process.wait(timeout=3 * PATIENCE)
        middle = archived()
        assert middle < total, "the backup ended (%d of %d) before it could be interrupted" % (middle, total)
        killed = backup_runs()[-1]
        assert killed[1] == "running", "the killed backup's run reads %r" % (killed,)
        log("killed with %d of %d messages saved" % (middle, total))

        started = time.monotonic()
        app = self.start_app()
        main = app.find("frame", name=TITLE, timeout=PATIENCE)
        app.find("list item", contains=self.email, timeout=PATIENCE)
        screenshot(os.path.join(self.out, "12a-after-kill.png"))
        # The killed run is closed as failed at the start (no program runs
        # it any more), and the backup starts again by itself and saves the
        # rest: the index grows with no button pressed.
        wait_until(lambda: dict(backup_runs()).get(killed[0]) == "failed", PATIENCE, "the killed run to be closed")
        # Until the backup starts again (2 s after the start) the account
        # says its last backup failed; the resumed run itself is over in
        # about a second here, quicker than the screen's once-a-second look
        # at the index, so what is checked is its work: the index grows
        # with no button pressed.
        log("after the restart the account reads %r" % app.text_of(
            app.find("list item", contains=self.email + ", ", root=main, timeout=PATIENCE)))
        wait_until(lambda: archived() == total, 300, "every message to be saved", 0.2)
        log("every message saved %.1f s after the restart" % (time.monotonic() - started))
        # Saved, then uploaded to both destinations.
        app.find("list item", name="%s, Up to date" % self.email, root=main, timeout=180)
        app.find("list item", name="Tolm Backup, Encrypted (age), Up to date", root=main, timeout=60)
        app.find("list item", name="Bucket Copy, Encrypted (age), Up to date", root=main, timeout=60)

        # The account's page: its history shows the interrupted run as
        # failed, under the run that finished the work.
        app.press(app.find("list item", contains=self.email + ", ", root=main, timeout=PATIENCE))

        heading = app.find(name="Backup history", root=main, timeout=PATIENCE)
        app.scroll(heading, 10)

        def history():
            return [text for text in (app.text_of(node) for node in app.find_all(root=main))
                    if ", Backup, " in text]

        def interrupted_then_completed():
            rows = history()
            # Newest first: the run that finished the work, then the
            # killed one.
            if len(rows) >= 2 and rows[0].endswith(", Completed") and rows[1].endswith(", Failed"):
                return rows
            return None
        try:
            rows = wait_until(interrupted_then_completed, PATIENCE, "the history to show the interrupted run")
        except TimeoutError:
            raise AssertionError("the history reads %s" % history())
        log("history: %s" % rows[:3])
        screenshot(os.path.join(self.out, "12c-history.png"))
        runs = backup_runs()
        assert [status for run_id, status in runs if run_id >= killed[0]] == ["failed", "ok"], runs

        # Nothing lost, nothing twice: the index and the archive hold each
        # message of the server once.
        server = {hashlib.sha256(raw).digest() for folder, bodies in peers.fetch_all(self.user, self.password).items()
                  if folder not in ("Junk", "Spam") for raw in bodies}
        assert_held_once(self.store, self.email, server)

    def index_deleted(self):
        # A cleaner or a sync tool deletes the index file with its -wal and
        # -shm while Tolm runs: the window says the index file is missing,
        # which one, and that the saved mail is untouched, and nothing makes
        # a new, empty index over the archive (the page leaves no backup to
        # start; the engine refuses one anyway). Once the file is back (a
        # copy put there) the window shows the accounts again.
        app = self.app
        main = app.find("frame", name=TITLE, timeout=PATIENCE)
        app.find("list item", contains=self.email + ", ", root=main, timeout=PATIENCE)
        index = os.path.join(self.store, "index.sqlite")
        aside = os.path.join(os.path.dirname(self.store), "index-aside.sqlite")
        source = read_index(self.store)
        copy = sqlite3.connect(aside)
        source.backup(copy)
        copy.close()
        source.close()
        try:
            for suffix in ("", "-wal", "-shm"):
                if os.path.exists(index + suffix):
                    os.remove(index + suffix)
            app.find("label", name="Tolm’s index file is missing", root=main, timeout=PATIENCE)
            text = app.text_of(app.find("label", contains="The mail saved in the archive is untouched.", root=main))
            assert index in text, "the page does not name the index file: %r" % text
            screenshot(os.path.join(self.out, "12d-index-missing.png"))
            assert not os.path.exists(index), "a new index was made over the archive"
        finally:
            if not os.path.exists(index):
                os.rename(aside, index)
        app.find("list item", contains=self.email + ", ", root=main, timeout=60)
        app.wait_gone("label", name="Tolm’s index file is missing", timeout=PATIENCE)

    def spanish(self):
        app = self.app
        main = app.find("frame", name=TITLE, timeout=PATIENCE)
        # The window takes the keys once clicked (no window manager here).
        app.click(app.find("list item", name="Overview", root=main))
        app.shortcut("Control_L", ",")
        settings = app.find("frame", name="Settings", timeout=PATIENCE)
        self.export_logs(settings)
        app.click(app.find("page tab", name="Language", root=settings))
        app.click(app.find("combo box", name="Language", root=settings, timeout=PATIENCE))
        app.choose("Español", timeout=PATIENCE)
        app.find("label", name="Tolm uses the new language the next time it opens.", root=settings, timeout=PATIENCE)
        screenshot(os.path.join(self.out, "11a-language.png"))
        app.press(app.find("push button", name="Relaunch Now", root=settings))
        assert_clean_end(app.follow_relaunch(), "The relaunch")
        app.find("frame", name=TITLE, timeout=PATIENCE)
        app.find("menu bar", name="&Archivo", timeout=PATIENCE)
        app.find("list item", name="Resumen", timeout=PATIENCE)
        app.find("list item", name="%s, Al día" % self.email, timeout=PATIENCE)
        app.find("label", name="Todo el correo está a salvo", timeout=PATIENCE)

    def about(self):
        app = self.app
        app.menu("Ay&uda", "Acerca de Tolm Doze Zidivi")
        about = app.find("frame", name="Acerca de Tolm Doze Zidivi", timeout=PATIENCE)
        version = os.environ.get("TOLM_ACCEPTANCE_VERSION", "")
        assert version, "the build's version is not given"
        shown = app.find("label", contains="Versión ", root=about, timeout=PATIENCE)
        assert app.text_of(shown).startswith("Versión %s (" % version), app.text_of(shown)
        app.find("label", contains="Motor: motor de Tolm %s" % version, root=about)

    # The crawl: every page, sheet, dialog and menu of the main window, on an
    # archive of its own (crawl.py, crawl_table.py).
    def crawl_archive(self):
        if self.app is not None:
            self.app.quit()
            self.app = None
        home = self.session.fresh_home("crawl")
        html = ("From: Ruth Quill <ruth@example.org>\r\nTo: you@example.org\r\nSubject: Crawl page\r\n"
                "Date: Mon, 1 Dec 2025 11:00:00 +0000\r\nMessage-ID: <crawlpage@example.org>\r\n"
                "Content-Type: text/html; charset=utf-8\r\n\r\n"
                "<html><body><p>The heron counts twice: heron, heron.</p>"
                # Links that read as another address: a host of Cyrillic
                # letters that look like "apple", one Cyrillic letter
                # among Latin ones, and an override in the path.
                "<p><a href=\"http://xn--80ak6aa92e.com/login\">Sign in to the heron club</a></p>"
                "<p><a href=\"https://p&#x430;ypal.com/heron\">Pay the heron fee</a></p>"
                "<p><a href=\"https://evil.example/&#x202E;moc.knab.www//:sptth\">The heron statement</a></p>"
                # A Han "丨" for the "l" of "paypal", user information that
                # reads as a host and a path once decoded, and a mail link
                # whose blind copy follows a body of 99,000 characters.
                "<p><a href=\"https://paypa&#x4E28;.com/heron\">The heron shop</a></p>"
                "<p><a href=\"http://bank.example.com%2F@127.0.0.1:9/heron\">The heron bank</a></p>"
                "<p><a href=\"mailto:heron@example.org?subject=Herons&amp;body=" + "heron%20" * 11000 +
                "&amp;bcc=attacker@evil.example\">Write to the heron club</a></p>"
                "</body></html>\r\n").encode()
        # A sender whose encoded name overrides its own direction
        # ("<RLO>moc.knab" would read "bank.com").
        reversed_sender = ("From: =?utf-8?b?4oCubW9jLmtuYWI=?= <x@evil.example>\r\nTo: you@example.org\r\n"
                           "Subject: Heron invoice\r\nDate: Mon, 1 Dec 2025 09:00:00 +0000\r\n"
                           "Message-ID: <crawlreversed@example.org>\r\nContent-Type: text/plain\r\n\r\n"
                           "Who sent this?\r\n").encode()
        user, password = peers.new_user([peers.message(100 + i, "Crawl note %d" % i, "The heron counts %d." % i)
                                         for i in range(4)] + [html, reversed_sender])
        self.crawl_email = user + DOMAIN
        disk = os.path.join(home, "disk", crawl_table.FOLDER)
        os.makedirs(disk)
        if getattr(self, "s3_front", None) is None:
            self.s3_front = peers.TlsFront()
        seed_archive(crawl_table.OFFLINE, "--imap", user, password, self.crawl_email,
                     "--folder", disk, "--s3", self.s3_front.endpoint, crawl_table.BUCKET)
        self.crawl_store = os.path.join(os.environ["XDG_DATA_HOME"], "tolm", "data", "store")
        self.stand_ins = StandIns(os.path.join(home, "stand-ins"))
        self.session.start_file_manager()
        app = self.start_app(environment=self.stand_ins.environment())
        main = app.find("frame", name=TITLE, timeout=PATIENCE)
        app.find("list item", name="%s, Up to date" % self.crawl_email, timeout=60)
        app.find("list item", contains=crawl_table.BUCKET + ", ", timeout=PATIENCE)
        self.first_tab(app, main)

    def first_tab(self, app, main):
        """In the window just opened, the first Tab puts the keyboard on the
        first control in reading order, the sidebar's first row, and draws
        its focus ring (accent blue just above the row)."""
        row = app.find("list item", name="Overview", root=main, timeout=PATIENCE)
        x, y, width, height = app.extents(row)
        ring = (x + width // 2, y - 2)

        def ringed(point):
            red, _, blue = screen_colour(*point)
            return blue - red > 0.25
        assert not ringed(ring), "a ring shows before any key: %s" % (screen_colour(*ring),)
        # With no window manager the window takes the keys after a click on
        # it: one on the sidebar's empty part, where nothing takes the focus.
        _, top, _, frame_height = app.extents(main)
        app.click_at(x + width // 2, top + frame_height - 140)
        assert not app.focused(row), "the click put the keyboard on the row"
        app.key(0xff09)  # Tab
        # A Tab sent before the window took the keys (a busy machine may
        # take seconds over the click) reaches no control: it is pressed
        # again only while no control of the window has the keyboard.
        for _ in range(3):
            try:
                wait_until(lambda: app.focused(row), 15, "the keyboard on the sidebar's first row")
                break
            except TimeoutError:
                holder = next((node for node in app.nodes(main) if app.focused(node)), None)
                assert holder is None, "the first Tab put the keyboard on %r" % app.text_of(holder)
                app.key(0xff09)  # Tab
        else:
            raise TimeoutError("no Tab put the keyboard on the sidebar's first row")
        wait_until(lambda: ringed(ring), PATIENCE, "the focus ring above the first row")
        screenshot(os.path.join(self.out, "18a-first-tab.png"))

    def crawl_restart(self):
        self.app.quit()
        app = self.start_app(environment=self.stand_ins.environment())
        main = app.find("frame", name=TITLE, timeout=PATIENCE)
        app.find("list item", contains=self.crawl_email + ", ", timeout=60)
        return app, main

    def crawl_running(self):
        db = read_index(self.crawl_store)
        try:
            return db.execute("SELECT count(*) FROM runs WHERE status = 'running'").fetchone()[0]
        finally:
            db.close()

    def crawl_runs(self, kind):
        db = read_index(self.crawl_store)
        try:
            return db.execute("SELECT count(*) FROM runs WHERE kind = ?", (kind,)).fetchone()[0]
        finally:
            db.close()

    def crawl_window(self):
        app = self.app
        main = app.find("frame", name=TITLE, timeout=PATIENCE)
        stand_ins = {
            "browser": lambda: self.stand_ins.calls("xdg-open"),
            "settings tool": lambda: self.stand_ins.calls("gnome-control-center"),
            "file manager": self.session.shown_in_file_manager,
            "runs": self.crawl_runs,
            "restart": self.crawl_restart,
            "running": self.crawl_running,
        }
        crawler = Crawl(app, main, self.out, self.qml_watch, stand_ins=stand_ins, about_title="About " + TITLE)
        table = crawl_table.rows(self.crawl_email, "Crawl note 2")
        # TOLM_CRAWL_ROWS="Pause,Ctrl+F" runs only the rows whose description
        # holds one of those words (while working on them).
        only = [word for word in os.environ.get("TOLM_CRAWL_ROWS", "").split(",") if word]
        if only:
            table = [row for row in table if any(word in row.describe() for word in only)]
        crawler.run(table, "19")
        self.qml_watch.mark()
        with open(os.path.join(self.out, "crawl-controls.txt"), "w") as listing:
            for name in crawler.passed:
                listing.write("visited  %s\n" % name)
            for name, why in crawler.failed:
                listing.write("FAILED   %s: %s\n" % (name, why))
        log("crawl: %d controls visited, %d failed" % (len(crawler.passed), len(crawler.failed)))
        assert not crawler.failed, "%d of %d controls failed:\n  %s" % (
            len(crawler.failed), len(table), "\n  ".join("%s: %s" % failure for failure in crawler.failed))

    # Every page and Settings tab once more, in light and dark, in English
    # and (after a relaunch) in Spanish: the screenshots a person looks at.
    LOOKS = {
        "en": {"Settings": "Settings", "General": "General", "Light": "Light", "Dark": "Dark"},
        "es": {"Settings": "Configuración", "General": "General", "Light": "Claro", "Dark": "Oscuro"},
    }

    def crawl_looks(self):
        self.crawl_shoot("en", ("Light", "Dark"))
        words = self.LOOKS["en"]
        settings = self.open_settings(words)
        app = self.app
        app.click(app.find("page tab", name="Language", root=settings))
        app.click(app.find("combo box", name="Language", root=settings, timeout=PATIENCE))
        app.choose("Español", timeout=PATIENCE)
        app.press(app.find("push button", name="Relaunch Now", root=settings, timeout=PATIENCE))
        assert_clean_end(app.follow_relaunch(), "The relaunch")
        app.find("list item", name="Resumen", timeout=PATIENCE)
        self.crawl_shoot("es", ("Dark", "Light"))

    def open_settings(self, words):
        app = self.app
        settings = app.find_now("frame", name=words["Settings"])
        if settings is None:
            main = app.find("frame", name=TITLE, timeout=PATIENCE)
            app.click(app.find("list item", contains="", root=main))
            app.shortcut("Control_L", ",")
            settings = app.find("frame", name=words["Settings"], timeout=PATIENCE)
        return settings

    def crawl_shoot(self, language, appearances):
        app = self.app
        words = self.LOOKS[language]
        for appearance in appearances:
            settings = self.open_settings(words)
            app.click(app.find("page tab", name=words["General"], root=settings, timeout=PATIENCE))
            choice = app.find("push button", name=words[appearance], root=settings, timeout=PATIENCE)
            if not app.checked(choice):
                app.press(choice)
                wait_until(lambda: app.checked(choice), PATIENCE, "the appearance %s to be chosen" % appearance)
            tag = "20-%s-%s" % (language, appearance.lower())
            # The Settings tabs, in their order.
            for index, tab in enumerate(app.find_all("page tab", root=settings)):
                app.click(tab)
                time.sleep(1.0)
                screenshot(os.path.join(self.out, "%s-settings-%d.png" % (tag, index)))
            self.close_settings(words["Settings"])
            # The sidebar's pages, in their order, and the background page.
            main = app.find("frame", name=TITLE, timeout=PATIENCE)
            rows = [node for node in app.find_all("list item", root=main)
                    if app.extents(node)[0] < 240 and "Press" in actions_of(node)]
            assert len(rows) >= 6, "the sidebar shows %d rows" % len(rows)
            for index, row in enumerate(rows):
                app.press(row)
                wait_until(lambda: app.selected(row), PATIENCE, "the sidebar row %d to be selected" % index)
                time.sleep(1.2)
                screenshot(os.path.join(self.out, "%s-page-%d.png" % (tag, index)))
            card = [node for node in app.find_all("push button", root=main)
                    if app.extents(node)[0] < 240 and app.extents(node)[1] > 600]
            assert card, "no background card at the sidebar's foot"
            app.press(card[0])
            time.sleep(1.2)
            screenshot(os.path.join(self.out, "%s-page-background.png" % tag))

    def final_quit(self):
        """The last program ends the orderly way; what it wrote until then
        is checked for QML warnings with the step."""
        if self.app is None or self.app.process.poll() is not None:
            return
        assert_clean_end(self.app.quit(timeout=PATIENCE), "SIGTERM")

    def dark_from_the_desktop(self):
        """The desktop switches to dark while the program runs on "System":
        the window follows at once, and back to light."""
        # About (the step before) covers the main window, and without a
        # window manager it has no close button: a fresh start, which reads
        # the desktop's (light) scheme from the portal.
        self.app.quit()
        app = self.start_app()
        main = app.find("frame", name=TITLE, timeout=PATIENCE)
        overview = app.find("list item", name="Resumen", root=main, timeout=PATIENCE)
        app.click(overview)
        # A point of the page's background, right of the sidebar, below the rows.
        spot = (900, 690)
        wait_until(lambda: screen_luminance(*spot) > 0.6, PATIENCE, "the window starting light")
        self.session.set_color_scheme(1)
        wait_until(lambda: screen_luminance(*spot) < 0.3, PATIENCE, "the window turning dark with the desktop")
        screenshot(os.path.join(self.out, "17a-dark-overview.png"))
        app.click(app.find("list item", name="%s, Al día" % self.email, root=main, timeout=PATIENCE))
        app.find("heading", contains=self.email + "\n", timeout=PATIENCE)
        screenshot(os.path.join(self.out, "17b-dark-account.png"))
        app.click(app.find("list item", name="Buscar", root=main, timeout=PATIENCE))
        field = app.find("text", name="Buscar", timeout=PATIENCE)
        app.replace_text(field, "quokka 3")
        results = app.find("list", name="Resultados", timeout=PATIENCE)
        app.click(app.find("list item", contains="Kayak trip 3", root=results, timeout=PATIENCE))
        app.find("heading", name="Kayak trip 3", timeout=PATIENCE)
        screenshot(os.path.join(self.out, "17c-dark-search.png"))
        app.click(app.find("list item", name="Resumen", root=main, timeout=PATIENCE))
        self.session.set_color_scheme(0)
        wait_until(lambda: screen_luminance(*spot) > 0.6, PATIENCE, "the window turning light again")

    def run(self):
        self.session.start_accessibility()
        self.session.start_keyring()
        self.session.start_notifications()
        self.session.start_systemd(BUNDLE_ID + ".agent.service")
        self.session.start_portal()
        road = [
            (1, "first start", self.first_start),
            (2, "second start", self.second_start),
            (3, "quit with the shortcut", self.quit_with_shortcut),
            (4, "existing archive", self.existing_archive),
            (5, "link to an account", self.link_to_account),
            (6, "import file choice", self.import_file_choice),
            (7, "first backup", self.first_backup),
            (8, "search and preview", self.search_and_preview),
            (9, "import an mbox file", self.import_mbox),
            (10, "s3 destination", self.s3_destination),
            (11, "restore into the second user", self.restore_into_second_user),
            (12, "killed mid-backup", self.killed_mid_backup),
            (12, "the index file deleted", self.index_deleted),
            (13, "the agent", self.agent_backs_up),
            (14, "deletions", self.deletions),
            (15, "spanish after a relaunch", self.spanish),
            (16, "about", self.about),
            (17, "dark from the desktop", self.dark_from_the_desktop),
        ]
        # The crawl starts from an archive of its own: it needs nothing the
        # road left behind.
        crawl = [
            (18, "crawl archive", self.crawl_archive),
            (19, "crawl of the window", self.crawl_window),
            (20, "pages in light and dark, english and spanish", self.crawl_looks),
        ]
        try:
            self.step(0, "a network of its own", assert_loopback_only)
            for number, title, action in {"road": road, "crawl": crawl}.get(self.part, road + crawl):
                self.step(number, title, action)
            self.step(21, "quit", self.final_quit)
        finally:
            if self.app is not None:
                self.app.quit()
            self.session.close()
        log("%d passed, %d failed" % (len(self.passed), len(self.failed)))
        return 0 if not self.failed else 1


if __name__ == "__main__":
    sys.exit(Scenario().run())
