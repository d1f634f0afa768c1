// SearchModel: the query, the filters, the background searches and pages,
// the selection and the filters' choices of the search page.
#include "search_model.h"
#include "date_words.h"

#include "app_model_follow.h"
#include "search_texts.h"

#include "app_model.h"
#include "bridge/tolm_core.h"
#include "index/tolm_index.h"
#include "services/log_categories.h"
#include "services/tolm_settings.h"

#include <QCoreApplication>
#include <QFuture>
#include <QLocale>
#include <QSettings>
#include <QThreadPool>

#include <algorithm>

namespace tolm {

namespace {

// The milliseconds count from the epoch, so the result is an absolute instant whatever time zone
// the date is written in. request() relies on this when it turns local midnights into bounds.
std::chrono::system_clock::time_point timePoint(const QDateTime &date)
{
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(date.toMSecsSinceEpoch()));
}

// The reason shown for a search that could not run.
QString failureText(const SearchError &error)
{
    // An index error is shown with its code and its message. fetch() uses this text for the page
    // alone and puts just the code of such an error in the log.
    if (const IndexReadError *index = error.index())
        return QStringLiteral("index error %1: %2").arg(index->code).arg(QString::fromStdString(index->message));
    return QString::fromStdString(error.description());
}

// Runs `work` on the global pool and `apply` with its result on the GUI
// thread, unless the model is gone by then.
template <typename Work, typename Apply>
void inBackground(SearchModel *model, Work work, Apply apply)
{
    // `work` runs on a pool thread, so it must carry copies of what it reads and leave the model
    // alone. The guard is tested in the queued call, on the application object's thread, where the
    // model cannot go between the test and `apply`. If the model is gone, `work` still runs to its
    // end and its result is dropped.
    QThreadPool::globalInstance()->start([guard = QPointer<SearchModel>(model), work = std::move(work),
                                          apply = std::move(apply)]() mutable {
        auto result = work();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, apply = std::move(apply), result = std::move(result)]() mutable {
                if (guard)
                    apply(std::move(result));
            },
            Qt::QueuedConnection);
    });
}

} // namespace

SearchModel::SearchModel(QObject *parent)
    : QObject(parent)
    , m_results(new SearchResults(this))
{
    // The range starts as the year up to now, but it limits nothing until m_useDates is on:
    // request() skips both dates before that.
    const QDateTime now = QDateTime::currentDateTime();
    m_until = now;
    m_from = now.addYears(-1);
    if (!m_from.isValid())
        m_from = now;
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(debounceMs);
    connect(&m_debounce, &QTimer::timeout, this, &SearchModel::run);
    // With fewer than two accounts the rows get no account label, as it would be the same on each
    // of them. The labels are looked up when the callback runs, so those that appear() brings
    // later are found too.
    m_results->setAccountLabel([this](std::int64_t id) -> std::optional<QString> {
        if (m_accountLabels.size() < 2)
            return std::nullopt;
        return label(id);
    });
    // The results get the address of the model's own set, not a set of their own to keep in step.
    // This is why applySelection() changes m_selection before it tells the results which rows
    // changed.
    m_results->setSelection(&m_selection);
    connect(m_results, &SearchResults::countChanged, this, &SearchModel::countTextChanged);
    followLanguage(this, [this] {
        // The folder titles change with the language, and their order with them.
        if (std::vector<FolderChoice> folders = searchtext::inMenuOrder(m_folders, QLocale()); folders != m_folders) {
            m_folders = std::move(folders);
            emit choicesChanged();
        }
        // These texts are translated when they are read, so nothing stored has to be rebuilt; the
        // signals make their readers ask again in the new language.
        m_results->retranslate();
        emit countTextChanged();
        emit chipTextsChanged();
        emit noticesChanged();
        emit selectionChanged();
    });
    // countText() depends on hasMore() as well as on the number of hits, so the text can change
    // while the count stays the same.
    connect(this, &SearchModel::hasMoreChanged, this, &SearchModel::countTextChanged);
}

SearchModel::~SearchModel() = default;

// The old application model is disconnected first, or its signals would go on changing this one.
// The direct calls to dashboardChanged() and appearWhenIndexOpens() take in what the new one
// already has, since its signals tell only of later changes.
void SearchModel::setAppModel(AppModel *app)
{
    if (m_app == app)
        return;
    if (m_app)
        disconnect(m_app, nullptr, this, nullptr);
    m_app = app;
    if (app) {
        connect(app, &AppModel::indexChanged, this, &SearchModel::appearWhenIndexOpens);
        connect(app, &AppModel::dashboardChanged, this, &SearchModel::dashboardChanged);
        dashboardChanged();
    }
    emit appModelChanged();
    appearWhenIndexOpens();
}

