// The import sheet's model: the choice, starting the import, following the
// job, the ledger entry of an import that has not finished with every file.
#include "import/import_model.h"

#include "bridge/continuation.h"
#include "bridge/tolm_core.h"
#include "bridge/unicode_text.h"
#include "services/log_categories.h"

#include <QCoreApplication>
#include <QFuture>

#include <algorithm>

namespace tolm {

namespace {

// The same word finds a running job, tells the follower which kind to follow and names the
// progress row's phase, so the three must agree.
constexpr const char *kImportKind = "import";

// Stands in wherever a run fails and the engine supplied no error of its own.
TolmError withoutReport()
{
    return TolmError(12, "the job ended without a report", std::nullopt);
}

// The status could not be read for a while: the job may well still run.
TolmError outOfSight()
{
    return TolmError(12, "the import can't be seen now; it may still be running", std::nullopt);
}

// Splits at "/" and drops empty pieces: "/a//b/" gives "a" and "b". When no slash is left, the end
// is cut to the folder's size, so the last piece is still taken and the next start lies past the
// end, which stops the loop.
std::vector<std::string> pieces(const std::string &folder)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= folder.size()) {
        const std::size_t end = std::min(folder.find('/', start), folder.size());
        if (end > start)
            parts.push_back(folder.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// What one run brings back from the pool: an import the engine still runs
// (when continuing), or the reply to a new one.
struct RunOutcome {
    // Must be tested first: when it is set, the reply below still holds its default value and
    // means nothing.
    std::optional<std::int64_t> runningJob;
    Result<ImportStarted> started = ImportStarted{};
};

} // namespace

// The follower is built from m_deps, not from the parameter, which has been moved from by then.
// Members are initialized in the order of their declaration, so m_deps has to stay declared ahead
// of m_follower.
ImportModel::ImportModel(ImportDiscovery discovery, std::vector<std::string> paths, std::vector<QByteArray> grants,
                         std::optional<Into> into, Dependencies dependencies, QObject *parent)
    : QObject(parent), m_discovery(std::move(discovery)), m_paths(std::move(paths)), m_deps(std::move(dependencies)),
      m_initialGrants(std::move(grants)), m_follower(m_deps.engine, m_deps.timing)
{
    if (into) {
        m_accountID = into->first;
        m_accountLabel = into->second;
        m_accountName = into->second;
    } else {
        m_accountName = defaultName(*m_discovery);
    }
    m_totalBytes = m_discovery->totalBytes;
    if (m_deps.destinations) {
        // Every destination offered starts out chosen; the user takes away what is not wanted.
        for (const std::int64_t id : m_deps.destinations())
            m_destinations.chosen.insert(id);
    }
    connect(&m_follower, &JobFollower::progressRead, this, &ImportModel::showProgress);
    connect(&m_follower, &JobFollower::jobEnded, this, &ImportModel::settle);
    connect(&m_follower, &JobFollower::jobMissing, this, [this] { lostSight(withoutReport()); });
    connect(&m_follower, &JobFollower::jobUnseen, this, [this] { lostSight(outOfSight()); });
}

// Continues an import from its ledger entry. There is no discovery and the phase begins as
// interrupted, so canStart() is false and resume() is the way on. The label is copied into the
// name before it is moved into the account label, which relies on the name being declared first.
ImportModel::ImportModel(PendingImport pending, std::string label, Dependencies dependencies, QObject *parent)
    : QObject(parent), m_paths(std::move(pending.paths)), m_accountName(label), m_format(pending.format),
      m_accountID(pending.accountID), m_accountLabel(std::move(label)), m_phase(Phase::interrupted()),
      m_totalBytes(pending.totalBytes), m_deps(std::move(dependencies)), m_follower(m_deps.engine, m_deps.timing)
{
    connect(&m_follower, &JobFollower::progressRead, this, &ImportModel::showProgress);
    connect(&m_follower, &JobFollower::jobEnded, this, &ImportModel::settle);
    connect(&m_follower, &JobFollower::jobMissing, this, [this] { lostSight(withoutReport()); });
    connect(&m_follower, &JobFollower::jobUnseen, this, [this] { lostSight(outOfSight()); });
}

ImportModel::~ImportModel() = default;

// One file in "Mail/2024" proposes "2024", its innermost folder. Several files in "Mail/a" and
// "Mail/b" of the same input propose "Mail", the outermost one they share. Files of different
// inputs, or any file without a folder among several, lead to the general name.
std::string ImportModel::defaultName(const ImportDiscovery &discovery)
{
    if (discovery.takeout)
        return "Google Takeout";
    const auto &files = discovery.files;
    if (files.size() == 1 && !files.front().folder.empty()) {
        const auto parts = pieces(files.front().folder);
        return parts.empty() ? files.front().folder : parts.back();
    }
    if (files.size() >= 2) {
        auto firstPiece = [](const ImportDiscovery::File &file) {
            const auto parts = pieces(file.folder);
            return parts.empty() ? std::string() : parts.front();
        };
        const std::string first = firstPiece(files.front());
        const bool common = !first.empty() && std::all_of(files.begin(), files.end(), [&](const auto &file) {
            return file.input == files.front().input && firstPiece(file) == first;
        });
        if (common)
            return first;
    }
    //: Default name of an offline account made by importing several mbox files
    return QCoreApplication::translate("ImportModel", "Imported Mail").toStdString();
}

void ImportModel::setAccountName(std::string name)
{
    if (name == m_accountName)
        return;
    m_accountName = std::move(name);
    emit accountNameChanged();
    // canStart() depends on the name, so its readers must be told as well. The format has no say
    // in it, which is why setFormat() emits only its own signal.
    emit stateChanged();
}

void ImportModel::setFormat(ImportFormat format)
{
    if (format == m_format)
        return;
    m_format = format;
    emit formatChanged();
}

void ImportModel::setDestinations(Destinations destinations)
{
    if (destinations == m_destinations)
        return;
    m_destinations = std::move(destinations);
    emit destinationsChanged();
    emit stateChanged();
}

void ImportModel::setOnlyOnThisComputer(bool only)
{
    // Working on a copy lets setDestinations() do the comparison and the signals. The chosen
    // accounts stay in the set, so switching this off again brings the earlier choice back.
    Destinations changed = m_destinations;
    changed.onlyOnThisComputer = only;
    setDestinations(std::move(changed));
}

// Gives the name as it will be sent, trimmed, or nullopt if nothing is left or it holds a control
// character. canStart() and request() both use it, so what was checked is what is sent.
std::optional<std::string> ImportModel::cleanName() const
{
    std::string trimmed = trimmedText(m_accountName);
    if (trimmed.empty() || hasControlCharacter(trimmed))
        return std::nullopt;
    return trimmed;
}

std::vector<std::int64_t> ImportModel::destinationIDs() const
{
    // The flag wins over any accounts still in the chosen set.
    if (m_destinations.onlyOnThisComputer)
        return {};
    return {m_destinations.chosen.begin(), m_destinations.chosen.end()};
}

bool ImportModel::destinationsChosen() const
{
    if (!createsAccount())
        return true;
    return m_destinations.onlyOnThisComputer || !m_destinations.chosen.empty();
}

bool ImportModel::canStart() const
{
    if (m_phase.kind != PhaseKind::choosing || m_paths.empty() || !destinationsChosen())
        return false;
    return !createsAccount() || cleanName().has_value();
}

bool ImportModel::canRetry() const
{
    if (m_phase.kind == PhaseKind::interrupted)
        return true;
    // Such an import can be run again because settle() kept its ledger entry and grants.
    return m_phase.kind == PhaseKind::finished && m_phase.result && m_phase.result->report.unreadableFiles() > 0;
}

// A new account is described by name and destinations, an existing one by its id alone. The name
// is present for a new account only if canStart() held, which start() checks first.
ImportRequest ImportModel::request() const
{
    if (createsAccount())
        return ImportRequest::make(std::nullopt, cleanName(), m_paths, m_format, destinationIDs());
    return ImportRequest::make(m_accountID, std::nullopt, m_paths, m_format, std::nullopt);
}

void ImportModel::start()
{
    if (!canStart())
        return;
    run(false);
}

void ImportModel::resume()
{
    // Without an account id there is no job to look for and nothing to continue; such an import
    // goes through start().
    if (busy() || !m_accountID)
        return;
    run(true);
}

void ImportModel::run(bool lookForRunning)
{
    // Remembered because a refused run goes back to where it came from: a first attempt to the
    // choice, a continued one to interrupted.
    const PhaseKind before = m_phase.kind;
    setProblem(std::nullopt);
    m_cancelled = false;
    // The grants handed over at construction serve the first run only; later runs ask for them by
    // path.
    std::vector<QByteArray> grants = std::move(m_initialGrants);
    m_initialGrants.clear();
    if (grants.empty() && m_deps.grants)
        grants = m_deps.grants(m_paths);
    // Set before the work leaves this thread, so that canStart() turns false at once and a second
    // start does nothing.
    setPhase(Phase::running(0, m_totalBytes));

    // Each run takes a new number, and the continuation drops a reply with an older one: if run 2
    // has begun, the reply of run 1 is ignored.
    const quint64 generation = ++m_generation;
    const std::optional<std::int64_t> account = lookForRunning ? m_accountID : std::nullopt;
    // The request and the grants are fixed here and captured by value, because the model may
    // change or go away while the pool works.
    QFuture<RunOutcome> starting =
        TolmCore::offThread([engine = m_deps.engine, request = request(), grants = std::move(grants), account]() {
            RunOutcome outcome;
            auto client = clientOf(engine);
            if (!client) {
                outcome.started = std::unexpected(client.error());
                return outcome;
            }
            // The import may still run: the engine went on while this model
            // lost sight of it, or it was started before a relaunch. Asking
            // for a second one would only be refused as busy.
            if (account) {
                if ((outcome.runningJob = runningJobOf(*client, kImportKind, *account)))
                    return outcome;
            }
            outcome.started = client->importMbox(request, grants);
            return outcome;
        });
    continueOn(starting, this, [this, generation, before](RunOutcome outcome) {
        if (generation != m_generation)
            return;
        if (outcome.runningJob) {
            qCInfo(jobsLog) << "following import job" << *outcome.runningJob << "that is still running";
            // A job found running brings no reply with a total, so the size known from the
            // discovery or the ledger has to do.
            m_knownTotal = m_totalBytes;
            // The account id is present here, since a running job is looked for only when there
            // was one.
            follow(*outcome.runningJob, *m_accountID);
            return;
        }
        if (!outcome.started) {
            const BridgeError &error = outcome.started.error();
            // A failure that did not come from the engine carries no engine error and gets the
            // general one.
            setProblem(error.engine() ? *error.engine() : withoutReport());
            setPhase(before == PhaseKind::choosing ? Phase::choosing() : Phase::interrupted());
            return;
        }
        started(*outcome.started);
    });
}

// The ledger entry is written only once the engine has accepted the import, because a new account
// has no id before that. It must be written before following begins, so that settle() finds it to
// clear.
void ImportModel::started(const ImportStarted &reply)
{
    setAccount(reply.accountId, m_accountLabel ? m_accountLabel : cleanName());
    m_deps.ledger.save(PendingImport{reply.accountId, m_paths, m_format, m_totalBytes});
    // The larger figure counts: with 500 bytes discovered and 800 in the reply, progress is
    // measured against 800.
    m_knownTotal = std::max(m_totalBytes, reply.totalBytes);
    follow(reply.jobId, reply.accountId);
}

void ImportModel::follow(std::int64_t jobId, std::int64_t accountId)
{
    m_follower.setProgress(m_deps.progress, accountId, std::string(kImportKind));
    m_follower.follow(jobId, kImportKind);
}

void ImportModel::showProgress(const ProgressSummary &summary)
{
    // A reading that arrives after the job has ended must not set the phase back to running.
    if (m_phase.kind != PhaseKind::running)
        return;
    // The total never falls below the known one: a row with 500 against a known 800 shows 800, and
    // a row without a total counts as 0.
    setPhase(Phase::running(summary.done, std::max(m_knownTotal, summary.total.value_or(0))));
}

void ImportModel::settle(const EngineStatus::Job &job)
{
    // A job that is done but brings no import result is handled like a failed one below.
    if (job.state == "done" && job.imported) {
        const ImportJobResult &result = *job.imported;
        // A cancelled import also arrives as "done". Its ledger entry and grants are kept so that
        // it can be resumed.
        if (result.report.cancelled) {
            setPhase(Phase::interrupted(result));
            return;
        }
        // Unreadable files keep the entry and the grants: they can be read
        // again.
        if (result.report.unreadableFiles() == 0) {
            if (m_accountID)
                m_deps.ledger.clear(*m_accountID);
            if (m_deps.forgetGrants)
                m_deps.forgetGrants(m_paths);
        }
        setPhase(Phase::finished(result));
        return;
    }
    // After a cancel by the user, a job that ends without a result is no problem to report.
    if (!m_cancelled)
        setProblem(job.error ? job.error->error() : withoutReport());
    setPhase(Phase::interrupted());
}

// The ledger entry stays, so a later resume() can find the job if it is still running.
void ImportModel::lostSight(const TolmError &problem)
{
    setProblem(problem);
    setPhase(Phase::interrupted());
}

void ImportModel::cancel()
{
    if (m_phase.kind != PhaseKind::running || !m_accountID)
        return;
    // The phase stays at running until the follower reports the job's end; the flag only keeps
    // settle() from showing a problem then. run() resets it.
    m_cancelled = true;
    (void)TolmCore::offThread([engine = m_deps.engine, account = *m_accountID]() {
        if (auto client = clientOf(engine))
            (void)client->cancel(account);
    });
}

void ImportModel::discardChoice()
{
    // Once a run has begun, the grants are still needed, so they are dropped only while choosing
    // and only for a model made from a discovery.
    if (m_phase.kind != PhaseKind::choosing || !m_discovery)
        return;
    if (m_deps.forgetGrants)
        m_deps.forgetGrants(m_paths);
}

// Drops the entry and the grants whatever the phase, so the import is no longer offered; a running
// job is not stopped by this.
void ImportModel::forget()
{
    if (m_accountID)
        m_deps.ledger.clear(*m_accountID);
    if (m_deps.forgetGrants)
        m_deps.forgetGrants(m_paths);
}

void ImportModel::setAccount(std::optional<std::int64_t> id, std::optional<std::string> label)
{
    if (id == m_accountID && label == m_accountLabel)
        return;
    m_accountID = id;
    m_accountLabel = std::move(label);
    emit accountChanged();
    emit stateChanged();
}

void ImportModel::setPhase(Phase phase)
{
    // Repeated equal phases stay silent. A real change also emits stateChanged, because canStart()
    // and canRetry() both read the phase.
    if (phase == m_phase)
        return;
    m_phase = std::move(phase);
    emit phaseChanged();
    emit stateChanged();
}

void ImportModel::setProblem(std::optional<TolmError> problem)
{
    if (problem == m_problem)
        return;
    m_problem = std::move(problem);
    emit problemChanged();
}

} // namespace tolm
