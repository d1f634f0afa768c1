// RestoreSheetModel: what the restore sheet shows of one RestoreModel, as
// QML values: the plan's fields and the edits of the controls, the Folders,
// Month and Into-account menus, the report of the current phase (counts,
// destination rows, failure groups with their first messages), the into
// line, the interruption text and the problem callout.
//
// The folder and month lists and the failure groups' message lines are read
// from the index off the GUI thread. Every load carries a generation; only
// the answer of the newest load is applied, so a late answer of an older
// folder never offers months that are not in the chosen folder. A read that
// fails leaves a problem line (`choicesProblem`, `failuresProblem`) instead
// of a silently empty list.
//
// Threads: GUI thread; the reads run through `runner` (the global thread
// pool by default; tests run them by hand).
#pragma once

#include "bridge/restore_records.h"
#include "index/index_read_error.h"
#include "restore/restore_failures.h"
#include "restore/restore_folders.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqml.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tolm {

class AppModel;
class RestoreModel;

class RestoreSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tolm::AppModel *appModel READ appModel WRITE setAppModel NOTIFY appModelChanged)
    Q_PROPERTY(QObject *restore READ restoreObject WRITE setRestoreObject NOTIFY restoreChanged)
    Q_PROPERTY(qint64 accountId READ accountId WRITE setAccountId NOTIFY accountIdChanged)

    // "editing", "checking", "checked", "running", "finished", "interrupted".
    Q_PROPERTY(QString phase READ phase NOTIFY updated)
    Q_PROPERTY(qint64 done READ done NOTIFY updated)
    // The running restore's total; hasTotal false while it is unknown.
    Q_PROPERTY(qint64 total READ total NOTIFY updated)
    Q_PROPERTY(bool hasTotal READ hasTotal NOTIFY updated)
    Q_PROPERTY(QString accountLabel READ accountLabel NOTIFY updated)
    Q_PROPERTY(QString providerName READ providerName NOTIFY updated)
    Q_PROPERTY(bool messagesScope READ messagesScope NOTIFY updated)
    Q_PROPERTY(qint64 messageCount READ messageCount NOTIFY updated)
    // -1: all folders; "": all months; -1: no account chosen.
    Q_PROPERTY(qint64 folderId READ folderId NOTIFY updated)
    Q_PROPERTY(QString month READ month NOTIFY updated)
    Q_PROPERTY(qint64 intoAccountId READ intoAccountId NOTIFY updated)
    Q_PROPERTY(QString toFolder READ toFolder WRITE setToFolder NOTIFY updated)
    Q_PROPERTY(bool keepFolders READ keepFolders WRITE setKeepFolders NOTIFY updated)
    Q_PROPERTY(bool includeStillOnServer READ includeStillOnServer WRITE setIncludeStillOnServer NOTIFY updated)
    Q_PROPERTY(QString destinationLabel READ destinationLabel NOTIFY updated)
    Q_PROPERTY(QString intoLine READ intoLine NOTIFY updated)

    // Menu entries, each {text, value}.
    Q_PROPERTY(QVariantList folderOptions READ folderOptions NOTIFY updated)
    Q_PROPERTY(QVariantList monthOptions READ monthOptions NOTIFY updated)
    Q_PROPERTY(QVariantList intoOptions READ intoOptions NOTIFY updated)
    // An offline source has accounts to restore into.
    Q_PROPERTY(bool hasDestinations READ hasDestinations NOTIFY updated)
    Q_PROPERTY(QString choicesProblem READ choicesProblem NOTIFY updated)
    Q_PROPERTY(bool loadingChoices READ loadingChoices NOTIFY updated)

    // The current phase's report (checked, finished, interrupted): empty
    // when it has none.
    Q_PROPERTY(QVariantMap report READ report NOTIFY updated)
    Q_PROPERTY(QVariantList destinationRows READ destinationRows NOTIFY updated)
    Q_PROPERTY(QVariantList failureGroups READ failureGroups NOTIFY updated)
    Q_PROPERTY(QString failuresProblem READ failuresProblem NOTIFY updated)
    Q_PROPERTY(QString interruptionText READ interruptionText NOTIFY updated)
    // The finished report's header: whether messages were left out first.
    Q_PROPERTY(QString reportTitle READ reportTitle NOTIFY updated)
    Q_PROPERTY(QString problemTitle READ problemTitle NOTIFY updated)
    Q_PROPERTY(QString problemDetail READ problemDetail NOTIFY updated)

