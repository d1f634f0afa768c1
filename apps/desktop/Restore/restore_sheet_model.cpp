/*
 * Turns one restore model, the app model and index reads into values and menu entries for QML. The
 * getters compute their answers from the current plan, phase and lists, and `updated` tells QML to
 * read them again. An edit copies the plan, changes it and hands it back through setPlan; the
 * model's planChanged signal then leads to planEdited, which reloads the months if the folder
 * differs. Folder, month and failure reads go through `runner`, and the step they return stores
 * the result only if its generation is still the newest. Folders load first, and their answer
 * starts the months load.
 */
#include "restore_sheet_model.h"

#include "account_page_rules.h"
#include "app_model_follow.h"
#include "restore_texts.h"

#include "app_model.h"
#include "index/tolm_index.h"
#include "restore/restore_model.h"
#include "services/bidi_text.h"
#include "services/grouped_number.h"

#include <QCoreApplication>
#include <QDate>
#include <QLocale>
#include <QThreadPool>

namespace tolm {

namespace {

QString fromStd(const std::string &text)
{
    return QString::fromStdString(text);
}

QVariantMap option(const QString &text, const QVariant &value)
{
    return QVariantMap{{QStringLiteral("text"), text}, {QStringLiteral("value"), value}};
}

// The folder and month of a plan's folders scope.
const RestorePlan::Scope::Folders *foldersOf(const RestorePlan &plan)
{
    // get_if gives null for a scope of messages, so callers test the result first. The pointer
    // leads into `plan` and is good only as long as that plan lives.
    return std::get_if<RestorePlan::Scope::Folders>(&plan.scope.value);
}

// How many message lines a failure group shows.
constexpr std::size_t linesPerGroup = 3;

} // namespace

RestoreSheetModel::RestoreSheetModel(QObject *parent) : QObject(parent)
{
    // The default runner does the read on a pool thread and brings the returned step back by a
    // queued call, so the results are stored on this object's thread. A runner put in its place
    // has to keep that order: the work first, then its result on the GUI thread.
    runner = [this](Work work) {
        QPointer<RestoreSheetModel> self(this);
        QThreadPool::globalInstance()->start([self, work = std::move(work)] {
            std::function<void()> apply = work();
            if (!self)
                return;
            QMetaObject::invokeMethod(
                self.data(),
                [self, apply = std::move(apply)] {
                    if (self)
                        apply();
                },
                Qt::QueuedConnection);
        });
    };
    // The menu texts are translated when read, so after a language change a signal is enough to
    // renew them.
    followLanguage(this, [this] { emit updated(); });
}

RestoreSheetModel::~RestoreSheetModel() = default;

void RestoreSheetModel::run(Work work)
{
    runner(std::move(work));
}

AppModel *RestoreSheetModel::appModel() const
{
    return m_appModel.data();
}

RestoreModel *RestoreSheetModel::restore() const
{
    return m_restore.data();
}

void RestoreSheetModel::setAppModel(AppModel *model)
{
    if (m_appModel == model)
        return;
    m_appModel = model;
    if (!m_readsGiven && model) {
        // The index as the app model holds it at the time of each read.
        QPointer<AppModel> app(model);
        auto index = [app]() -> std::shared_ptr<TolmIndex> { return app ? app->index() : nullptr; };
        m_reads.folders = [index](std::int64_t account) -> IndexResult<std::vector<RestoreFolderChoice>> {
            // The local shared_ptr keeps the index alive for the whole read, even if the app model
            // lets go of it meanwhile.
            const std::shared_ptr<TolmIndex> open = index();
            // With no index open the answer is an empty list, not an error, so choicesProblem
            // stays empty.
            if (!open)
                return std::vector<RestoreFolderChoice>{};
            return restoreFolders(*open, account);
        };
        m_reads.months = [index](std::int64_t account,
                                 std::optional<std::int64_t> folder) -> IndexResult<std::vector<std::string>> {
            const std::shared_ptr<TolmIndex> open = index();
            if (!open)
                return std::vector<std::string>{};
            return restoreMonths(*open, account, folder);
        };
        m_reads.failed = [index](const std::vector<std::int64_t> &ids,
                                 std::size_t limit) -> IndexResult<std::vector<FailedMessage>> {
            const std::shared_ptr<TolmIndex> open = index();
            if (!open)
                return std::vector<FailedMessage>{};
            return tolm::failedMessages(*open, ids, limit);
        };
    }
    emit appModelChanged();
    emit updated();
    loadChoices();
}

// Reads set here outlast a later setAppModel, which leaves them alone once m_readsGiven is true.
// An empty function in `reads` makes the matching load return at once.
void RestoreSheetModel::setReads(Reads reads)
{
    m_reads = std::move(reads);
    m_readsGiven = true;
    loadChoices();
    loadFailures();
}

QObject *RestoreSheetModel::restoreObject() const
{
    return m_restore.data();
}

void RestoreSheetModel::setRestoreObject(QObject *model)
{
    // An object of another type casts to null, which detaches the current model just as passing
    // null does.
    setRestore(qobject_cast<RestoreModel *>(model));
}

void RestoreSheetModel::setRestore(RestoreModel *model)
{
    if (m_restore == model)
        return;
    // Only the links from the old model to this object are cut. Without this, a late signal of the
    // old model would still refresh the sheet and could start loads.
    if (m_restore)
        disconnect(m_restore, nullptr, this, nullptr);
    // Set before any signal goes out, because the getters and loads that follow read it.
    m_restore = model;
    if (model) {
        connect(model, &RestoreModel::planChanged, this, &RestoreSheetModel::planEdited);
        connect(model, &RestoreModel::phaseChanged, this, &RestoreSheetModel::phaseChanged);
        connect(model, &RestoreModel::stateChanged, this, &RestoreSheetModel::updated);
        connect(model, &RestoreModel::problemChanged, this, &RestoreSheetModel::updated);
    }
    emit restoreChanged();
    emit updated();
    // Both loads follow a change of model: the menus belong to its plan's account, the failure
    // lines to its report.
    loadChoices();
    loadFailures();
}

void RestoreSheetModel::setAccountId(qint64 id)
{
    if (m_accountId == id)
        return;
    m_accountId = id;
    emit accountIdChanged();
    emit updated();
}

// An empty `report` goes back to the phase's own report, and `gmail` only counts while a report is
// set.
void RestoreSheetModel::setReportForTest(std::optional<RestoreReport> report, bool gmail)
{
    m_testReport = std::move(report);
    m_testGmail = gmail;
    emit updated();
    loadFailures();
}

// --- Source and plan ---------------------------------------------------------

QString RestoreSheetModel::phase() const
{
    if (!m_restore)
        return QStringLiteral("editing");
    switch (m_restore->phaseKind()) {
    case RestoreModel::PhaseKind::checked: return QStringLiteral("checked");
    case RestoreModel::PhaseKind::running: return QStringLiteral("running");
    case RestoreModel::PhaseKind::finished: return QStringLiteral("finished");
    case RestoreModel::PhaseKind::interrupted: return QStringLiteral("interrupted");
    case RestoreModel::PhaseKind::editing: return QStringLiteral("editing");
    case RestoreModel::PhaseKind::checking: return QStringLiteral("checking");
    }
    // Reached only for a value outside the enumerators; the sheet then treats it as editing.
    return QStringLiteral("editing");
}

qint64 RestoreSheetModel::done() const
{
    return m_restore ? m_restore->phase().done : 0;
}

// An unknown total reads as 0 here, the same as a true total of 0; hasTotal tells the two apart.
qint64 RestoreSheetModel::total() const
{
    return m_restore ? m_restore->phase().total.value_or(0) : 0;
}

bool RestoreSheetModel::hasTotal() const
{
    return m_restore && m_restore->phase().total.has_value();
}

QString RestoreSheetModel::accountLabel() const
{
    // The plan's account wins over accountId, which serves until a restore model is set. An
    // account the app model does not list gives an empty label.
    const std::int64_t id = m_restore ? m_restore->plan().accountID : m_accountId;
    if (m_appModel) {
        if (const std::optional<AccountRecord> record = m_appModel->account(id))
            return fromStd(record->label);
    }
    return {};
}

QString RestoreSheetModel::serviceName() const
{
    const std::int64_t id = m_restore ? m_restore->plan().accountID : m_accountId;
    if (m_appModel) {
        if (const std::optional<AccountRecord> record = m_appModel->account(id))
            return AccountPageRules::serviceName(record->provider);
    }
    return {};
}

bool RestoreSheetModel::messagesScope() const
{
    return m_restore && std::holds_alternative<RestorePlan::Scope::Messages>(m_restore->plan().scope.value);
}

qint64 RestoreSheetModel::messageCount() const
{
    if (!m_restore)
        return 0;
    if (const auto *messages = std::get_if<RestorePlan::Scope::Messages>(&m_restore->plan().scope.value))
        return static_cast<qint64>(messages->ids.size());
    return 0;
}

// A plan can list several folders but the menu shows one, so the first stands for the choice. No
// model, a messages scope and an empty list all give nothing, which folderId turns into -1.
std::optional<std::int64_t> RestoreSheetModel::currentFolder() const
{
    if (!m_restore)
        return std::nullopt;
    const auto *folders = foldersOf(m_restore->plan());
    if (!folders || folders->ids.empty())
        return std::nullopt;
    return folders->ids.front();
}

qint64 RestoreSheetModel::folderId() const
{
    return currentFolder().value_or(-1);
}

QString RestoreSheetModel::month() const
{
    if (!m_restore)
        return {};
    const auto *folders = foldersOf(m_restore->plan());
    // A plan without a month and a messages scope both give an empty string, the value of the “All
    // months” entry.
    return folders && folders->month ? fromStd(*folders->month) : QString();
}

qint64 RestoreSheetModel::intoAccountId() const
{
    return m_restore && m_restore->plan().intoAccountID ? *m_restore->plan().intoAccountID : -1;
}

QString RestoreSheetModel::toFolder() const
{
    return m_restore ? fromStd(m_restore->plan().toFolder) : QString();
}

// The plan edits share this shape: refused while the model is busy, then the plan is copied, one
// field changed and setPlan called. Nothing is emitted here; the refresh comes from the model's
// planChanged signal.
void RestoreSheetModel::setToFolder(const QString &name)
{
    if (!m_restore || m_restore->busy())
        return;
    RestorePlan plan = m_restore->plan();
    plan.toFolder = name.toStdString();
    m_restore->setPlan(std::move(plan));
}

bool RestoreSheetModel::keepFolders() const
{
    return m_restore && m_restore->plan().keepFolders;
}

void RestoreSheetModel::setKeepFolders(bool on)
{
    if (!m_restore || m_restore->busy())
        return;
    RestorePlan plan = m_restore->plan();
    plan.keepFolders = on;
    m_restore->setPlan(std::move(plan));
}

bool RestoreSheetModel::includeStillOnServer() const
{
    return m_restore && m_restore->plan().includeStillOnServer;
}

void RestoreSheetModel::setIncludeStillOnServer(bool on)
{
    if (!m_restore || m_restore->busy())
        return;
    RestorePlan plan = m_restore->plan();
    plan.includeStillOnServer = on;
    m_restore->setPlan(std::move(plan));
}

// A source that is not offline is restored into its own account, so its label serves. For an
// offline source the chosen account is looked up by id among the destinations; none chosen, or one
// not listed, gives an empty string.
QString RestoreSheetModel::destinationLabel() const
{
    if (!m_restore)
        return {};
    if (!m_restore->offlineSource())
        return accountLabel();
    const std::optional<std::int64_t> into = m_restore->plan().intoAccountID;
    for (const RestoreDestinationAccount &destination : m_restore->destinations()) {
        if (into && destination.id == *into)
            return fromStd(destination.label);
    }
    return {};
}

// Both values go into one arg() call, which fills the placeholders in a single pass. With two
// chained calls a folder named “Old %2” would have its own %2 replaced by the account. Each value
// is isolated so that a right-to-left name does not reorder the text around it.
QString RestoreSheetModel::intoLine() const
{
    //: Where a restore goes: the new folder, then the account
    return tr("From this computer’s copy · into “%1” · %2").arg(bidi::isolated(toFolder()),
                                                                 bidi::isolated(destinationLabel()));
}

void RestoreSheetModel::chooseFolder(qint64 folderId)
{
    // A messages scope is left alone: writing a folders scope over it would drop the chosen
    // messages.
    if (!m_restore || m_restore->busy() || messagesScope())
        return;
    RestorePlan plan = m_restore->plan();
    // The scope is built without a month, since the old month may have no messages in the new
    // folder. A folderId of 12 gives {12}, and -1 gives an empty list, which stands for all
    // folders.
    plan.scope = RestorePlan::Scope::folders(folderId < 0 ? std::vector<std::int64_t>{}
                                                          : std::vector<std::int64_t>{folderId});
    m_restore->setPlan(std::move(plan));
}

void RestoreSheetModel::chooseMonth(const QString &month)
{
    if (!m_restore || m_restore->busy() || messagesScope())
        return;
    RestorePlan plan = m_restore->plan();
    // The scope is rebuilt whole, so the folder is taken from the old plan first and passed along.
    // With folder 12 chosen, an empty `month` gives {12} and no month.
    const std::optional<std::int64_t> folder = currentFolder();
    plan.scope = RestorePlan::Scope::folders(folder ? std::vector<std::int64_t>{*folder} : std::vector<std::int64_t>{},
                                             month.isEmpty() ? std::nullopt : std::optional(month.toStdString()));
    m_restore->setPlan(std::move(plan));
}

void RestoreSheetModel::chooseInto(qint64 accountId)
{
    // The “Choose…” entry has the value -1 and is ignored here, so a chosen account can be
    // replaced by another but not cleared.
    if (!m_restore || m_restore->busy() || accountId < 0)
        return;
    RestorePlan plan = m_restore->plan();
    plan.intoAccountID = accountId;
    m_restore->setPlan(std::move(plan));
}

// The folder is compared with that of the last months answer, not of the last request, so an edit
// made while a load is under way can start another. The generation then decides which answer
// counts.
void RestoreSheetModel::planEdited()
{
    emit updated();
    // A new folder (or all of them) has months of its own.
    if (!m_monthsFolderKnown || m_monthsFolder != currentFolder())
        loadMonths();
}

void RestoreSheetModel::phaseChanged()
{
    emit updated();
    // A new phase can bring a report or take it away; loadFailures decides from the run id whether
    // to read.
    loadFailures();
}

// --- Menus ---------------------------------------------------------------------

void RestoreSheetModel::loadChoices()
{
    // A messages scope has no folder or month to choose, so nothing is read for it.
    if (!m_restore || messagesScope() || !m_reads.folders)
        return;
    // A new number makes earlier loads stale: if load 1 is still reading when load 2 starts,
    // answer 1 finds generation 2 and is dropped.
    const quint64 generation = ++m_foldersGeneration;
    const std::int64_t account = m_restore->plan().accountID;
    m_foldersLoading = true;
    QPointer<RestoreSheetModel> self(this);
    // The account and the read function are copied into the work because it runs off the GUI
    // thread, where the members may be changing.
    run([self, generation, account, read = m_reads.folders]() -> std::function<void()> {
        IndexResult<std::vector<RestoreFolderChoice>> result = read(account);
        return [self, generation, result = std::move(result)] {
            // A stale answer also leaves m_foldersLoading alone, since the newer load still owns
            // that flag.
            if (!self || generation != self->m_foldersGeneration)
                return;
            self->m_foldersLoading = false;
            self->m_foldersFailed = !result.has_value();
            // A failed read empties the list, so the menu keeps only its “All except Trash and
            // Spam” entry and choicesProblem tells why.
            self->m_folders = result ? *result : std::vector<RestoreFolderChoice>{};
            emit self->updated();
            // Months are read again after each folders answer that counts, even when the chosen
            // folder is the same, because the account may be another one.
            self->loadMonths();
        };
    });
    // Lets loadingChoices show the load just started.
    emit updated();
}

void RestoreSheetModel::loadMonths()
{
    if (!m_restore || messagesScope() || !m_reads.months)
        return;
    const quint64 generation = ++m_monthsGeneration;
    const std::int64_t account = m_restore->plan().accountID;
    // The folder is fixed at the request and stored with the answer, so monthOptions can tell
    // whether the list still fits the plan.
    const std::optional<std::int64_t> folder = currentFolder();
    m_monthsLoading = true;
    QPointer<RestoreSheetModel> self(this);
    run([self, generation, account, folder, read = m_reads.months]() -> std::function<void()> {
        IndexResult<std::vector<std::string>> result = read(account, folder);
        return [self, generation, folder, result = std::move(result)] {
            // Only the newest load counts: an older one is of another folder.
            if (!self || generation != self->m_monthsGeneration)
                return;
            self->m_monthsLoading = false;
            self->m_monthsFailed = !result.has_value();
            self->m_months = result ? *result : std::vector<std::string>{};
            self->m_monthsFolder = folder;
            self->m_monthsFolderKnown = true;
            emit self->updated();
        };
    });
    emit updated();
}

QVariantList RestoreSheetModel::folderOptions() const
{
    // The value -1 is what folderId returns when no folder is chosen, so the menu can match its
    // entry to the plan.
    QVariantList options{option(tr("All except Trash and Spam"), qint64(-1))};
    for (const RestoreFolderChoice &folder : m_folders)
        options << option(RestoreTexts::folderLabel(folder), qint64(folder.id));
    return options;
}

QString RestoreSheetModel::choicesProblem() const
{
    // One line is shown at a time: a folders failure hides a months failure.
    if (m_foldersFailed)
        return tr("The folders of this backup couldn’t be read, so only all folders can be chosen.");
    if (m_monthsFailed)
        return tr("The months of this backup couldn’t be read, so only all months can be chosen.");
    return {};
}

QVariantList RestoreSheetModel::monthOptions() const
{
    // After a switch from folder 12 to 15, only “All months” is offered until the months of 15
    // arrive.
    QVariantList options{option(tr("All months"), QString())};
    // Months are offered only for the folder they were read for.
    if (m_monthsFolderKnown && m_monthsFolder == currentFolder()) {
        const QLocale locale;
        for (const std::string &month : m_months)
            options << option(RestoreTexts::monthLabel(fromStd(month), locale), fromStd(month));
    }
    return options;
}

QVariantList RestoreSheetModel::intoOptions() const
{
    QVariantList options;
    if (!m_restore)
        return options;
    // The “Choose…” entry is there only until an account is chosen; its -1 matches intoAccountId.
    if (!m_restore->plan().intoAccountID)
        options << option(tr("Choose…"), qint64(-1));
    for (const RestoreDestinationAccount &destination : m_restore->destinations()) {
        QString text = fromStd(destination.label);
        // The user name is added only when it differs from the label: label “Work” with user
        // “office” gives “Work (office)”, while “office” for both gives just “office”.
        if (!destination.username.empty() && destination.username != destination.label)
            text += QStringLiteral(" (%1)").arg(fromStd(destination.username));
        options << option(text, qint64(destination.id));
    }
    return options;
}

bool RestoreSheetModel::hasDestinations() const
{
    return m_restore && !m_restore->destinations().empty();
}

// --- Report --------------------------------------------------------------------

const RestoreReport *RestoreSheetModel::currentReport() const
{
    // A report set for tests comes before the phase's, even with no model. The pointer leads into
    // m_testReport or the model's phase, so use it at once and do not keep it across a change of
    // either.
    if (m_testReport)
        return &*m_testReport;
    if (!m_restore)
        return nullptr;
    const RestoreModel::Phase &phase = m_restore->phase();
    return phase.report ? &*phase.report : nullptr;
}

bool RestoreSheetModel::gmail() const
{
    // Follows currentReport: a test report brings its own flag, so report and flag come from the
    // same source.
    if (m_testReport)
        return m_testGmail;
    return m_restore && m_restore->destinationIsGmail();
}

QVariantMap RestoreSheetModel::report() const
{
    const RestoreReport *report = currentReport();
    if (!report)
        return {};
    // refusedThenFound adds two counts: 2 refused but stored and 3 accepted on retry give 5. A
    // missing interruption becomes an empty string.
    return QVariantMap{
        {QStringLiteral("planned"), qint64(report->planned())},
        {QStringLiteral("stillOnServer"), qint64(report->stillOnServer())},
        {QStringLiteral("appended"), qint64(report->appended())},
        {QStringLiteral("alreadyPresent"), qint64(report->alreadyPresent())},
        {QStringLiteral("failed"), qint64(report->failed())},
        {QStringLiteral("keptFolders"), report->keptFolders()},
        {QStringLiteral("toFolder"), fromStd(report->toFolder)},
        {QStringLiteral("dryRun"), report->dryRun},
        {QStringLiteral("refusedThenFound"), qint64(report->refusedButStored + report->acceptedOnRetry)},
        {QStringLiteral("interruption"), report->interruption ? fromStd(*report->interruption) : QString()},
        {QStringLiteral("failureGroups"), qint64(report->failures.size())},
    };
}

QVariantList RestoreSheetModel::destinationRows() const
{
    const RestoreReport *report = currentReport();
    QVariantList rows;
    // Without kept folders there are no rows, even if the report lists destinations.
    if (!report || !report->keptFolders())
        return rows;
    const QString toFolder = fromStd(report->toFolder);
    for (const RestoreReport::Destination &destination : report->destinations) {
        rows << QVariantMap{
            {QStringLiteral("key"), fromStd(destination.destination)},
            {QStringLiteral("name"), RestoreTexts::destinationName(fromStd(destination.destination), toFolder)},
            {QStringLiteral("counts"), RestoreTexts::destinationCounts(destination, report->dryRun)},
            {QStringLiteral("failed"), destination.failed > 0},
        };
    }
    return rows;
}

QVariantList RestoreSheetModel::failureGroups() const
{
    const RestoreReport *report = currentReport();
    QVariantList groups;
    if (!report)
        return groups;
    const QDate today = QDate::currentDate();
    for (const RestoreReport::FailureGroup &group : report->failures) {
        const RestoreFailureReason reason = restoreFailureReasonOfCode(group.reason);
        QVariantList lines;
        // The lines arrive later than the report, so a group without an entry yet is shown with
        // its title and advice but no lines.
        const auto found = m_lines.find(group.id());
        if (found != m_lines.end()) {
            // The cap holds here too, whatever the read returned: 5 messages found still give 3
            // lines.
            for (std::size_t i = 0; i < found->second.size() && i < linesPerGroup; ++i) {
                const FailedMessage &message = found->second[i];
                const QString subject = message.subject ? bidi::isolated(fromStd(*message.subject)) : QString();
                lines << QVariantMap{
                    {QStringLiteral("id"), qint64(message.id)},
                    {QStringLiteral("date"), RestoreTexts::dateLabel(message.internalDate, today)},
                    {QStringLiteral("subject"), subject.isEmpty() ? tr("(no subject)") : subject},
                };
            }
        }
        // “more” stays empty while there are no lines. After that it is made from the group's full
        // count and the lines shown, for example 10 and 3.
        groups << QVariantMap{
            {QStringLiteral("key"), fromStd(group.id())},
            {QStringLiteral("title"), RestoreTexts::groupTitle(group, gmail())},
            {QStringLiteral("advice"), RestoreTexts::failureAdvice(reason)},
            {QStringLiteral("symbol"), RestoreTexts::failureSymbol(reason)},
            {QStringLiteral("answer"), group.answer ? fromStd(*group.answer) : QString()},
            {QStringLiteral("lines"), lines},
            {QStringLiteral("more"), lines.isEmpty() ? QString() : RestoreTexts::moreLine(group.count, lines.size())},
        };
    }
    return groups;
}

void RestoreSheetModel::loadFailures()
{
    const RestoreReport *report = currentReport();
    if (!report || report->failures.empty()) {
        // Nothing to look up; a later report loads afresh.
        if (m_failuresRun) {
            // Raising the generation drops a read still under way, which would otherwise fill
            // m_lines again after they are cleared.
            ++m_failuresGeneration;
            m_failuresRun.reset();
            m_lines.clear();
            m_failuresProblem.clear();
            emit updated();
        }
        return;
    }
    if (!m_reads.failed || (m_failuresRun && *m_failuresRun == report->runId))
        return;
    const quint64 generation = ++m_failuresGeneration;
    // Noted when the load starts, not when it is answered, so further phase changes of the same
    // run do not start a second read.
    m_failuresRun = report->runId;
    // Group keys and message ids are copied so that the work does not read the report, which a
    // phase change can replace.
    std::vector<std::pair<std::string, std::vector<std::int64_t>>> pairs;
    for (const RestoreReport::FailureGroup &group : report->failures)
        pairs.emplace_back(group.id(), group.messageIds);
    QPointer<RestoreSheetModel> self(this);
    run([self, generation, pairs = std::move(pairs), read = m_reads.failed]() -> std::function<void()> {
        std::map<std::string, std::vector<FailedMessage>> lines;
        bool failed = false;
        for (const auto &[key, ids] : pairs) {
            IndexResult<std::vector<FailedMessage>> found = read(ids, linesPerGroup);
            // A failed read leaves this group with an empty list while the other groups keep their
            // lines; one problem line covers all failures.
            if (!found)
                failed = true;
            lines[key] = found ? *found : std::vector<FailedMessage>{};
        }
        return [self, generation, failed, lines = std::move(lines)] {
            // A load for an older run never replaces the newer one.
            if (!self || generation != self->m_failuresGeneration)
                return;
            self->m_lines = lines;
            self->m_failuresProblem = failed ? tr("Some of the messages couldn’t be looked up in the backup.")
                                             : QString();
            emit self->updated();
        };
    });
}

QString RestoreSheetModel::reportTitle() const
{
    const RestoreReport *report = currentReport();
    return report ? RestoreTexts::reportTitle(*report) : QString();
}

QString RestoreSheetModel::interruptionText() const
{
    // A missing report is passed on as an empty optional, so RestoreTexts still gives the text for
    // that case.
    std::optional<RestoreReport> report;
    if (const RestoreReport *current = currentReport())
        report = *current;
    // With an offline source the messages go to the chosen destination, so that account's label is
    // the one named as lost.
    const QString lostTo = m_restore && m_restore->offlineSource() ? destinationLabel() : serviceName();
    return RestoreTexts::interruptionText(report, lostTo);
}

// Title and detail are both empty while the model has no problem, and are made from the current
// problem at each read.
QString RestoreSheetModel::problemTitle() const
{
    if (!m_restore || !m_restore->problem())
        return {};
    return RestoreTexts::problem(*m_restore->problem()).title;
}

QString RestoreSheetModel::problemDetail() const
{
    if (!m_restore || !m_restore->problem())
        return {};
    return RestoreTexts::problem(*m_restore->problem()).detail;
}

} // namespace tolm

#include "moc_restore_sheet_model.cpp"