// The index set here goes before the application model's in currentIndex(); null gives the choice
// back to the application model. Setting it starts no search: the next run() or appear() picks it
// up, while work already started keeps the index it captured.
void SearchModel::setIndex(std::shared_ptr<TolmIndex> index)
{
    m_indexOverride = std::move(index);
}

std::shared_ptr<TolmIndex> SearchModel::currentIndex() const
{
    if (m_indexOverride)
        return m_indexOverride;
    if (!m_app)
        return nullptr;
    return m_app->index();
}

// Runs at each indexChanged, and does something only while the page has appeared but has no
// folders, labels or hits. Once one of these is there, a further change of the index leaves the
// shown results alone.
void SearchModel::appearWhenIndexOpens()
{
    // The page was shown before the index was open: its first appearance
    // happens now.
    if (m_appeared && currentIndex() && m_folders.empty() && m_accountLabels.empty() && hits().empty())
        appear();
}

void SearchModel::dashboardChanged()
{
    if (!m_app)
        return;
    std::vector<std::pair<std::int64_t, int>> counts;
    for (const AccountRecord &account : m_app->dashboard().accounts)
        counts.emplace_back(account.id, account.messages);
    if (counts == m_savedCounts)
        return;
    // The first counts to arrive before the page appears are a starting point, not news. With
    // nothing saved, {(1, 250)} is stored without a signal; a later {(1, 251)} differs from it and
    // emits savedCountsChanged.
    const bool first = m_savedCounts.empty() && !counts.empty() && !m_appeared;
    m_savedCounts = std::move(counts);
    if (!first)
        emit savedCountsChanged();
}

// --- Filters -----------------------------------------------------------------

void SearchModel::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    emit textChanged();
    schedule(false);
}

// Keeps the folder filter within the account filter: a folder of another account would leave a
// search that can match nothing.
void SearchModel::setAccountID(std::optional<std::int64_t> id)
{
    if (m_accountID == id)
        return;
    m_accountID = id;
    emit accountIdChanged();
    emit filtersChanged();
    emit chipTextsChanged();
    emit choicesChanged();
    // Going back to all accounts drops the folder too. If folder 7 belongs to account 1,
    // folderAccount is 1; a new id of 2 or of none differs from it and clears the folder, while a
    // new id of 1 keeps it.
    if (m_folderID) {
        std::optional<std::int64_t> folderAccount;
        for (const FolderChoice &folder : m_folders)
            if (folder.id == *m_folderID) {
                folderAccount = folder.accountID;
                break;
            }
        if (folderAccount != id)
            setFolderID(std::nullopt);
    }
    // setFolderID() may have scheduled a search already. This call restarts the same single-shot
    // timer, so one search runs for both changes.
    schedule(true);
}

void SearchModel::setFolderID(std::optional<std::int64_t> id)
{
    if (m_folderID == id)
        return;
    m_folderID = id;
    emit folderIdChanged();
    emit filtersChanged();
    emit chipTextsChanged();
    schedule(true);
}

void SearchModel::setUseDates(bool on)
{
    if (m_useDates == on)
        return;
    m_useDates = on;
    emit useDatesChanged();
    emit filtersChanged();
    emit chipTextsChanged();
    schedule(true);
}

void SearchModel::setFrom(const QDateTime &from)
{
    const bool changed = m_from != from;
    m_from = from;
    if (changed) {
        emit fromChanged();
        emit chipTextsChanged();
    }
    // While dates are off the new date is only stored, as request() would not use it. Turning them
    // on schedules the search that does.
    if (m_useDates)
        schedule(false);
}

void SearchModel::setUntil(const QDateTime &until)
{
    const bool changed = m_until != until;
    m_until = until;
    if (changed) {
        emit untilChanged();
        emit chipTextsChanged();
    }
    if (m_useDates)
        schedule(false);
}

// Choosing the range that is already set returns at once, so a preset's dates stay as they were
// counted when it was first chosen.
void SearchModel::setDateRange(DateRange range)
{
    if (m_dateRange == range)
        return;
    m_dateRange = range;
    emit dateRangeChanged();
    emit chipTextsChanged();
    const QDateTime now = QDateTime::currentDateTime();
    // Both ends come from one reading of the clock. With dates off, setUntil() and setFrom()
    // schedule nothing and setUseDates() starts the search. With dates already on, as when going
    // from a week to a month, setUseDates() returns early and the search comes from the two date
    // setters, after their usual wait.
    auto preset = [&](const QDateTime &start) {
        setUntil(now);
        setFrom(start.isValid() ? start : now);
        setUseDates(true);
    };
    switch (range) {
    case DateRange::any: setUseDates(false); break;
    case DateRange::lastWeek: preset(now.addDays(-7)); break;
    case DateRange::lastMonth: preset(now.addDays(-30)); break;
    case DateRange::lastYear: preset(now.addYears(-1)); break;
    // A custom range starts from the dates that stand, for instance those of the preset chosen
    // before it.
    case DateRange::custom: setUseDates(true); break;
    }
}

