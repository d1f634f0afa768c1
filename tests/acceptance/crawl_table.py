"""The crawl's table: each row is (where, control, what must change, the way
back), for the archive the crawl is seeded with: the IMAP account `email`,
the offline account "Letters", the folder destination "Crawl Disk" and the
encrypted S3 destination "Crawl Bucket"."""

from crawl import (AboutWindow, Card, Control, Focuses, FromMenu, Keys, MenuItem, Opens, Page, Popup, Records, Row, Runs,
                   Selects, SettingsOn, SettingsTab, Shows, Toggles, Within, again, settle, close_window, escape_until_gone,
                   press, still_there, then, PATIENCE)

OFFLINE = "Letters"
FOLDER = "Crawl Disk"
BUCKET = "Crawl Bucket"


def button(name, **kwargs):
    return Control("push button", name=name, **kwargs)


def rows(email, subject):
    overview = Page("Overview")
    search = Page("Search")
    account = Page(email)
    offline = Page(OFFLINE)
    folder = Page(FOLDER)
    bucket = Page(BUCKET)
    background = Card("Background backups", "Back up in the background")
    general, language, destinations, advanced = (SettingsTab(tab) for tab in
                                                 ("General", "Language", "Destinations", "Advanced"))
    about = AboutWindow()
    cancel = press("Cancel")
    more_email = button("More actions for " + email)
    more_offline = button("More actions for " + OFFLINE)
    sidebar_email = Control("list item", contains=email + ", ", how="right-click")
    sidebar_offline = Control("list item", contains=OFFLINE + ", ", how="right-click")

    table = [
        # The sidebar: every page.
        Row(overview, Control("list item", name="Search"), Selects("Search")),
        Row(search, Control("list item", name="Overview"), Selects("Overview")),
        Row(overview, Control("list item", contains=email + ", "), Selects(email)),
        Row(overview, Control("list item", contains=OFFLINE + ", "), Selects(OFFLINE)),
        Row(overview, Control("list item", contains=FOLDER + ", "), Selects(FOLDER)),
        Row(overview, Control("list item", contains=BUCKET + ", "), Selects(BUCKET)),
        Row(overview, button(None, contains="Background backups off"),
            Shows("check box", name="Back up in the background")),

        # The toolbar.
        Row(overview, button("Search"), Selects("Search")),
        Row(overview, button("Add Account…"), Opens("Add your mail account"), cancel),
        Row(overview, button("Back Up All"), Runs(), settle),

        # The overview's account rows and their menus.
        Row(overview, more_email, Popup("Back Up Now", "Edit…", "Pause", "Restore…", "Stop Backing Up…",
                                        "Delete Saved Backup…"), escape_until_gone),
        Row(overview, FromMenu(more_email, "Edit…"), Opens("Edit " + email), cancel),
        Row(overview, FromMenu(more_email, "Restore…"), Opens("Restore"), cancel),
        Row(overview, FromMenu(more_email, "Back Up Now"), Runs(), settle),
        Row(overview, FromMenu(more_email, "Pause"), Shows(contains="Paused"), then(
            lambda crawl, row, node: crawl.app.press(more_email.find(crawl, crawl.main)),
            lambda crawl, row, node: crawl.app.choose("Resume"))),
        Row(overview, FromMenu(more_email, "Stop Backing Up…"), Opens("Stop backing up"),
            then(cancel, still_there("list item", email + ", "))),
        Row(overview, FromMenu(more_email, "Delete Saved Backup…"), Opens("Delete the saved backup of"),
            then(cancel, still_there("list item", email + ", "))),
        Row(overview, more_offline, Popup("Import More…", "Check Saved Mail", "Restore into Another Account…",
                                          "Delete Saved Mail…"), escape_until_gone),
        Row(overview, FromMenu(more_offline, "Import More…"), Opens("Import", role="dialog"), escape_until_gone),
        Row(overview, FromMenu(more_offline, "Check Saved Mail"), Shows(contains="complete and readable"),
            press("OK")),
        Row(overview, FromMenu(more_offline, "Restore into Another Account…"),
            Opens("Restore “%s” into another account" % OFFLINE), cancel),
        Row(overview, FromMenu(more_offline, "Delete Saved Mail…"), Opens("Delete the saved backup of " + OFFLINE),
            then(cancel, still_there("list item", OFFLINE + ", "))),
        Row(overview, Control("list item", contains=FOLDER + ", Up to date, "), Selects(FOLDER)),
        Row(overview, Control("list item", contains=BUCKET + ", Up to date, "), Selects(BUCKET)),

        # The sidebar rows' context menus.
        Row(overview, sidebar_email, Popup("Pause", "Edit…", "Back Up Now", "Restore…"), escape_until_gone),
        Row(overview, FromMenu(sidebar_email, "Edit…"), Opens("Edit " + email), cancel),
        Row(overview, sidebar_offline, Popup("Import More…", "Check Saved Mail", "Restore into Another Account…"),
            escape_until_gone),
        Row(overview, FromMenu(sidebar_offline, "Check Saved Mail"), Shows(contains="complete and readable"),
            press("OK")),
        Row(overview, FromMenu(sidebar_email, "Pause"), Shows("list item", contains=email + ", Paused"), then(
            lambda crawl, row, node: sidebar_email.activate(crawl, sidebar_email.find(crawl, crawl.main)),
            lambda crawl, row, node: crawl.app.choose("Resume"))),

        # The account's page.
        Row(account, button("Edit…"), Opens("Edit " + email), cancel),
        Row(account, button("Pause"), Shows("push button", name="Resume"), press("Resume")),
        Row(account, button("Restore…"), Opens("Restore"), cancel),
        Row(account, button("Back Up Now"), Runs(), settle),
        Row(account, button(None, contains="Destinations: " + FOLDER, room_below=True), Shows(name="What each destination received"), again),
        Row(account, button("Stop Backing Up…"), Opens("Stop backing up"),
            then(cancel, still_there("list item", email + ", "))),
        Row(account, button("Delete Saved Backup…"), Opens("Delete the saved backup of"),
            then(cancel, still_there("list item", email + ", "))),

        # Inside the account's edit sheet: its destinations are managed in
        # Settings, its password changed in a sheet that gives the edit sheet
        # back when cancelled.
        Row(Within(account, button("Edit…"), "Folders to Back Up"), button("Manage Destinations…"),
            SettingsOn("Destinations"), then(close_window("Settings"), press("Cancel"))),
        Row(Within(account, button("Edit…"), "Folders to Back Up"), button("Change Password…"),
            Opens("Change Password of"), then(cancel, lambda crawl, row, node: crawl.app.find(
                contains="Folders to Back Up", timeout=PATIENCE), press("Cancel"))),

        # The offline account's page.
        Row(offline, button("Check"), Shows(contains="complete and readable"),
            press("OK")),
        Row(offline, button("Restore…"), Opens("Restore “%s” into another account" % OFFLINE), cancel),
        Row(offline, button("Import More…"), Opens("Import", role="dialog"), escape_until_gone),
        Row(offline, button("Choose Destinations…"), SettingsOn("Destinations"), close_window("Settings")),
        Row(offline, button("Delete Saved Mail…"), Opens("Delete the saved backup of " + OFFLINE),
            then(cancel, still_there("list item", OFFLINE + ", "))),

        # The destinations' pages: Settings opens on its Destinations tab,
        # also after it was last left on another.
        Row(folder, button("Destination Settings…"), SettingsOn("Destinations"), close_window("Settings")),
        Row(general, Control("page tab", name="Advanced", how="click"), SettingsOn("Advanced"),
            close_window("Settings")),
        Row(bucket, button("Destination Settings…"), SettingsOn("Destinations"), close_window("Settings")),

        # The background page.
        Row(background, Control("check box", name="Only when connected to power"), Toggles(), again),
        Row(background, Control("check box", name="Not on metered networks"), Toggles(), again),
        Row(background, Control("combo box", name="Warn about accounts without recent backups", how="click"),
            Popup("1 day", "7 days"), escape_until_gone),
        Row(background, Control("check box", name="Back up in the background"), Toggles(), again),

        # The Search page, and a message in its preview.
        Row(search, Control("push button", name="Search Tips"), Opens("Search Tips"), escape_until_gone),
        Row(search, Control("combo box", name="Order", how="click"), Popup("Newest First", "Best Match"), escape_until_gone),
        Row(search, button("Account: All accounts"), Popup(OFFLINE, email), escape_until_gone),
        Row(search, button("Folder: All folders"), Popup("Inbox"), escape_until_gone),
        Row(search, button("Date: Any time"), Popup("Last 7 days"), escape_until_gone),
        Row(search, button("Attachments: Any"), Popup("With attachments"), escape_until_gone),
        Row(search, button("People: Anyone"), Shows("text"), escape_until_gone),
        Row(search, Control("list item", contains=subject, how="click"), Shows("heading", name=subject)),
        Row(search, button("Open in Mail"), Records("browser", ".eml")),
        Row(search, button("Export .eml…"), Opens("", role="dialog"), escape_until_gone),
        Row(search, button("Restore Selected…"), Opens("Restore"), cancel),
        # An HTML message: its preview finds in its text (Ctrl+F with the
        # preview in focus, as the Edit menu's Find… does).
        Row(search, Control("list item", contains="Crawl page", how="click"), Shows("heading", name="Crawl page")),
        # Its links: the question before opening one shows where it really
        # goes (the host in its ASCII form, the override as its escapes).
        *[Row(search, Control("link", name=link, how="click", web=True), Shows("label", name=shown), cancel)
          for link, shown in (("Sign in to the heron club", "xn--80ak6aa92e.com"),
                              ("Pay the heron fee", "https://xn--pypal-4ve.com/heron"),
                              ("The heron statement", "https://evil.example/%E2%80%AEmoc.knab.www//:sptth"),
                              # A Han "丨" for the "l" of "paypal".
                              ("The heron shop", "xn--paypa-fn1h.com"),
                              # User information with a slash stays escaped.
                              ("The heron bank", "http://bank.example.com%2F@127.0.0.1:9/heron"),
                              # A mail link names its blind copy before its
                              # long body.
                              ("Write to the heron club", "Bcc: attacker@evil.example"))],
        Row(search, Keys("Control_L", "f", "Ctrl+F in the preview",
                         click=Control(None, contains="The heron counts twice", web=True)),
            Shows("text", name="Find in message"),
            escape_until_gone),
        # A sender whose name overrides its direction: the header names it
        # without the override.
        Row(search, Control("list item", contains="Heron invoice", how="click"),
            Shows(None, name="From moc.knab <x@evil.example>")),

        # The menu bar.
        Row(overview, MenuItem("&File", "Add Account…"), Opens("Add your mail account"), cancel),
        Row(overview, MenuItem("&File", "Import an .mbox File…"), Opens("Import an .mbox File", role="dialog"),
            escape_until_gone),
        Row(overview, MenuItem("&File", "Back Up All"), Runs(), settle),
        Row(account, MenuItem("&View", "Overview"), Selects("Overview")),
        Row(overview, MenuItem("&View", "Search"), Focuses("text", "Search")),
        Row(overview, MenuItem("&Edit", "Settings…"), Opens("Settings", role="frame"), close_window("Settings")),
        Row(overview, MenuItem("&Help", "About Tolm Doze Zidivi"), Opens("About Tolm Doze Zidivi", role="frame"),
            close_window("About")),
        Row(overview, MenuItem("&Help", "Export Logs…"), Opens("Export Logs", role="dialog"), escape_until_gone),

        # Keyboard shortcuts of the menus.
        Row(overview, Keys("Control_L", "n", "Ctrl+N"), Opens("Add your mail account"), cancel),
        Row(account, Keys("Control_L", "1", "Ctrl+1"), Selects("Overview")),
        Row(overview, Keys("Control_L", "f", "Ctrl+F"), Focuses("text", "Search")),
        Row(overview, Keys("Control_L", ",", "Ctrl+,"), Opens("Settings", role="frame"), close_window("Settings")),

        # Settings: General.
        Row(general, Control("push button", name="Dark"), Toggles(), press("System", role="push button")),
        Row(general, Control("check box", name="Only when connected to power"), Toggles(), again),
        Row(general, button("Notification Settings…"), Records("settings tool", "notifications")),
        Row(general, Control("combo box", name="Warn about accounts without recent backups", how="click"),
            Popup("1 day", "7 days"), escape_until_gone),
        # Language.
        Row(language, Control("combo box", name="Language", how="click"), Popup("System", "English", "Español"),
            escape_until_gone),
        Row(language, button("Open Region & Language…"), Records("settings tool", "region")),
        # Destinations.
        Row(destinations, button("Add Destination…"), Popup("Folder or Disk…", "S3-Compatible Storage…"), escape_until_gone),
        Row(destinations, FromMenu(button("Add Destination…"), "S3-Compatible Storage…"),
            Opens("S3-Compatible Storage"), cancel),
        Row(destinations, FromMenu(button("Add Destination…"), "Folder or Disk…"), Opens("Choose a folder", role="dialog"),
            escape_until_gone),
        Row(destinations, button("Remove…"), Opens("Remove"), then(cancel, still_there("list item", FOLDER + ", "))),
        Row(destinations, Control("check box", name="Letters"), Toggles(), again),
        # Advanced.
        Row(advanced, button("Show in File Manager"), Records("file manager", "/tolm")),
        Row(advanced, button("Export Logs…"), Opens("Export Logs", role="dialog"), escape_until_gone),

        # About.
        Row(about, button("Acknowledgements"), Opens("Acknowledgements"), press("Done")),
        Row(about, button("Website"), Records("browser", "https://")),
        Row(about, button("Help & support"), Records("browser", "mailto:")),
        Row(about, Keys(None, 0xff1b, "Escape", in_place=True), Shows("frame", name="About Tolm Doze Zidivi", gone=True)),
    ]
    return table