public:
    // Work run off the GUI thread; it returns what to apply on the GUI thread.
    using Work = std::function<std::function<void()>()>;
    // Index reads; an empty function reads nothing.
    struct Reads {
        std::function<IndexResult<std::vector<RestoreFolderChoice>>(std::int64_t account)> folders;
        std::function<IndexResult<std::vector<std::string>>(std::int64_t account, std::optional<std::int64_t> folder)>
            months;
        std::function<IndexResult<std::vector<FailedMessage>>(const std::vector<std::int64_t> &ids, std::size_t limit)>
            failed;
    };

    explicit RestoreSheetModel(QObject *parent = nullptr);
    ~RestoreSheetModel() override;

    AppModel *appModel() const;
    void setAppModel(AppModel *model);
    QObject *restoreObject() const;
    RestoreModel *restore() const;
    void setRestoreObject(QObject *model);
    void setRestore(RestoreModel *model);
    qint64 accountId() const { return m_accountId; }
    void setAccountId(qint64 id);

    // Seams for tests: how the reads are made and where they run. Setting
    // the reads reloads the choices.
    void setReads(Reads reads);
    std::function<void(Work)> runner;
    // A fixed report instead of the phase's (tests of the report's values).
    void setReportForTest(std::optional<RestoreReport> report, bool gmail);

    QString phase() const;
    qint64 done() const;
    qint64 total() const;
    bool hasTotal() const;
    QString accountLabel() const;
    QString providerName() const;
    bool messagesScope() const;
    qint64 messageCount() const;
    qint64 folderId() const;
    QString month() const;
    qint64 intoAccountId() const;
    QString toFolder() const;
    void setToFolder(const QString &name);
    bool keepFolders() const;
    void setKeepFolders(bool on);
    bool includeStillOnServer() const;
    void setIncludeStillOnServer(bool on);
    QString destinationLabel() const;
    QString intoLine() const;

    QVariantList folderOptions() const;
    QVariantList monthOptions() const;
    QVariantList intoOptions() const;
    bool hasDestinations() const;
    QString choicesProblem() const;
    bool loadingChoices() const { return m_foldersLoading || m_monthsLoading; }

    QVariantMap report() const;
    QVariantList destinationRows() const;
    QVariantList failureGroups() const;
    QString failuresProblem() const { return m_failuresProblem; }
    QString interruptionText() const;
    QString reportTitle() const;
    QString problemTitle() const;
    QString problemDetail() const;

    // The menus' edits of the plan: a folder (-1: all except Trash and
    // Spam) clears the month; a month ("": all months) keeps the folder.
    Q_INVOKABLE void chooseFolder(qint64 folderId);
    Q_INVOKABLE void chooseMonth(const QString &month);
    Q_INVOKABLE void chooseInto(qint64 accountId);
    // Reads the folders, then the months, afresh.
    Q_INVOKABLE void loadChoices();

    // The months list now, as the index gave it (tests).
    const std::vector<std::string> &months() const { return m_months; }
    const std::vector<RestoreFolderChoice> &folders() const { return m_folders; }
    // The message lines of a failure group by its key (tests).
    const std::map<std::string, std::vector<FailedMessage>> &failedMessages() const { return m_lines; }

signals:
    void appModelChanged();
    void restoreChanged();
    void accountIdChanged();
    // Anything shown may have changed.
    void updated();

private:
    void loadMonths();
    void loadFailures();
    void planEdited();
    void phaseChanged();
    void run(Work work);
    const RestoreReport *currentReport() const;
    bool gmail() const;
    std::optional<std::int64_t> currentFolder() const;

    QPointer<AppModel> m_appModel;
    QPointer<RestoreModel> m_restore;
    qint64 m_accountId = 0;
    Reads m_reads;
    bool m_readsGiven = false;

    std::vector<RestoreFolderChoice> m_folders;
    std::vector<std::string> m_months;
    bool m_foldersFailed = false;
    bool m_monthsFailed = false;
    bool m_foldersLoading = false;
    bool m_monthsLoading = false;
    quint64 m_foldersGeneration = 0;
    quint64 m_monthsGeneration = 0;
    std::optional<std::int64_t> m_monthsFolder; // the folder of the months shown
    bool m_monthsFolderKnown = false;

    std::map<std::string, std::vector<FailedMessage>> m_lines;
    QString m_failuresProblem;
    quint64 m_failuresGeneration = 0;
    std::optional<std::optional<std::int64_t>> m_failuresRun; // the run id the lines belong to
    std::optional<RestoreReport> m_testReport;
    bool m_testGmail = false;
};

} // namespace tolm