void SearchModel::setDateRangeValue(int value)
{
    // The upper bound is DateRange::custom, so a range added after it in the enumeration would be
    // refused here until this test is changed.
    if (value < 0 || value > static_cast<int>(DateRange::custom))
        return;
    setDateRange(static_cast<DateRange>(value));
}

void SearchModel::setOrder(SearchRequest::Order order)
{
    if (m_order == order)
        return;
    m_order = order;
    emit orderChanged();
    schedule(true);
}

void SearchModel::setAttachment(std::optional<AttachmentFilter> filter)
{
    if (m_attachment == filter)
        return;
    m_attachment = filter;
    emit attachmentChanged();
    emit filtersChanged();
    emit chipTextsChanged();
    schedule(true);
}

QString SearchModel::attachmentWord() const
{
    return m_attachment ? QString::fromLatin1(word(*m_attachment)) : QString();
}

// An empty text clears the filter. A word that attachmentFilter() does not know leaves the present
// filter as it is.
void SearchModel::setAttachmentWord(const QString &text)
{
    if (text.isEmpty()) {
        setAttachment(std::nullopt);
        return;
    }
    if (const auto filter = attachmentFilter(text.toStdString()))
        setAttachment(filter);
}

void SearchModel::setFromPerson(const QString &text)
{
    if (m_fromPerson == text)
        return;
    m_fromPerson = text;
    emit fromPersonChanged();
    emit peopleChanged();
    emit filtersChanged();
    emit chipTextsChanged();
    schedule(false);
}

void SearchModel::setToPerson(const QString &text)
{
    if (m_toPerson == text)
        return;
    m_toPerson = text;
    emit toPersonChanged();
    emit peopleChanged();
    emit filtersChanged();
    emit chipTextsChanged();
    schedule(false);
}

// Each setter restarts the same timer, so clearing both people runs one search.
void SearchModel::clearPeople()
{
    setFromPerson(QString());
    setToPerson(QString());
}

// Each call replaces the one still waiting, so the last call decides the delay: schedule(true)
// followed by schedule(false) before the event loop runs waits the full debounceMs. Continued
// typing likewise keeps putting the search off until it pauses.
void SearchModel::schedule(bool immediately)
{
    m_debounce.stop();
    if (immediately) {
        // The pending wait ends; the search runs from the event loop, as a
        // scheduled task would, so that several changes in one go (a
        // preset's dates) run one search.
        m_debounce.setInterval(0);
    } else {
        m_debounce.setInterval(debounceMs);
    }
    m_debounce.start();
}

// --- Derived values ----------------------------------------------------------

std::vector<FolderChoice> SearchModel::folderChoices() const
{
    if (!m_accountID)
        return m_folders;
    // The folders keep the order of m_folders. folderEntryTitle() counts on this, as it takes an
    // index into this same list.
    std::vector<FolderChoice> chosen;
    for (const FolderChoice &folder : m_folders)
        if (folder.accountID == *m_accountID)
            chosen.push_back(folder);
    return chosen;
}

QVariantList SearchModel::folderChoicesList() const
{
    QVariantList list;
    for (const FolderChoice &folder : folderChoices())
        list.append(QVariantMap{{QStringLiteral("id"), QVariant::fromValue<qint64>(folder.id)},
                                {QStringLiteral("accountId"), QVariant::fromValue<qint64>(folder.accountID)},
                                {QStringLiteral("name"), QString::fromStdString(folder.name)},
                                {QStringLiteral("specialUse"),
                                 QString::fromStdString(folder.specialUse.value_or(std::string()))}});
    return list;
}

QVariantList SearchModel::accountLabelList() const
{
    QVariantList list;
    for (const AccountLabel &account : m_accountLabels)
        list.append(QVariantMap{{QStringLiteral("id"), QVariant::fromValue<qint64>(account.id)},
                                {QStringLiteral("label"), QString::fromStdString(account.label)}});
    return list;
}

QStringList SearchModel::noticeTexts() const
{
    QStringList texts;
    for (SearchNotice notice : m_notices)
        texts << searchtext::noticeText(notice);
    return texts;
}

// An unknown count is -1, which no real count can be. The 64-bit count is capped at the largest
// int before the cast, which would otherwise change its value.
int SearchModel::attachmentKindsPendingValue() const
{
    if (!m_attachmentKindsPending)
        return -1;
    return static_cast<int>(std::min<std::int64_t>(*m_attachmentKindsPending, std::numeric_limits<int>::max()));
}

