"""The acceptance scenario: the whole program as a person uses it.

Each step drives the real Tolm through its accessibility tree, checks what
the screen says and what the data holds, and leaves a screenshot under
$TOLM_ACCEPTANCE_OUT. The last line printed is "N passed, M failed".
"""

import os
import subprocess
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import App, Session, log, screenshot, wait_until  # noqa: E402

BUNDLE_ID = "com.dunmarrow.tolm"
TITLE = "Tolm Doze Zidivi"


class Scenario:
    def __init__(self):
        self.out = os.environ.get("TOLM_ACCEPTANCE_OUT") or os.path.join(os.getcwd(), "acceptance")
        os.makedirs(self.out, exist_ok=True)
        self.program = os.environ["TOLM_PROGRAM"]
        self.session = Session()
        self.app = None
        self.passed = []
        self.failed = []
        self.app_log = open(os.path.join(self.out, "tolm.log"), "wb")

    def start_app(self, *arguments):
        self.app = App(self.program, arguments, log=self.app_log)
        return self.app

    def step(self, number, title, action):
        name = "%02d-%s" % (number, title.lower().replace(" ", "-"))
        started = time.monotonic()
        try:
            action()
        except Exception as error:  # one step's failure must not hide the others
            self.failed.append(name)
            log("FAIL %s: %s" % (name, error))
            traceback.print_exc()
        else:
            self.passed.append(name)
            log("PASS %s (%.1f s)" % (name, time.monotonic() - started))
        finally:
            screenshot(os.path.join(self.out, name + ".png"))

    # The steps.
    def first_start(self):
        app = self.start_app()
        frame = app.find("frame", name=TITLE, timeout=30)
        assert frame is not None
        # On an empty data directory the program opens its setup.
        app.find(contains="Welcome", timeout=30)

    def second_start(self):
        # Another start hands its link to the running program and ends at once.
        second = subprocess.run([self.program, "zarizeruzidive://overview"], env=dict(os.environ, **App.ENVIRONMENT),
                                stdout=self.app_log, stderr=self.app_log, timeout=60)
        assert second.returncode == 0, "the second start ended with status %d" % second.returncode
        assert self.app.process.poll() is None, "the first program ended"
        self.app.find("frame", name=TITLE, timeout=10)

    def quit_with_shortcut(self):
        self.app.find("frame", name=TITLE, timeout=10)
        self.app.shortcut("Control_L", "q")
        status = self.app.process.wait(timeout=30)
        assert status == 0, "Ctrl+Q ended the program with status %d" % status

    def existing_archive(self):
        # An account made before the program starts: the main window shows it.
        seeded = subprocess.run([os.environ["TOLM_ACCEPTANCE_SEED"], "Letters"], capture_output=True,
                                env=dict(os.environ, QT_QPA_PLATFORM="offscreen", ASAN_OPTIONS="detect_leaks=0"),
                                timeout=300)
        assert seeded.returncode == 0, seeded.stderr.decode(errors="replace")[-2000:]
        self.account = int(seeded.stdout.split()[-1])
        app = self.start_app()
        app.find("frame", name=TITLE, timeout=30)
        app.find("list item", contains="Letters", timeout=60)
        overview = app.find("list item", name="Overview", timeout=10)
        assert app.selected(overview), "the overview is not selected at start"

    def link_to_account(self):
        # A second start with the account's link: the first selects the account.
        second = subprocess.run([self.program, "zarizeruzidive://account/%d" % self.account],
                                env=dict(os.environ, **App.ENVIRONMENT), stdout=self.app_log, stderr=self.app_log,
                                timeout=60)
        assert second.returncode == 0, "the second start ended with status %d" % second.returncode
        row = self.app.find("list item", contains="Letters", timeout=10)
        wait_until(lambda: self.app.selected(row), 20, "the account's row to be selected")
        assert not self.app.selected(self.app.find("list item", name="Overview")), "the overview stays selected"

    def import_file_choice(self):
        # Ctrl+Shift+I asks for the files; cancelling the choice changes nothing.
        self.app.shortcut("Control_L", "I")
        dialog = self.app.find(contains="Import an .mbox File", timeout=20)
        screenshot(os.path.join(self.out, "06-import-file-dialog.png"))
        self.app.key(0xff1b)  # Escape
        self.app.wait_gone(contains="Import an .mbox File", timeout=10)
        row = self.app.find("list item", contains="Letters", timeout=10)
        assert self.app.selected(row), "the selection moved"
        assert dialog is not None

    def run(self):
        self.session.start_accessibility()
        self.session.start_keyring()
        self.session.start_notifications()
        self.session.start_systemd(BUNDLE_ID + ".agent.service")
        try:
            self.step(1, "first start", self.first_start)
            self.step(2, "second start", self.second_start)
            self.step(3, "quit with the shortcut", self.quit_with_shortcut)
            self.step(4, "existing archive", self.existing_archive)
            self.step(5, "link to an account", self.link_to_account)
            self.step(6, "import file choice", self.import_file_choice)
        finally:
            if self.app is not None:
                self.app.quit()
            self.session.close()
        log("%d passed, %d failed" % (len(self.passed), len(self.failed)))
        return 0 if not self.failed else 1


if __name__ == "__main__":
    sys.exit(Scenario().run())
