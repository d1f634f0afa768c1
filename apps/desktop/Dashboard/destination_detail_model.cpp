// The destination page's model.
#include "destination_detail_model.h"

#include "app_model.h"
#include "app_model_follow.h"
#include "date_words.h"
#include "pill_style.h"
#include "status_texts.h"

#include "destinations/bucket_protection.h"
#include "services/grouped_number.h"
#include "services/tolm_settings.h"

#include <QCoreApplication>
#include <QLocale>
#include <QSettings>

namespace tolm {

namespace {

class DestinationPage {
    Q_DECLARE_TR_FUNCTIONS(DestinationPage)
};

QString periodText(const BucketProtection &lock)
{
    if (lock.years)
        return DestinationPage::tr("%1 years").arg(QLocale().toString(static_cast<qlonglong>(*lock.years)));
    if (lock.days)
        return DestinationPage::tr("%1 days").arg(QLocale().toString(static_cast<qlonglong>(*lock.days)));
    return {};
}

QVariantMap protectionMap(const BucketProtection &protection)
{
    auto map = [](const QString &text, const char *symbol, const char *color) {
        return QVariantMap{{QStringLiteral("text"), text},
                           {QStringLiteral("symbol"), QLatin1String(symbol)},
                           {QStringLiteral("color"), QLatin1String(color)}};
    };
    using C = BucketProtection::Case;
    switch (protection.value) {
    case C::versioned:
        return map(DestinationPage::tr("Write test passed · Versioning on: earlier copies are kept"), "checkmark.shield",
                   "green");
    case C::unversioned:
        return map(DestinationPage::tr("Versioning is off: if something overwrites the backup, the earlier copy is "
                                       "lost. Turn it on in your provider’s console."),
                   "exclamationmark.triangle", "orange");
    case C::unknown:
        return map(DestinationPage::tr("Write test passed · The provider didn’t say whether versioning is on. Check it "
                                       "in its console."),
                   "questionmark.circle", "orange");
    case C::local: return map(DestinationPage::tr("Write test passed"), "checkmark.circle", "green");
    case C::objectLock: {
        const QString period = periodText(protection);
        if (!protection.mode || period.isEmpty())
            return map(DestinationPage::tr("Write test passed · Object Lock is on"), "lock.shield", "green");
        return map(DestinationPage::tr("Write test passed · Object Lock (%1): each copy is protected for %2")
                       .arg(QString::fromStdString(*protection.mode).toUpper(), period),
                   "lock.shield", "green");
    }
    }
    return {};
}

} // namespace

DestinationDetailModel::DestinationDetailModel(QObject *parent)
    : QObject(parent)
{
    m_clock.setInterval(std::chrono::seconds(30));
    connect(&m_clock, &QTimer::timeout, this, &DestinationDetailModel::refresh);
    m_clock.start();
    followLanguage(this, [this] { refresh(); });
}

void DestinationDetailModel::setAppModel(AppModel *model)
{
    if (!followAppModel(this, m_appModel, model,
                        {&AppModel::dashboardChanged, &AppModel::libraryChanged, &AppModel::sinkDownSinceChanged},
                        [this] { refresh(); }))
        return;
    emit appModelChanged();
    refresh();
}

void DestinationDetailModel::setSinkId(qint64 id)
{
    if (m_sinkId == id)
        return;
    m_sinkId = id;
    emit sinkIdChanged();
    refresh();
}

void DestinationDetailModel::refresh()
{
    QVariantMap page;
    const SinkRecord *sink = nullptr;
    if (m_appModel)
        for (const SinkRecord &candidate : m_appModel->dashboard().sinks)
            if (candidate.id == m_sinkId) {
                sink = &candidate;
                break;
            }
    if (sink) {
        const DestinationEntry *entry = nullptr;
        for (const DestinationEntry &candidate : m_appModel->library())
            if (candidate.id == m_sinkId) {
                entry = &candidate;
                break;
            }
        const Instant now = std::chrono::time_point_cast<std::chrono::seconds>(this->now());
        const DestinationState state = m_appModel->destinationState(*sink);
        const PillStyle pill = PillStyle::of(state);
        QString location;
        if (sink->path)
            location = QString::fromStdString(*sink->path);
        else if (entry && entry->location && !entry->location->empty())
            location = QString::fromStdString(*entry->location);
        else
            location = DestinationPage::tr("S3-compatible storage");
        page = {{QStringLiteral("label"), QString::fromStdString(sink->label)},
                {QStringLiteral("symbol"), sink->kind == "local" ? QStringLiteral("externaldrive") : QStringLiteral("cloud")},
                {QStringLiteral("location"), location},
                {QStringLiteral("encrypted"), sink->encrypted},
                {QStringLiteral("pill"), QVariantMap{{QStringLiteral("title"), pill.title},
                                                     {QStringLiteral("symbol"), pill.symbol},
                                                     {QStringLiteral("color"), pill.color}}},
                {QStringLiteral("adviceTitle"), StatusTexts::destinationLabel(state, now)},
                {QStringLiteral("advice"), StatusTexts::destinationAdvice(state, sink->kind).value_or(QString())},
                {QStringLiteral("lastUpload"), sink->lastUpload ? DateWords::relative(*sink->lastUpload, now)
                                                                : StatusTexts::destinationLabel(
                                                                      DestinationState{DestinationState::Case::neverUploaded,
                                                                                       std::nullopt, std::nullopt},
                                                                      now)},
                {QStringLiteral("files"), grouped(sink->objects)},
                {QStringLiteral("size"), DateWords::bytes(entry ? entry->bytes : 0)},
                {QStringLiteral("backupsGoHere"), sink->enabled ? DestinationPage::tr("Yes") : DestinationPage::tr("No, paused")}};
        if (entry)
            if (const auto protection = entry->protection())
                page.insert(QStringLiteral("protection"), protectionMap(*protection));
    }
    if (page == m_page)
        return;
    m_page = std::move(page);
    emit changed();
}

void DestinationDetailModel::chooseDestinationsTab()
{
    const auto settings = TolmSettings::openStandard();
    settings->setValue(QStringLiteral("settingsTab"), QStringLiteral("destinations"));
    settings->sync();
}

} // namespace tolm

#include "moc_destination_detail_model.cpp"