// There is a selected hit only when exactly one id is selected and it is among the loaded hits. An
// id that is not loaded gives none, which is why run() emits selectionChanged even when the
// selection itself stays the same.
std::optional<SearchHit> SearchModel::selectedHit() const
{
    if (m_selection.size() != 1)
        return std::nullopt;
    const std::int64_t id = *m_selection.begin();
    for (const SearchHit &hit : hits())
        if (hit.id == id)
            return hit;
    return std::nullopt;
}

QVariantMap SearchModel::selectedHitMap() const
{
    const std::optional<SearchHit> hit = selectedHit();
    if (!hit)
        return {};
    return hitMap(*hit);
}

QVariantMap SearchModel::hit(qint64 hitId) const
{
    for (const SearchHit &hit : hits())
        if (hit.id == hitId)
            return hitMap(hit);
    return {};
}

QVariantMap SearchModel::hitMap(const SearchHit &found) const
{
    const SearchHit *hit = &found;
    // A missing value becomes an invalid QVariant rather than an empty string, so the reader can
    // tell a message without a subject from one whose subject is empty.
    auto text = [](const std::optional<std::string> &value) {
        return value ? QVariant(QString::fromStdString(*value)) : QVariant();
    };
    // Unlike the rows' labels set up in the constructor, this one is given even when there is a
    // single account.
    const std::optional<QString> account = label(hit->accountID);
    return {{QStringLiteral("id"), QVariant::fromValue<qint64>(hit->id)},
            {QStringLiteral("accountId"), QVariant::fromValue<qint64>(hit->accountID)},
            {QStringLiteral("internalDate"), QString::fromStdString(hit->internalDate)},
            {QStringLiteral("subject"), text(hit->subject)},
            {QStringLiteral("from"), text(hit->from)},
            {QStringLiteral("folder"), text(hit->folder)},
            {QStringLiteral("folderSpecialUse"), text(hit->folderSpecialUse)},
            {QStringLiteral("deleted"), hit->deletedOnServer()},
            {QStringLiteral("accountLabel"), account ? QVariant(*account) : QVariant()}};
}

// The hits come in the order of the list, not in that of the ids in the selection, and selected
// ids that are not loaded are left out.
std::vector<SearchHit> SearchModel::selectedHits() const
{
    std::vector<SearchHit> chosen;
    for (const SearchHit &hit : hits())
        if (m_selection.contains(hit.id))
            chosen.push_back(hit);
    return chosen;
}

std::optional<QString> SearchModel::label(std::int64_t accountID) const
{
    for (const AccountLabel &account : m_accountLabels)
        if (account.id == accountID)
            return QString::fromStdString(account.label);
    return std::nullopt;
}

// A field holding only blanks does not count as a filter, though request() still passes its text
// on as typed.
bool SearchModel::hasPeople() const
{
    return !searchtext::trimBlanks(m_fromPerson).isEmpty() || !searchtext::trimBlanks(m_toPerson).isEmpty();
}

bool SearchModel::hasFilters() const
{
    return m_accountID || m_folderID || m_useDates || m_attachment || hasPeople();
}

SearchRequest SearchModel::request() const
{
    SearchRequest request;
    request.text = m_text.toStdString();
    request.typing = true;
    request.accountID = m_accountID;
    request.folderID = m_folderID;
    request.attachment = m_attachment;
    request.fromText = m_fromPerson.toStdString();
    request.toText = m_toPerson.toStdString();
    request.order = m_order;
    if (m_useDates) {
        // The range covers whole local days, whatever the time of day in m_from and m_until. From
        // 7 March 16:30 until 14 March 16:30 gives the bounds 7 March 00:00 and 15 March 00:00, so
        // all of the 14th lies before the upper one. If there is no valid next day, the upper
        // bound is left out.
        const QDateTime fromDay = m_from.toLocalTime();
        request.from = timePoint(QDateTime(fromDay.date(), QTime(0, 0)));
        const QDate next = m_until.toLocalTime().date().addDays(1);
        if (next.isValid())
            request.until = timePoint(QDateTime(next, QTime(0, 0)));
    }
    return request;
}

QString SearchModel::countText() const
{
    return searchtext::countText(static_cast<std::int64_t>(hits().size()), hasMore());
}

QString SearchModel::accountValue() const
{
    if (m_accountID)
        if (const auto name = label(*m_accountID))
            return *name;
    return tr("All accounts");
}

QString SearchModel::folderValue() const
{
    if (m_folderID)
        for (const FolderChoice &folder : folderChoices())
            if (folder.id == *m_folderID)
                return searchtext::folderTitle(
                    QString::fromStdString(folder.name),
                    folder.specialUse ? std::optional<QString>(QString::fromStdString(*folder.specialUse)) : std::nullopt);
    return tr("All folders");
}

