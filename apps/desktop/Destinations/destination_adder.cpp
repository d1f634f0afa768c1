// One add of a folder or a bucket: the form, the key gate, the add and its
// outcome.
#include "destination_adder.h"

#include "app_model.h"
#include "app_model_follow.h"
#include "bridge/continuation.h"
#include "bridge/tolm_core.h"
#include "destination_texts.h"
#include "destinations/folder_place.h"
#include "encryption/recovery_key_flow.h"
#include "jobs/engine_factory.h"

#include <QCoreApplication>
#include <QUrl>

#include <filesystem>

namespace tolm {

DestinationAdder::DestinationAdder(QObject *parent)
    : QObject(parent)
{
    // The hint and the provider names are worded in the current language.
    followLanguage(this, [this] { emit formChanged(); });
}

DestinationAdder::~DestinationAdder()
{
    // The secret leaves memory with the adder.
    m_form.secretAccessKey.fill(QChar(u'\0'));
}

void DestinationAdder::setAppModel(AppModel *model)
{
    if (m_appModel == model)
        return;
    // The pointer is a QPointer, which turns null when the model is destroyed. That is why gate,
    // checkPlaceThenRecovery and add each test it again: the model can go while an answer is
    // awaited.
    m_appModel = model;
    emit appModelChanged();
}

QVariant DestinationAdder::accountIds() const
{
    // Undefined and an empty list mean different things: no list gives an invalid QVariant, while
    // a list without ids comes back as an empty list.
    if (!m_accountIds)
        return {};
    QVariantList list;
    for (const std::int64_t id : *m_accountIds)
        list << QVariant::fromValue(static_cast<qint64>(id));
    return list;
}

void DestinationAdder::setAccountIds(const QVariant &ids)
{
    std::optional<std::vector<std::int64_t>> next;
    if (ids.isValid() && !ids.isNull()) {
        // The vector is made before any id is read, so [] becomes a present but empty list ("no
        // accounts"), while null or undefined leaves `next` unset.
        next.emplace();
        for (const QVariant &id : ids.toList())
            next->push_back(id.toLongLong());
    }
    if (next == m_accountIds)
        return;
    m_accountIds = std::move(next);
    emit accountIdsChanged();
}

void DestinationAdder::setEncrypt(bool on)
{
    if (m_encrypt == on)
        return;
    m_encrypt = on;
    emit encryptChanged();
}

void DestinationAdder::setClosed(bool closed)
{
    if (m_closed == closed)
        return;
    m_closed = closed;
    emit closedChanged();
}

void DestinationAdder::setApplied(bool applied)
{
    if (m_applied == applied)
        return;
    m_applied = applied;
    emit appliedChanged();
}

void DestinationAdder::setFolder(const QString &folder)
{
    // A file URL from the folder dialog, or a path.
    const QUrl url(folder);
    const QString path = url.isLocalFile() ? url.toLocalFile() : folder;
    if (m_folder == path)
        return;
    m_folder = path;
    // The old target belongs to the earlier folder. It is cleared before the signal so that a view
    // never shows the new folder with the old target.
    m_resolvedFolder.clear();
    emit folderChanged();
    // Each change of folder takes a new number, and a reply is used only if its number is still
    // the current one. Choose A (1), then B (2): the reply for A finds 2 and is dropped. The
    // number also rises for an empty path, so clearing the folder drops a reply under way.
    const int generation = ++m_folderGeneration;
    if (path.isEmpty())
        return;
    // The path is copied into the task, so the work off the GUI thread never reads the adder's
    // members.
    continueOn(TolmCore::offThread([chosen = path.toStdString()] { return FolderPlace::resolve(chosen); }),
        this, [this, generation](FolderPlace::Resolved place) {
            if (generation != m_folderGeneration)
                return;
            if (place.leadsElsewhere()) {
                m_resolvedFolder = QString::fromStdString(place.path);
                emit folderChanged();
            }
            // During a running add the problem is not shown from here, because fail would change
            // the shown state in the middle of the test; the add's own reply can report a system
            // folder.
            if (place.systemArea && !m_testing)
                fail(SetupProblem::systemFolder, {});
        });
}

QString DestinationAdder::provider() const
{
    return s3provider::info(m_form.provider).id;
}

void DestinationAdder::setProvider(const QString &id)
{
    const std::optional<S3Provider> chosen = s3provider::fromRawValue(id);
    // An unknown id leaves the form as it is, and choosing the same provider again does not run
    // select a second time.
    if (!chosen || *chosen == m_form.provider)
        return;
    m_form.select(*chosen);
    // Emitted directly and not through formEdited: picking a provider does not count as typing, so
    // an untouched form stays without a hint.
    emit formChanged();
}

// Makes the setter of one text field of the form. The comparison comes first so that a binding
// writing the same text back neither marks the form as touched nor emits a signal; a real change
// goes through formEdited.
#define TOLM_FORM_SETTER(Name, field)                                                                                  \
    void DestinationAdder::set##Name(const QString &v)                                                                 \
    {                                                                                                                  \
        if (m_form.field == v)                                                                                         \
            return;                                                                                                    \
        m_form.field = v;                                                                                              \
        formEdited();                                                                                                  \
    }
TOLM_FORM_SETTER(Region, region)
TOLM_FORM_SETTER(Endpoint, endpoint)
TOLM_FORM_SETTER(Bucket, bucket)
TOLM_FORM_SETTER(AccountID, accountID)
TOLM_FORM_SETTER(AccessKeyID, accessKeyID)
TOLM_FORM_SETTER(SecretAccessKey, secretAccessKey)
TOLM_FORM_SETTER(Label, label)
#undef TOLM_FORM_SETTER

QVariantList DestinationAdder::providers()
{
    QVariantList list;
    for (const S3ProviderInfo &info : s3provider::allCases()) {
        // Only the catch-all entry has a translated name; the others show the name from the
        // provider table.
        const QString name = info.provider == S3Provider::other
                                 ? QCoreApplication::translate("Destinations", "Other S3-compatible")
                                 : info.name;
        list << QVariantMap{{QStringLiteral("text"), name}, {QStringLiteral("value"), info.id}};
    }
    return list;
}

QVariantList DestinationAdder::regions() const
{
    QVariantList list;
    for (const QString &region : s3provider::info(m_form.provider).regions)
        list << QVariantMap{{QStringLiteral("text"), region}, {QStringLiteral("value"), region}};
    return list;
}

QString DestinationAdder::keysHelpURL() const
{
    return s3provider::info(m_form.provider).keysHelpURL.value_or(QString());
}

QString DestinationAdder::hint() const
{
    if (!m_touched)
        return {};
    const std::vector<S3Form::Problem> problems = m_form.problems();
    // One problem is shown at a time, in the order problems() lists them; once the first is
    // solved, the next one takes its place.
    return problems.empty() ? QString() : destinationtexts::s3Hint(problems.front());
}

std::optional<std::vector<std::int64_t>> DestinationAdder::accountList() const
{
    return m_accountIds;
}

void DestinationAdder::fail(SetupProblem::Case problem, QString detail)
{
    // Problem and detail are both stored before the signal, since hasProblem, problem and
    // problemDetail all share stateChanged and are read together.
    m_problem = problem;
    m_problemDetail = std::move(detail);
    emit stateChanged();
}

void DestinationAdder::failWith(const BridgeError &error)
{
    // engine() gives null for an error that does not come from the engine; the problem is still
    // derived from the error, only the detail stays empty.
    const TolmError *engine = error.engine();
    fail(SetupProblem::from(error), engine ? QString::fromStdString(engine->message()) : QString());
}

void DestinationAdder::setTesting(bool testing)
{
    if (m_testing == testing)
        return;
    m_testing = testing;
    emit stateChanged();
}

void DestinationAdder::setRecovery(RecoveryKeyFlow *flow)
{
    if (m_recovery == flow)
        return;
    // deleteLater waits for the event loop, so the old flow is still there while recoveryChanged
    // tells its users to take the new value.
    if (m_recovery)
        m_recovery->deleteLater();
    m_recovery = flow;
    emit recoveryChanged();
}

void DestinationAdder::formEdited()
{
    // "Test and Add" stays greyed out until the form is complete: the
    // hint says what is still missing once the person starts typing. Only
    // the form changes: the sheet brings a hint into view on a change of
    // state (a press of Test and Add), never under the person's typing.
    m_touched = true;
    emit formChanged();
}

void DestinationAdder::submitFolder()
{
    // One adder makes one add: a press is ignored while a test or a key check runs, and also once
    // the outcome is "added" or "existing". A failure leaves the outcome empty, so another try is
    // possible.
    if (m_testing || m_checkingKeys || m_outcome.size() > 0)
        return;
    gate(Road::folder);
}

void DestinationAdder::submitS3()
{
    if (m_testing || m_checkingKeys || m_outcome.size() > 0)
        return;
    // Touched must be set before stateChanged below, because hint() stays empty until then and
    // there would be nothing to bring into view.
    if (!m_touched) {
        m_touched = true;
        emit formChanged();
    }
    // The hint, if any, is brought into view.
    emit stateChanged();
    // An incomplete form shows its hint; an earlier problem stays shown.
    if (!m_form.problems().empty())
        return;
    submitRequest(m_form.request());
}

void DestinationAdder::submitRequest(SinkRequest request)
{
    // The request is kept on the adder because the add may come much later, after the key check
    // and the recovery-key sheet. placeRequest and add read it without a test on the S3 road, so
    // it must be set before gate runs.
    m_request = std::move(request);
    gate(Road::s3);
}

void DestinationAdder::gate(Road road)
{
    // A new try starts without the problem of the previous one.
    m_problem.reset();
    m_problemDetail.clear();
    emit stateChanged();
    // Without encryption no keys are needed, so the add starts at once.
    if (!m_encrypt)
        return add(road);
    if (!m_appModel)
        return fail(SetupProblem::unknown, {});
    // Set until the reply arrives; together with m_testing it keeps a second press from starting
    // another add.
    m_checkingKeys = true;
    emit stateChanged();
    // The engine provider is fetched here on the GUI thread and captured by value, so the task on
    // the pool touches neither the adder nor the model.
    continueOn(TolmCore::offThread([engine = m_appModel->engineProvider()]() -> Result<EncryptionKeyStatus> {
        auto client = clientOf(engine);
        if (!client)
            return std::unexpected(client.error());
        return client->keyStatus();
    }), this, [this, road](Result<EncryptionKeyStatus> status) {
        // Cleared before the branches, so that a failed check does not leave the submit methods
        // blocked; the steps that follow set a flag of their own.
        m_checkingKeys = false;
        emit stateChanged();
        if (!status)
            return failWith(status.error());
        if (status->ready)
            return add(road);
        checkPlaceThenRecovery(road);
    });
}

SinkRequest DestinationAdder::placeRequest(Road road) const
{
    if (road == Road::s3)
        return m_request->withEncrypt(m_encrypt);
    // The label is the last part of the path: "/Volumes/Backup" gives "Backup". A path ending in a
    // slash, such as "/", has an empty last part and gets "Folder".
    std::string name = std::filesystem::path(m_folder.toStdString()).filename().string();
    return SinkRequest(SinkRequest::Local{.label = name.empty() ? std::string("Folder") : name,
                                          .path = m_folder.toStdString(),
                                          .encrypt = m_encrypt});
}

void DestinationAdder::checkPlaceThenRecovery(Road road)
{
    if (!m_appModel)
        return fail(SetupProblem::unknown, {});
    // A place that can never take this backup (one saved another way is
    // there) is said before the person makes, saves and confirms a
    // recovery key for it.
    m_checkingKeys = true;
    emit stateChanged();
    continueOn(m_appModel->checkDestinationPlace(placeRequest(road)), this, [this, road](Done checked) {
        m_checkingKeys = false;
        emit stateChanged();
        if (!checked)
            return failWith(checked.error());
        if (!m_appModel)
            return fail(SetupProblem::unknown, {});
        // The add waits for the recovery-key sheet.
        RecoveryKeyFlow *flow = m_appModel->makeRecoveryKeyFlow();
        // As a child of the adder the flow is destroyed with it, even if the sheet never reports
        // an end.
        flow->setParent(this);
        // recoveryDone learns only whether the key was confirmed, so the road is remembered here,
        // before setRecovery announces the flow.
        m_pendingRoad = road;
        setRecovery(flow);
    });
}

void DestinationAdder::recoveryDone(bool confirmed)
{
    // A second report of the same sheet finds no flow and does nothing, so the add cannot start
    // twice from it.
    if (!m_recovery)
        return;
    // The flow is discarded whether it was confirmed or cancelled, and before setRecovery hands it
    // over for deletion.
    m_recovery->discard();
    setRecovery(nullptr);
    // The add starts directly, without another pass through the gate. A cancelled sheet leaves the
    // adder idle and without a problem, ready for another press.
    if (confirmed)
        add(m_pendingRoad);
}

void DestinationAdder::add(Road road)
{
    if (!m_appModel)
        return fail(SetupProblem::unknown, {});
    setTesting(true);
    auto failed = [this](const BridgeError &error) { failWith(error); };
    if (road == Road::folder) {
        // The engine refuses only the same folder; one inside a destination
        // would mix two backups in one tree, so it is refused here.
        if (destinationtexts::folderInside(m_appModel->library(), m_folder.toStdString())) {
            setTesting(false);
            return fail(SetupProblem::destinationExists, {});
        }
        continueOn(m_appModel->addFolderDestination(m_folder.toStdString(), m_encrypt, accountList()),
            this, [this, failed](FolderDestinationResult result) {
                if (result) {
                    // Only a new destination fills m_result; DestinationListModel::noteAdded
                    // relies on that and passes nothing on for an existing one.
                    m_result = result->sink;
                    m_sinkId = result->sink.sinkId;
                    m_addedLabel = QString::fromStdString(result->label);
                    m_outcome = QStringLiteral("added");
                } else if (const auto *existing = std::get_if<ExistingDestination>(&result.error())) {
                    // A folder that already is a destination counts as an outcome, not as a
                    // problem: the id and label of the existing entry are handed out in place of
                    // new ones.
                    m_sinkId = existing->entry.id;
                    m_addedLabel = QString::fromStdString(existing->entry.label);
                    m_outcome = QStringLiteral("existing");
                } else if (const auto *system = std::get_if<SystemFolder>(&result.error())) {
                    // The engine may name another path than the chosen one; it is then shown as
                    // the folder the choice leads to, next to the problem.
                    if (m_folder != QString::fromStdString(system->path)) {
                        m_resolvedFolder = QString::fromStdString(system->path);
                        emit folderChanged();
                    }
                    fail(SetupProblem::systemFolder, {});
                } else {
                    failed(std::get<BridgeError>(result.error()));
                }
                setTesting(false);
                // A failure leaves the outcome empty and ends here. Otherwise id and label are
                // already set, and outcomeChanged goes out before added or existing, so that
                // handlers read the final values.
                if (!m_outcome.isEmpty()) {
                    emit outcomeChanged();
                    if (m_outcome == QStringLiteral("added"))
                        emit added();
                    else
                        emit existing();
                }
            });
        return;
    }
    SinkRequest request = m_request->withEncrypt(m_encrypt);
    // The name the next sheet ("Which accounts back up to …?") shows.
    const auto *s3 = std::get_if<SinkRequest::S3>(&request.value());
    // The label is copied out now because the request is moved away in the next call.
    const QString label = s3 ? QString::fromStdString(s3->label) : QString();
    continueOn(m_appModel->addS3Destination(std::move(request), accountList()),
        this, [this, failed, label](Result<SinkAdded> result) {
            if (result) {
                // The secret is wiped only after a successful add; after a failure it stays in the
                // form, so the person can try again without typing it anew.
                m_form.secretAccessKey.fill(QChar(u'\0'));
                m_form.secretAccessKey.clear();
                // The stored request was made from the form and is no longer needed, so it goes
                // together with the secret.
                m_request.reset();
                m_result = *result;
                m_sinkId = result->sinkId;
                m_addedLabel = label;
                m_outcome = QStringLiteral("added");
                emit formChanged();
            } else {
                failed(result.error());
            }
            setTesting(false);
            if (!m_outcome.isEmpty()) {
                emit outcomeChanged();
                emit added();
            }
        });
}

} // namespace tolm

#include "moc_destination_adder.cpp"
