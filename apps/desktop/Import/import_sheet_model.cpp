/*
 * Turns the state of one import into values QML can bind to, and carries the sheet's choices back
 * to it. Apart from the account id, getters keep no copy: they read the import or the app model
 * when asked, and the updated signal makes QML ask again after a change in the import, the library
 * or the language. Without an import they answer with empty values, zero or "choosing", and
 * changes to destinations or format are ignored then and while the import is busy. A separate
 * preparer has the app model look at chosen files and hands out the resulting import, ready to be
 * set on the sheet's model.
 */
#include "import_sheet_model.h"

#include "bridge/continuation.h"
#include "accounts/setup_problem.h"
#include "app_model.h"
#include "app_model_follow.h"
#include "count_text.h"
#include "setup_problem_text.h"
#include "import/import_model.h"
#include "services/grouped_number.h"

#include <QFileInfo>

#include <filesystem>

namespace tolm {

namespace {

QString fromStd(const std::string &text)
{
    return QString::fromStdString(text);
}

// Both parameters are 64 bits wide, so counts of a smaller type are widened before they are added.
qint64 sum(std::int64_t a, std::int64_t b)
{
    return static_cast<qint64>(a + b);
}

} // namespace

// --- Texts ------------------------------------------------------------------------

QString ImportTexts::fileDetail(const ImportDiscovery::File &file)
{
    using Source = ImportDiscovery::File::Source;
    const Source source = file.source();
    if (source == Source::takeout)
        return {};
    // Only the last suffix is dropped: "Work.2024.mbox" gives "Work.2024". If the folder has that
    // name too, naming it would tell the user nothing new.
    const QString base = QFileInfo(fromStd(file.displayName())).completeBaseName();
    const QString folder = fromStd(file.folder);
    const bool same = folder == base;
    // An Apple Mail mailbox keeps its kind even when the names match; an ordinary mbox file then
    // has no second line.
    if (source == Source::appleMail)
        return same ? tr("Apple Mail mailbox") : tr("Apple Mail mailbox · folder “%1”").arg(folder);
    return same ? QString() : tr("Folder “%1”").arg(folder);
}

QString ImportTexts::fileSymbol(const ImportDiscovery::File &file)
{
    // Without a default, compilers can warn when a new source is not handled here. Such a value
    // would get the document symbol, as mbox does.
    switch (file.source()) {
    case ImportDiscovery::File::Source::takeout: return QStringLiteral("tray.full");
    case ImportDiscovery::File::Source::appleMail: return QStringLiteral("envelope");
    case ImportDiscovery::File::Source::mbox: break;
    }
    return QStringLiteral("doc.text");
}

// The words compared here must stay the same as in reasonDetail; a word known to just one of the
// two would pair a specific text with the general one. An unknown word gets the last text.
QString ImportTexts::reasonTitle(const QString &reason)
{
    if (reason == QLatin1String("truncated"))
        return tr("Cut off at the end of a file");
    if (reason == QLatin1String("too_large"))
        return tr("Too large");
    if (reason == QLatin1String("not_a_message"))
        return tr("Not an email");
    if (reason == QLatin1String("empty"))
        return tr("Empty entries");
    if (reason == QLatin1String("bad_date"))
        return tr("Date out of range");
    return tr("Couldn’t be read");
}

QString ImportTexts::reasonDetail(const QString &reason)
{
    if (reason == QLatin1String("truncated")) {
        return tr("The download of the file was probably cut short. Download the export again and import it: what "
                  "is already here isn’t added twice.");
    }
    // The limit is written into the text, not read from the engine, so it has to be changed by
    // hand along with it.
    if (reason == QLatin1String("too_large"))
        return tr("Messages over 256 MB aren’t imported.");
    if (reason == QLatin1String("not_a_message"))
        return tr("Text in the file that isn’t an email message.");
    if (reason == QLatin1String("empty"))
        return tr("Nothing between two message separators.");
    if (reason == QLatin1String("bad_date"))
        return tr("A date Tolm can’t file (before year 1 or after 9999).");
    return tr("Tolm couldn’t make a message of it.");
}

// Title first, advice second: problemTitle and problemDetail pick the halves by position. Busy
// gets wording about importing, and other problems use the shared setup texts.
std::pair<QString, QString> ImportTexts::problem(const TolmError &error)
{
    if (SetupProblem::from(error) == SetupProblem::busy)
        return {tr("Tolm is busy with a backup or a restore"), tr("Wait for it to finish, or stop it, and import again.")};
    const SetupProblem problem = SetupProblem::from(error);
    return {problemtext::title(problem), problemtext::advice(problem)};
}

// --- Sheet model -----------------------------------------------------------------------

ImportSheetModel::ImportSheetModel(QObject *parent) : QObject(parent)
{
    // Texts are translated when a getter runs, so a new language needs nothing more than having
    // QML read them again.
    followLanguage(this, [this] { emit updated(); });
}

AppModel *ImportSheetModel::appModel() const
{
    return m_appModel;
}

void ImportSheetModel::setAppModel(AppModel *model)
{
    // A false answer ends the call with no signal. Library changes are passed on as updated
    // because destinationRows reads the library.
    if (!followAppModel(this, m_appModel, model, {&AppModel::libraryChanged}, [this] { emit updated(); }))
        return;
    emit appModelChanged();
    emit updated();
}

QObject *ImportSheetModel::importObject() const
{
    return m_import.data();
}

void ImportSheetModel::setImportObject(QObject *model)
{
    // An object of another type becomes null in the cast, and so clears the import just as setting
    // null does.
    setImport(qobject_cast<ImportModel *>(model));
}

void ImportSheetModel::setImport(ImportModel *model)
{
    if (m_import == model)
        return;
    // Cuts all connections from the old import, so that its later signals can't refresh a sheet
    // that now shows another one.
    if (m_import)
        disconnect(m_import, nullptr, this, nullptr);
    m_import = model;
    // The account known when the sheet opens is no change.
    m_accountId = model && model->accountID() ? *model->accountID() : -1;
    if (model) {
        // phaseChanged is connected twice on purpose: here for the phase property, and in the loop
        // below for values such as result, which notify through updated.
        connect(model, &ImportModel::phaseChanged, this, &ImportSheetModel::phaseChanged);
        for (auto signal : {&ImportModel::accountNameChanged, &ImportModel::formatChanged,
                            &ImportModel::destinationsChanged, &ImportModel::phaseChanged,
                            &ImportModel::problemChanged, &ImportModel::stateChanged})
            connect(model, signal, this, &ImportSheetModel::updated);
        connect(model, &ImportModel::accountChanged, this, [this] {
            const qint64 id = m_import && m_import->accountID() ? *m_import->accountID() : -1;
            // The import may report a change that leaves the id as it was. Going from -1 to 7
            // emits accountIdChanged; a later report with 7 still in place just emits updated.
            if (id != m_accountId) {
                // Stored before the signal, so a handler that reads accountId gets the new value.
                m_accountId = id;
                emit accountIdChanged();
            }
            emit updated();
        });
    }
    emit importModelChanged();
    emit phaseChanged();
    emit updated();
}

QString ImportSheetModel::phase() const
{
    if (!m_import)
        return QStringLiteral("choosing");
    switch (m_import->phaseKind()) {
    case ImportModel::PhaseKind::choosing: return QStringLiteral("choosing");
    case ImportModel::PhaseKind::running: return QStringLiteral("running");
    case ImportModel::PhaseKind::finished: return QStringLiteral("finished");
    case ImportModel::PhaseKind::interrupted: return QStringLiteral("interrupted");
    }
    return QStringLiteral("choosing");
}

// Returns the stored id, not the import's current one, so the value stays in step with
// accountIdChanged.
qint64 ImportSheetModel::accountId() const
{
    return m_accountId;
}

QString ImportSheetModel::label() const
{
    if (!m_import)
        return {};
    // The account's own label wins, then the cleaned form of the entered name. The name as entered
    // is the last resort, when no clean form exists.
    if (m_import->accountLabel())
        return fromStd(*m_import->accountLabel());
    if (const std::optional<std::string> clean = m_import->cleanName())
        return fromStd(*clean);
    return fromStd(m_import->accountName());
}

bool ImportSheetModel::hasDiscovery() const
{
    // Covers a missing import as well as a missing discovery. The getters below rely on it before
    // they dereference the discovery.
    return m_import && m_import->discovery().has_value();
}

QVariantList ImportSheetModel::fileRows() const
{
    QVariantList rows;
    if (!hasDiscovery())
        return rows;
    const std::vector<ImportDiscovery::File> &files = m_import->discovery()->files;
    for (std::size_t i = 0; i < files.size() && i < static_cast<std::size_t>(shownFiles); ++i) {
        const ImportDiscovery::File &file = files[i];
        rows << QVariantMap{
            {QStringLiteral("path"), fromStd(file.path)},
            {QStringLiteral("name"), fromStd(file.displayName())},
            {QStringLiteral("detail"), ImportTexts::fileDetail(file)},
            {QStringLiteral("symbol"), ImportTexts::fileSymbol(file)},
            {QStringLiteral("size"), CountText::bytes(file.size)},
        };
    }
    return rows;
}

int ImportSheetModel::fileCount() const
{
    return hasDiscovery() ? static_cast<int>(m_import->discovery()->files.size()) : 0;
}

int ImportSheetModel::moreFiles() const
{
    // Complements fileRows: 11 files give 8 rows and 3 more, while 5 files give 5 rows and, thanks
    // to the lower bound, 0 instead of -3.
    return std::max(0, fileCount() - shownFiles);
}

QString ImportSheetModel::filesSize() const
{
    return hasDiscovery() ? CountText::bytes(m_import->discovery()->totalBytes) : QString();
}

bool ImportSheetModel::takeout() const
{
    return hasDiscovery() && m_import->discovery()->takeout;
}

QVariantList ImportSheetModel::destinationRows() const
{
    QVariantList rows;
    // The rows join two sources, the entries from the app model's library and the ticks from the
    // import, so without either there are none.
    if (!m_appModel || !m_import)
        return rows;
    for (const DestinationEntry &entry : m_appModel->library()) {
        rows << QVariantMap{
            {QStringLiteral("id"), qint64(entry.id)},
            {QStringLiteral("label"), fromStd(entry.label)},
            {QStringLiteral("symbol"),
             entry.kind == DestinationKind::local() ? QStringLiteral("externaldrive") : QStringLiteral("cloud")},
            {QStringLiteral("inUse"), entry.inUse},
            {QStringLiteral("chosen"), m_import->destinations().chosen.contains(entry.id)},
        };
    }
    return rows;
}

bool ImportSheetModel::destinationsChosen() const
{
    return m_import && m_import->destinationsChosen();
}

void ImportSheetModel::setDestination(qint64 id, bool on)
{
    if (!m_import || m_import->busy())
        return;
    // Works on a copy and hands it back in one call, so the import gets the tick and the end of
    // "only on this computer" together.
    ImportModel::Destinations destinations = m_import->destinations();
    if (on) {
        destinations.chosen.insert(id);
        destinations.onlyOnThisComputer = false;
    } else {
        // Unticking the last destination does not switch on "only on this computer"; the user has
        // to choose that.
        destinations.chosen.erase(id);
    }
    m_import->setDestinations(std::move(destinations));
}

void ImportSheetModel::keepOnlyHere(bool on)
{
    if (!m_import || m_import->busy())
        return;
    ImportModel::Destinations destinations = m_import->destinations();
    destinations.onlyOnThisComputer = on;
    // With setDestination, this keeps a ticked destination and "only on this computer" from being
    // set together through the sheet. Switching it off does not bring back the earlier ticks.
    if (on)
        destinations.chosen.clear();
    m_import->setDestinations(std::move(destinations));
}

int ImportSheetModel::format() const
{
    if (!m_import)
        return 0;
    // These numbers are what QML sees, and setFormat must map them back the same way.
    switch (m_import->format()) {
    case ImportFormat::automatic: return 0;
    case ImportFormat::takeout: return 1;
    case ImportFormat::plain: return 2;
    }
    return 0;
}

void ImportSheetModel::setFormat(int format)
{
    if (!m_import || m_import->busy())
        return;
    // Any number other than 1 or 2 means automatic: 7 is accepted and then reads back as 0.
    m_import->setFormat(format == 1 ? ImportFormat::takeout : format == 2 ? ImportFormat::plain : ImportFormat::automatic);
}

qint64 ImportSheetModel::done() const
{
    return m_import ? m_import->done() : 0;
}

qint64 ImportSheetModel::total() const
{
    return m_import ? m_import->total() : 0;
}

qint64 ImportSheetModel::totalBytes() const
{
    return m_import ? m_import->totalBytes() : 0;
}

// Null without an import or while its phase has no result. The pointer refers to the result and is
// no copy, so callers use it at once and don't keep it.
const ImportJobResult *ImportSheetModel::currentResult() const
{
    if (!m_import)
        return nullptr;
    const std::optional<ImportJobResult> &result = m_import->phase().result;
    return result ? &*result : nullptr;
}

QVariantMap ImportSheetModel::result() const
{
    const ImportJobResult *result = currentResult();
    if (!result)
        return {};
    const ImportReport &report = result->report;
    // One destination with a status other than "ok" is enough. With no destinations in the result
    // this is false.
    const bool unavailable = std::any_of(result->sinks.begin(), result->sinks.end(),
                                         [](const ImportJobResult::Sink &sink) { return sink.status != "ok"; });
    // "problems" adds messages and files into one figure: 3 unparseable messages and 1 unreadable
    // file give 4. Both counts are also there on their own.
    return QVariantMap{
        {QStringLiteral("imported"), qint64(report.imported)},
        {QStringLiteral("duplicates"), qint64(report.duplicates)},
        {QStringLiteral("updated"), qint64(report.updated)},
        {QStringLiteral("undated"), qint64(report.undated)},
        {QStringLiteral("unparseable"), qint64(report.unparseable)},
        {QStringLiteral("unreadableFiles"), report.unreadableFiles()},
        {QStringLiteral("alreadyImportedFiles"), report.alreadyImportedFiles()},
        {QStringLiteral("problems"), sum(report.unparseable, report.unreadableFiles())},
        {QStringLiteral("bytesRead"), qint64(report.bytesRead)},
        {QStringLiteral("cancelled"), report.cancelled},
        {QStringLiteral("sinksUnavailable"), unavailable},
    };
}

QVariantList ImportSheetModel::reasonRows() const
{
    QVariantList rows;
    const ImportJobResult *result = currentResult();
    if (!result)
        return rows;
    for (const ImportReport::ReasonCount &reason : result->report.reasons()) {
        // The engine's word is passed on untranslated as the key, so QML can tell the rows apart
        // in any language, while title and detail are translated.
        const QString key = fromStd(reason.reason);
        rows << QVariantMap{
            {QStringLiteral("key"), key},
            {QStringLiteral("title"), ImportTexts::reasonTitle(key)},
            {QStringLiteral("detail"), ImportTexts::reasonDetail(key)},
            {QStringLiteral("count"), qint64(reason.count)},
        };
    }
    return rows;
}

QString ImportSheetModel::problemTitle() const
{
    if (!m_import || !m_import->problem())
        return {};
    // The texts are worked out from the error at each read, so they follow the language. The check
    // above is what allows the dereference.
    return ImportTexts::problem(*m_import->problem()).first;
}

QString ImportSheetModel::problemDetail() const
{
    if (!m_import || !m_import->problem())
        return {};
    return ImportTexts::problem(*m_import->problem()).second;
}

// --- Preparer ------------------------------------------------------------------------

ImportPreparer::ImportPreparer(QObject *parent) : QObject(parent) {}

AppModel *ImportPreparer::appModel() const
{
    return m_appModel.data();
}

void ImportPreparer::setAppModel(AppModel *model)
{
    if (m_appModel == model)
        return;
    // Held in a QPointer, which becomes null by itself when the app model is destroyed; prepare
    // then answers with null.
    m_appModel = model;
    emit appModelChanged();
}

void ImportPreparer::prepare(const QStringList &paths, qint64 intoAccountId)
{
    // A caller waiting for prepared still gets its answer. Here the signal comes before prepare
    // returns, so it must be connected beforehand.
    if (!m_appModel) {
        emit prepared(nullptr);
        return;
    }
    std::vector<std::filesystem::path> items;
    for (const QString &path : paths)
        items.emplace_back(path.toStdString());
    std::optional<AccountRecord> into;
    // An id of 0 counts as an existing account; negative ids leave `into` empty, which stands for
    // a new one.
    if (intoAccountId >= 0)
        into = m_appModel->account(intoAccountId);
    // The answer can arrive after the window and this object are gone. The guarded pointer is then
    // null and nothing is emitted.
    QPointer<ImportPreparer> self(this);
    continueOn(m_appModel->prepareImport(std::move(items), std::move(into)), this, [self](ImportModel *model) {
        if (self)
            emit self->prepared(model);
    });
}

} // namespace tolm

#include "moc_import_sheet_model.cpp"