QString SearchModel::dateValue() const
{
    switch (m_dateRange) {
    case DateRange::any: return tr("Any time");
    case DateRange::lastWeek: return tr("Last 7 days");
    case DateRange::lastMonth: return tr("Last 30 days");
    case DateRange::lastYear: return tr("Last 12 months");
    case DateRange::custom: break;
    }
    // A custom range shows its days. In this text an end before the start is raised to the start,
    // so 10 March to 5 March reads as the 10th on both sides.
    const QDate start = m_from.toLocalTime().date();
    const QDate end = std::max(start, m_until.toLocalTime().date());
    return searchtext::rangeDay(start) + QStringLiteral(" \u2013 ") + searchtext::rangeDay(end);
}

QString SearchModel::attachmentValue() const
{
    return m_attachment ? searchtext::attachmentTitle(*m_attachment) : tr("Any");
}

QString SearchModel::peopleValue() const
{
    return searchtext::peopleValue(m_fromPerson, m_toPerson);
}

// The width is read from the settings at each call, not kept in the model. A stored value that is
// not a number gives the default, as a missing one does.
double SearchModel::listWidth() const
{
    bool ok = false;
    const double stored =
        TolmSettings::openStandard()->value(QStringLiteral("searchListWidth"), SplitLayout::defaultList).toDouble(&ok);
    return ok ? stored : SplitLayout::defaultList;
}

void SearchModel::setListWidth(double width)
{
    // Compared with what listWidth() gives now, so setting the default width while nothing is
    // stored writes nothing.
    if (listWidth() == width)
        return;
    TolmSettings::openStandard()->setValue(QStringLiteral("searchListWidth"), width);
    emit listWidthChanged();
}

double SearchModel::clampListWidth(double wanted, double available)
{
    return SplitLayout::clamp(wanted, available);
}

// The index counts in folderChoices(), so it holds only for the account filter under which it was
// taken. Outside that list the title is empty.
QString SearchModel::folderEntryTitle(int index) const
{
    const std::vector<FolderChoice> choices = folderChoices();
    if (index < 0 || index >= static_cast<int>(choices.size()))
        return {};
    const FolderChoice &folder = choices[static_cast<std::size_t>(index)];
    const QString title = searchtext::folderTitle(
        QString::fromStdString(folder.name),
        folder.specialUse ? std::optional<QString>(QString::fromStdString(*folder.specialUse)) : std::nullopt);
    // Folders of several accounts can share a name, so the account goes in front when all accounts
    // are listed: "Work · Inbox". With an account chosen, or just one account, the title stands
    // alone.
    if (!m_accountID && m_accountLabels.size() > 1)
        return label(folder.accountID).value_or(QString()) + QStringLiteral(" \u00B7 ") + title;
    return title;
}

// --- Searches ----------------------------------------------------------------

SearchModel::Page SearchModel::fetch(const std::shared_ptr<TolmIndex> &index, const SearchRequest &request,
                                     const std::optional<SearchCursor> &cursor)
{
    // Runs on a pool thread for both run() and loadMore(), so it works from its arguments alone.
    // It comes back with either a page or a failure, never both, and each failure has a `logged`
    // text beside it. No cursor asks for the first page.
    Page out;
    const Result<CompiledSearch> compiled = TolmCore::compileSearch(request);
    if (!compiled) {
        out.failure = QString::fromStdString(compiled.error().description());
        out.logged = QStringLiteral("compiler error %1").arg(static_cast<int>(compiled.error().code()));
        return out;
    }
    SearchResult<SearchPage> page = index->search(request, *compiled, cursor, pageSize);
    if (!page) {
        // The two texts part here: `failure` is for the page and may hold the index's full
        // message, `logged` is for the log and is cut down to a code for compiler and index
        // errors.
        out.failure = failureText(page.error());
        if (const BridgeError *compiler = page.error().compiler())
            out.logged = QStringLiteral("compiler error %1").arg(static_cast<int>(compiler->code()));
        else if (const IndexReadError *read = page.error().index())
            out.logged = QStringLiteral("index error %1").arg(read->code);  // SQLite's text may quote the query
        else
            out.logged = *out.failure;
        return out;
    }
    out.page = std::move(*page);
    return out;
}

