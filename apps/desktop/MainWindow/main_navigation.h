// MainNavigation: the navigation state of the main window, one per run,
// shared by the window, its menus and everything else that navigates: which
// sidebar item is selected, whether the add-account flow or the import sheet
// is open, whether the search field should take the focus, whether the
// "A backup is running" confirmation shows, and which link waits to be
// applied. It also carries the requests that open those flows.
//
// GUI thread only. Nothing of it is saved: every run starts on the overview
// with everything closed.
#pragma once

#include "services/tolm_link.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqml.h>

#include <cstdint>
#include <optional>

class QQmlApplicationEngine;

namespace tolm {

class AppModel;
class ImportModel;
struct DashboardSnapshot;

class MainNavigation : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tolm::AppModel *appModel READ appModel WRITE setAppModel NOTIFY appModelChanged)
    Q_PROPERTY(QString selectionKind READ selectionKind NOTIFY selectionChanged)
    Q_PROPERTY(qint64 selectionId READ selectionId NOTIFY selectionChanged)
    Q_PROPERTY(bool focusSearchField READ focusSearchField WRITE setFocusSearchField NOTIFY focusSearchFieldChanged)
    Q_PROPERTY(bool addingAccount READ addingAccount WRITE setAddingAccount NOTIFY addingAccountChanged)
    Q_PROPERTY(bool confirmingAddWhileBusy READ confirmingAddWhileBusy WRITE setConfirmingAddWhileBusy NOTIFY
                   confirmingAddWhileBusyChanged)
    // The import sheet's model (an ImportModel) while the sheet shows, and
    // a number that is new for every presentation.
    Q_PROPERTY(QObject *importSheet READ importSheetObject NOTIFY importSheetChanged)
    Q_PROPERTY(int importSheetId READ importSheetId NOTIFY importSheetChanged)
    Q_PROPERTY(bool hasPendingLink READ hasPendingLink NOTIFY pendingLinkChanged)
    // The model's start-up ran to its end (it stays true).
    Q_PROPERTY(bool modelStarted READ modelStarted NOTIFY modelStartedChanged)

public:
    enum class Kind { overview, search, account, destination, background };
    struct Selection {
        Kind kind = Kind::overview;
        std::int64_t id = 0;  // account and destination only
        bool operator==(const Selection &) const = default;
    };

    explicit MainNavigation(QObject *parent = nullptr);
    ~MainNavigation() override;

    AppModel *appModel() const;
    void setAppModel(AppModel *model);

    const Selection &selection() const { return m_selection; }
    void setSelection(Selection selection);
    QString selectionKind() const;
    qint64 selectionId() const { return m_selection.id; }
    // "overview", "search", "account", "destination", "background"; an
    // unknown kind selects the overview.
    Q_INVOKABLE void select(const QString &kind, qint64 id = 0);
    // Opens the Settings window (the menus, the tray, the pages and sheets
    // that lead there), on `tab` ("general", "language", "destinations",
    // "advanced") or, with none, on the tab last chosen.
    Q_INVOKABLE void openSettings(const QString &tab = {}) { emit settingsRequested(tab); }

    bool focusSearchField() const { return m_focusSearchField; }
    void setFocusSearchField(bool value);
    bool addingAccount() const { return m_addingAccount; }
    void setAddingAccount(bool value);
    bool confirmingAddWhileBusy() const { return m_confirmingAddWhileBusy; }
    void setConfirmingAddWhileBusy(bool value);
    ImportModel *importSheet() const { return m_importSheet; }
    QObject *importSheetObject() const;
    int importSheetId() const { return m_importSheetId; }
    bool hasPendingLink() const { return m_pendingLink.has_value(); }
    const std::optional<TolmLink> &pendingLink() const { return m_pendingLink; }
    void setPendingLink(std::optional<TolmLink> link);

    bool modelStarted() const;

    // The window's own engine actions (their failures show in the model's
    // error alert): back up every account, stop whichever backup runs, check
    // one account's saved mail.
    Q_INVOKABLE void backUpAll();
    Q_INVOKABLE void stopAllBackups();
    Q_INVOKABLE void verify(qint64 accountId);

    // Every add-account action: while a backup runs (and the flow is not
    // open yet) asks first; otherwise opens the flow.
    Q_INVOKABLE void requestAddAccount();
    // "Stop Backup and Continue" of the confirmation: stops whichever backup
    // runs, then opens the flow (also when it did not stop).
    Q_INVOKABLE void stopBackupAndAdd();

    // Opens the import flow into an account (or, for an id below 1, into a
    // new offline account): nothing while the import sheet shows; the sheet
    // of the running import when one runs; otherwise asks the window for
    // files (chooseImportFiles), which answers with importFiles.
    Q_INVOKABLE void importMbox(qint64 accountId);
    // The files chosen for an import; an empty choice does nothing.
    Q_INVOKABLE void importFiles(const QList<QUrl> &files, qint64 accountId);
    // Reopens the account's interrupted import, if it has one and no import
    // sheet shows.
    Q_INVOKABLE void continueImport(qint64 accountId);
    // The import sheet closed (by its buttons or otherwise).
    Q_INVOKABLE void closeImportSheet();
    // The accounts with an import in progress, less the one this process
    // runs now, become the model's pending imports.
    Q_INVOKABLE void refreshPendingImports();

    // Resumes a paused account with its shared actions model, or a new one
    // when the model keeps none for it.
    Q_INVOKABLE void requestResume(qint64 accountId);

    // Links handed to the program (arguments, a second launch, a clicked
    // notification): the last one that parses waits in pendingLink and is
    // applied at once when the model is loaded. Emits activationRequested
    // when any parsed; returns how many did.
    Q_INVOKABLE int openLinks(const QStringList &urls);
    // Applies the waiting link: nothing before the model is loaded; the link
    // is taken and dropped while setup is incomplete; a link to an account
    // or destination the dashboard does not list selects the overview.
    Q_INVOKABLE void goToPendingLink();

    // The selection a link stands for on a dashboard.
    static Selection selectionFor(const TolmLink &link, const DashboardSnapshot &dashboard);

signals:
    void settingsRequested(const QString &tab);
    void appModelChanged();
    void selectionChanged();
    void focusSearchFieldChanged();
    void addingAccountChanged();
    void confirmingAddWhileBusyChanged();
    void importSheetChanged();
    void pendingLinkChanged();
    void modelStartedChanged();
    // The window asks for the files of an import (a file dialog).
    void chooseImportFiles(qint64 accountId);
    // The window comes to the front.
    void activationRequested();

private:
    void setImportSheet(ImportModel *model);
    void dashboardChanged();
    void importAccountChanged();

    QPointer<AppModel> m_app;
    Selection m_selection{};
    bool m_focusSearchField = false;
    bool m_addingAccount = false;
    bool m_confirmingAddWhileBusy = false;
    QPointer<ImportModel> m_importSheet;
    int m_importSheetId = 0;
    std::optional<std::int64_t> m_importAccount;
    bool m_importPending = false;  // an import is being prepared
    std::optional<TolmLink> m_pendingLink;
};

// Loads the main window into `engine` as the program shows it: its QML kept
// off the network, the module's import path, `model` and `navigation` as the
// window's initial properties. False when the window could not be loaded.
bool loadMainWindow(QQmlApplicationEngine &engine, AppModel &model, MainNavigation &navigation);

} // namespace tolm