void SearchModel::run()
{
    const std::shared_ptr<TolmIndex> index = currentIndex();
    if (!index)
        return;
    // run() is also called directly, for new mail for example. A search still waiting would then
    // only repeat this one, because request() reads the filters as they are now.
    m_debounce.stop();
    setNewMail(false);
    // The newest number wins: an earlier search that comes back later no longer matches it and is
    // dropped, and so is a further page that loadMore() asked for under the old results.
    const std::uint64_t generation = ++m_generation;
    emit generationChanged();
    // The request is built here, on the model's own thread, and the worker gets a copy. Later
    // changes of the filters cannot reach a search that is under way.
    const SearchRequest request = this->request();
    setSearching(true);
    inBackground(
        this,
        [index, request, hook = m_hook] {
            if (hook)
                hook(request);
            return fetch(index, request, std::nullopt);
        },
        [this, generation](Page result) {
            // Returns without clearing m_searching: a newer search is still under way, and its own
            // result will clear it.
            if (generation != m_generation)
                return;
            setSearching(false);
            if (result.failure)
                qCWarning(appLog, "search could not run: %s", qPrintable(result.logged));
            setFailure(result.failure);
            // A failed search leaves no hits, so the list is emptied instead of showing the
            // results of an earlier query beside the failure.
            std::vector<SearchHit> found = result.page ? std::move(result.page->hits) : std::vector<SearchHit>{};
            std::vector<SearchNotice> notices = result.page ? result.page->notices : std::vector<SearchNotice>{};
            const std::optional<SearchCursor> next = result.page ? result.page->next : std::nullopt;
            // The ids are collected before replace() takes the hits away. A set keeps them sorted,
            // which std::includes and std::set_intersection below need.
            std::set<std::int64_t> ids;
            for (const SearchHit &hit : found)
                ids.insert(hit.id);
            m_results->replace(std::move(found));
            if (m_notices != notices) {
                m_notices = std::move(notices);
                emit noticesChanged();
            }
            setNext(next);
            setPagesLoaded(result.page ? 1 : 0);
            // Selected messages that are no longer found leave the selection. With {3, 5, 9}
            // selected and {3, 9, 12} found, {3, 9} is kept.
            if (!std::includes(ids.begin(), ids.end(), m_selection.begin(), m_selection.end())) {
                std::set<std::int64_t> kept;
                std::set_intersection(m_selection.begin(), m_selection.end(), ids.begin(), ids.end(),
                                      std::inserter(kept, kept.end()));
                applySelection(std::move(kept));
            } else {
                // The hits changed under an unchanged selection: the
                // selected hit may be found now.
                emit selectionChanged();
            }
            // Comes last, when the hits, the cursor and the selection agree with each other;
            // showNewMail() waits for it. It is emitted after a failed search too.
            emit searchApplied();
        });
}

void SearchModel::loadMore()
{
    const std::shared_ptr<TolmIndex> index = currentIndex();
    // One further page at a time: a second request before the first is back would use the same
    // cursor and append the same hits twice.
    if (!index || !m_next || m_loadingMore)
        return;
    m_loadingMore = true;
    // The generation is read, not raised, as the page adds to the present results. A run() in the
    // meantime raises it, and the page is then dropped.
    const std::uint64_t generation = m_generation;
    const SearchCursor cursor = *m_next;
    const SearchRequest request = this->request();
    inBackground(
        this, [index, request, cursor] { return fetch(index, request, cursor); },
        [this, generation](Page result) {
            // Cleared before the test of the generation, or a dropped page would block further
            // loading for good.
            m_loadingMore = false;
            if (generation != m_generation || !result.page) {
                if (result.failure)
                    qCWarning(appLog, "a further page of results could not be read: %s", qPrintable(result.logged));
                // The hits and m_next stay as they were, so after a failed read the same page can
                // be asked for again.
                return;
            }
            m_results->append(std::move(result.page->hits));
            setPagesLoaded(m_pagesLoaded + 1);
            setNext(result.page->next);
            emit pageApplied();
        });
}

void SearchModel::appear()
{
    // Set even when there is no index yet: appearWhenIndexOpens() looks at it to call appear()
    // again once there is one.
    m_appeared = true;
    const std::shared_ptr<TolmIndex> index = currentIndex();
    if (!index)
        return;
    const std::uint64_t generation = ++m_choicesGeneration;
    struct Choices {
        std::vector<FolderChoice> folders;
        std::vector<AccountLabel> labels;
    };
    inBackground(
        this,
        [index] {
            // Folders and labels are read independently. One that cannot be read stays empty and
            // does not hold back the other.
            Choices choices;
            if (auto folders = index->folders())
                choices.folders = std::move(*folders);
            if (auto labels = index->accountLabels())
                choices.labels = std::move(*labels);
            return choices;
        },
        [this, generation](Choices choices) {
            if (generation != m_choicesGeneration)
                return;
            std::vector<FolderChoice> folders = searchtext::inMenuOrder(std::move(choices.folders), QLocale());
            if (m_folders != folders) {
                m_folders = std::move(folders);
                emit choicesChanged();
            }
            // The labels are in place before the signals below, since the texts and the selected
            // hit's map look them up when they are read again.
            m_accountLabels = std::move(choices.labels);
            emit accountLabelsChanged();
            emit chipTextsChanged();
            emit selectionChanged();
            m_results->labelsChanged();
            // The first appearance runs a search. Coming back to a page that still has hits keeps
            // them, with their selection.
            if (hits().empty())
                run();
        });
}

void SearchModel::newMailIndexed(const QVariant &listAtTop)
{
    // An undefined or null value from QML means that the position of the list is not known, which
    // is not the same as false.
    if (!listAtTop.isValid() || listAtTop.isNull())
        newMailIndexed(std::nullopt);
    else
        newMailIndexed(std::optional<bool>(listAtTop.toBool()));
}

void SearchModel::newMailIndexed(std::optional<bool> listAtTop)
{
    // The search under way may have read the index before the new mail was in it. A new run takes
    // its place, and the older result is dropped by its generation.
    if (m_searching) {
        run();
        return;
    }
    // When the rule is against a refresh, the list stays as the user sees it and m_newMail is set
    // instead; the next run() clears it.
    if (SearchRefreshRule::refreshOnNewMail(static_cast<int>(hits().size()), listAtTop, m_pagesLoaded,
                                            selectionCount()))
        run();
    else
        setNewMail(true);
}

void SearchModel::showNewMail()
{
    // Connecting after run() misses nothing, because searchApplied comes from a queued call and
    // never from within run(). Results of older searches return before they emit it, and the
    // single shot keeps later searches from scrolling the list.
    run();
    // The list scrolls up once the new results are in.
    connect(this, &SearchModel::searchApplied, this, [this] {
        ++m_scrollToTopRequests;
        emit scrollToTopRequestsChanged();
    }, Qt::SingleShotConnection);
}

void SearchModel::refreshAttachmentKindsPending()
{
    const std::shared_ptr<TolmIndex> index = currentIndex();
    if (!index)
        return;
    const std::optional<std::int64_t> account = m_accountID;
    const std::uint64_t generation = ++m_kindsGeneration;
    inBackground(
        this, [index, account] { return index->attachmentKindsPending(account); },
        [this, generation, account](IndexResult<std::int64_t> count) {
            // Only the newest read, and only for the account filter it
            // counted.
            if (generation != m_kindsGeneration || account != m_accountID)
                return;
            // A count that could not be read becomes an unknown one, in place of an older count
            // that may no longer be true.
            std::optional<std::int64_t> value;
            if (count)
                value = *count;
            if (m_attachmentKindsPending != value) {
                m_attachmentKindsPending = value;
                emit attachmentKindsPendingChanged();
            }
        });
}

void SearchModel::insertOperator(const QString &text)
{
    // Puts one space between the text and the operator where none is there: "report" and "from:"
    // give "report from:", while an empty text or "report " gets no further space.
    if (m_text.isEmpty() || m_text.back().isSpace())
        setText(m_text + text);
    else
        setText(m_text + u' ' + text);
}

std::optional<QString> SearchModel::senderAddress(const QString &from)
{
    return searchtext::senderAddress(from);
}

// Does nothing for a hit that is not loaded or has no sender address. Otherwise the text and the
// recipient are cleared, while the account, folder, date and attachment filters go on applying.
// The setters share one timer, so one search runs.
void SearchModel::searchSender(qint64 hitId)
{
    for (const SearchHit &hit : hits()) {
        if (hit.id != hitId)
            continue;
        if (!hit.from)
            return;
        const std::optional<QString> address = senderAddress(QString::fromStdString(*hit.from));
        if (!address)
            return;
        setText(QString());
        setToPerson(QString());
        setFromPerson(*address);
        return;
    }
}

// --- State -------------------------------------------------------------------

void SearchModel::setSearching(bool on)
{
    if (m_searching == on)
        return;
    m_searching = on;
    emit searchingChanged();
}

// The cursor is replaced each time, but the signal tells only whether there is a further page, so
// going from one cursor to another is silent.
void SearchModel::setNext(std::optional<SearchCursor> next)
{
    const bool had = m_next.has_value();
    m_next = std::move(next);
    if (had != m_next.has_value())
        emit hasMoreChanged();
}

void SearchModel::setFailure(std::optional<QString> failure)
{
    if (m_failure == failure)
        return;
    m_failure = std::move(failure);
    emit failureChanged();
}

void SearchModel::setPagesLoaded(int pages)
{
    if (m_pagesLoaded == pages)
        return;
    m_pagesLoaded = pages;
    emit pagesLoadedChanged();
}

void SearchModel::setNewMail(bool on)
{
    if (m_newMail == on)
        return;
    m_newMail = on;
    emit newMailChanged();
}

// --- Selection ---------------------------------------------------------------

void SearchModel::applySelection(std::set<std::int64_t> selection)
{
    if (selection == m_selection)
        return;
    std::set<std::int64_t> changed;
    // Just the ids in one of the two sets need their rows updated: going from {1, 2, 3} to {2, 3,
    // 4} gives {1, 4}.
    std::set_symmetric_difference(m_selection.begin(), m_selection.end(), selection.begin(), selection.end(),
                                  std::inserter(changed, changed.end()));
    m_selection = std::move(selection);
    m_results->selectionChanged(changed);
    emit selectionChanged();
}

void SearchModel::setSelection(std::set<std::int64_t> selection)
{
    applySelection(std::move(selection));
}

void SearchModel::clickRow(qint64 hitId, int modifiers)
{
    // A Shift click selects from the anchor to the clicked row and leaves the anchor in place, so
    // the next one measures from the same row. If either end is no longer in the list, the click
    // goes on as one without Shift.
    if (modifiers & Qt::ShiftModifier && m_anchor) {
        const auto &list = hits();
        const auto at = [&](std::int64_t id) {
            return std::find_if(list.begin(), list.end(), [id](const SearchHit &hit) { return hit.id == id; });
        };
        auto first = at(*m_anchor);
        auto last = at(hitId);
        if (first != list.end() && last != list.end()) {
            // The clicked row may lie above the anchor. With rows 10, 11, 12, 13 and the anchor at
            // 13, a click on 11 swaps the ends and selects 11 to 13, both included. With Control
            // held as well, the range is added to the present selection.
            if (first > last)
                std::swap(first, last);
            std::set<std::int64_t> range = (modifiers & Qt::ControlModifier) ? m_selection : std::set<std::int64_t>{};
            for (auto it = first; it <= last; ++it)
                range.insert(it->id);
            applySelection(std::move(range));
            return;
        }
    }
    m_anchor = hitId;
    if (modifiers & Qt::ControlModifier) {
        std::set<std::int64_t> toggled = m_selection;
        // erase() gives the number of ids it removed, so 0 means that the row was not selected and
        // it is added instead.
        if (!toggled.erase(hitId))
            toggled.insert(hitId);
        applySelection(std::move(toggled));
        return;
    }
    applySelection({hitId});
}

int SearchModel::stepSelection(int delta, bool extend)
{
    const auto &list = hits();
    if (list.empty())
        return -1;
    int row = -1;
    if (m_anchor)
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].id == *m_anchor)
                row = static_cast<int>(i);
    // Without an anchor in the list the step goes to the first row, whatever delta is. Otherwise
    // it stops at the ends: from row 4 of 5, a delta of 1 stays at 4.
    const int next = row < 0 ? 0 : std::clamp(row + delta, 0, static_cast<int>(list.size()) - 1);
    const std::int64_t id = list[static_cast<std::size_t>(next)].id;
    // Extending adds the row it lands on and takes the anchor along, unlike a Shift click.
    // Stepping back over selected rows does not deselect them.
    if (extend && m_anchor) {
        std::set<std::int64_t> grown = m_selection;
        grown.insert(id);
        m_anchor = id;
        applySelection(std::move(grown));
    } else {
        clickRow(id, 0);
    }
    return next;
}

// Covers the hits loaded so far; those of further pages are not selected when they arrive.
void SearchModel::selectAll()
{
    std::set<std::int64_t> all;
    for (const SearchHit &hit : hits())
        all.insert(hit.id);
    applySelection(std::move(all));
}

void SearchModel::clearSelection()
{
    // The anchor is left in place, so the next step with the keys goes on from the last row used.
    applySelection({});
}

bool SearchModel::restoresSelection(qint64 clickedId) const
{
    return m_selection.contains(clickedId) && m_selection.size() >= 2;
}

QVariantMap SearchModel::restorePlan(qint64 clickedId) const
{
    // A clicked row outside the selection is restored alone, and one inside it brings the whole
    // selection. A negative id stands for no clicked row and takes the selection as it is.
    std::vector<SearchHit> chosen = selectedHits();
    if (clickedId >= 0 && !m_selection.contains(clickedId)) {
        chosen.clear();
        for (const SearchHit &hit : hits())
            if (hit.id == clickedId)
                chosen.push_back(hit);
    }
    const std::string folder =
        RestorePlan::defaultFolder(std::chrono::system_clock::now(), RestorePlan::defaultFolderName());
    auto plan = RestorePlan::fromSelection(chosen, folder);
    // The caller tells the two outcomes apart by their keys: "plan" with "accountId", or "problem"
    // with a "message" to show. A problem other than tooMany is reported as oneAccount.
    if (plan)
        return {{QStringLiteral("plan"), QVariant::fromValue(*plan)},
                {QStringLiteral("accountId"), QVariant::fromValue<qint64>(plan->accountID)}};
    const bool tooMany = plan.error() == RestorePlan::SelectionProblem::tooMany;
    return {{QStringLiteral("problem"), tooMany ? QStringLiteral("tooMany") : QStringLiteral("oneAccount")},
            {QStringLiteral("message"),
             tooMany ? tr("One restore can take up to 10,000 messages. Choose fewer, or restore a folder or a month "
                          "from the account\u2019s page.")
                     : tr("A restore goes to one account at a time. Filter by account, or choose messages of only "
                          "one.")}};
}

} // namespace tolm
