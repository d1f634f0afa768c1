// SearchModel: the model behind the search page. It holds the query and the
// filters, turns them into a SearchRequest, runs each search in the
// background (the engine's compiler, then the read-only index), pages
// through the hits 100 at a time, keeps the selection within the hits,
// loads the filters' choices and decides what newly indexed mail does to
// the shown results.
//
// Text, people and dates search 0.2 s after the last change; the other
// filters at once. Every background load carries the generation of the
// search it belongs to, and only the newest search's results are applied.
// A search that could not run (a compiler or index error) is logged and
// shows as `failed` with its reason, never as an empty result.
//
// GUI thread; the reads run on the global thread pool with copies of the
// request and a reference to the index.
#pragma once

#include "app_model_type.h"
#include "search_results.h"

#include "bridge/restore_plan.h"
#include "bridge/search_compile.h"
#include "index/search_filters.h"
#include "index/search_query.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QtQml/qqml.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace tolm {

class TolmIndex;

class SearchModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tolm::AppModel *appModel READ appModel WRITE setAppModel NOTIFY appModelChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(qint64 accountId READ accountIdValue WRITE setAccountIdValue NOTIFY accountIdChanged)
    Q_PROPERTY(qint64 folderId READ folderIdValue WRITE setFolderIdValue NOTIFY folderIdChanged)
    Q_PROPERTY(bool useDates READ useDates WRITE setUseDates NOTIFY useDatesChanged)
    Q_PROPERTY(QDateTime from READ from WRITE setFrom NOTIFY fromChanged)
    Q_PROPERTY(QDateTime until READ until WRITE setUntil NOTIFY untilChanged)
    Q_PROPERTY(int dateRange READ dateRangeValue WRITE setDateRangeValue NOTIFY dateRangeChanged)
    Q_PROPERTY(int order READ orderValue WRITE setOrderValue NOTIFY orderChanged)
    Q_PROPERTY(QString attachment READ attachmentWord WRITE setAttachmentWord NOTIFY attachmentChanged)
    Q_PROPERTY(QString fromPerson READ fromPerson WRITE setFromPerson NOTIFY fromPersonChanged)
    Q_PROPERTY(QString toPerson READ toPerson WRITE setToPerson NOTIFY toPersonChanged)
    Q_PROPERTY(tolm::SearchResults *results READ results CONSTANT)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY hasMoreChanged)
    Q_PROPERTY(bool searching READ searching NOTIFY searchingChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY failureChanged)
    Q_PROPERTY(QString failureReason READ failureReason NOTIFY failureChanged)
    Q_PROPERTY(QVariantList folderChoices READ folderChoicesList NOTIFY choicesChanged)
    Q_PROPERTY(QVariantList accountLabels READ accountLabelList NOTIFY accountLabelsChanged)
    Q_PROPERTY(QStringList noticeTexts READ noticeTexts NOTIFY noticesChanged)
    Q_PROPERTY(int attachmentKindsPending READ attachmentKindsPendingValue NOTIFY attachmentKindsPendingChanged)
    Q_PROPERTY(bool newMail READ newMail NOTIFY newMailChanged)
    Q_PROPERTY(int pagesLoaded READ pagesLoaded NOTIFY pagesLoadedChanged)
    Q_PROPERTY(int scrollToTopRequests READ scrollToTopRequests NOTIFY scrollToTopRequestsChanged)
    Q_PROPERTY(int selectionCount READ selectionCount NOTIFY selectionChanged)
    Q_PROPERTY(QVariantMap selectedHit READ selectedHitMap NOTIFY selectionChanged)
    Q_PROPERTY(bool hasPeople READ hasPeople NOTIFY peopleChanged)
    Q_PROPERTY(bool hasFilters READ hasFilters NOTIFY filtersChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY countTextChanged)
    Q_PROPERTY(QString accountValue READ accountValue NOTIFY chipTextsChanged)
    Q_PROPERTY(QString folderValue READ folderValue NOTIFY chipTextsChanged)
    Q_PROPERTY(QString dateValue READ dateValue NOTIFY chipTextsChanged)
    Q_PROPERTY(QString attachmentValue READ attachmentValue NOTIFY chipTextsChanged)
    Q_PROPERTY(QString peopleValue READ peopleValue NOTIFY chipTextsChanged)
    // Fresh searches started so far.
    Q_PROPERTY(int generation READ generationValue NOTIFY generationChanged)
    Q_PROPERTY(double listWidth READ listWidth WRITE setListWidth NOTIFY listWidthChanged)

public:
    enum class DateRange { any, lastWeek, lastMonth, lastYear, custom };
    Q_ENUM(DateRange)

    // The pause between the last keystroke and the search.
    static constexpr int debounceMs = 200;
    static constexpr int pageSize = 100;

    explicit SearchModel(QObject *parent = nullptr);
    ~SearchModel() override;

    AppModel *appModel() const { return m_app; }
    void setAppModel(AppModel *app);
    // Reads this index instead of the application model's (tests, benchmark).
    void setIndex(std::shared_ptr<TolmIndex> index);
    // Called on the background thread before each search reads (tests).
    void setSearchHook(std::function<void(const SearchRequest &)> hook) { m_hook = std::move(hook); }

    const QString &text() const { return m_text; }
    void setText(const QString &text);
    std::optional<std::int64_t> accountID() const { return m_accountID; }
    void setAccountID(std::optional<std::int64_t> id);
    qint64 accountIdValue() const { return m_accountID.value_or(-1); }
    void setAccountIdValue(qint64 id) { setAccountID(id < 0 ? std::nullopt : std::optional<std::int64_t>(id)); }
    std::optional<std::int64_t> folderID() const { return m_folderID; }
    void setFolderID(std::optional<std::int64_t> id);
    qint64 folderIdValue() const { return m_folderID.value_or(-1); }
    void setFolderIdValue(qint64 id) { setFolderID(id < 0 ? std::nullopt : std::optional<std::int64_t>(id)); }
    bool useDates() const { return m_useDates; }
    void setUseDates(bool on);
    const QDateTime &from() const { return m_from; }
    void setFrom(const QDateTime &from);
    const QDateTime &until() const { return m_until; }
    void setUntil(const QDateTime &until);
    DateRange dateRange() const { return m_dateRange; }
    void setDateRange(DateRange range);
    int dateRangeValue() const { return static_cast<int>(m_dateRange); }
    void setDateRangeValue(int value);
    SearchRequest::Order order() const { return m_order; }
    void setOrder(SearchRequest::Order order);
    int orderValue() const { return m_order == SearchRequest::Order::date ? 0 : 1; }
    void setOrderValue(int value) { setOrder(value == 1 ? SearchRequest::Order::relevance : SearchRequest::Order::date); }
    std::optional<AttachmentFilter> attachment() const { return m_attachment; }
    void setAttachment(std::optional<AttachmentFilter> filter);
    QString attachmentWord() const;
    void setAttachmentWord(const QString &word);
    const QString &fromPerson() const { return m_fromPerson; }
    void setFromPerson(const QString &text);
    const QString &toPerson() const { return m_toPerson; }
    void setToPerson(const QString &text);

    SearchResults *results() const { return m_results; }
    const std::vector<SearchHit> &hits() const { return m_results->hits(); }
    bool hasMore() const { return m_next.has_value(); }
    bool searching() const { return m_searching; }
    bool failed() const { return m_failure.has_value(); }
    QString failureReason() const { return m_failure.value_or(QString()); }
    const std::vector<FolderChoice> &folders() const { return m_folders; }
    std::vector<FolderChoice> folderChoices() const;
    QVariantList folderChoicesList() const;
    const std::vector<AccountLabel> &accountLabels() const { return m_accountLabels; }
    QVariantList accountLabelList() const;
    const std::vector<SearchNotice> &notices() const { return m_notices; }
    QStringList noticeTexts() const;
    std::optional<std::int64_t> attachmentKindsPending() const { return m_attachmentKindsPending; }
    int attachmentKindsPendingValue() const;
    bool newMail() const { return m_newMail; }
    int pagesLoaded() const { return m_pagesLoaded; }
    int scrollToTopRequests() const { return m_scrollToTopRequests; }
    std::uint64_t generation() const { return m_generation; }
    int generationValue() const { return static_cast<int>(m_generation); }

    const std::set<std::int64_t> &selection() const { return m_selection; }
    void setSelection(std::set<std::int64_t> selection);
    int selectionCount() const { return static_cast<int>(m_selection.size()); }
    std::optional<SearchHit> selectedHit() const;
    QVariantMap selectedHitMap() const;
    QVariantMap hitMap(const SearchHit &hit) const;
    std::vector<SearchHit> selectedHits() const;
    std::optional<QString> label(std::int64_t accountID) const;
    bool hasPeople() const;
    bool hasFilters() const;
    SearchRequest request() const;

    QString countText() const;
    QString accountValue() const;
    QString folderValue() const;
    QString dateValue() const;
    QString attachmentValue() const;
    QString peopleValue() const;
    // The result list's width the user last dragged to, kept in the
    // program's settings under "searchListWidth".
    double listWidth() const;
    void setListWidth(double width);
    // SplitLayout::clamp for QML.
    Q_INVOKABLE static double clampListWidth(double wanted, double available);

    // Searches now (the scheduled search does this after its pause).
    Q_INVOKABLE void run();
    Q_INVOKABLE void loadMore();
    // The page is shown: loads the filters' choices, then searches when no
    // hit is shown.
    Q_INVOKABLE void appear();
    // Newly indexed mail; `listAtTop` is true, false or undefined.
    Q_INVOKABLE void newMailIndexed(const QVariant &listAtTop);
    void newMailIndexed(std::optional<bool> listAtTop);
    Q_INVOKABLE void showNewMail();
    Q_INVOKABLE void refreshAttachmentKindsPending();
    Q_INVOKABLE void insertOperator(const QString &text);
    Q_INVOKABLE void searchSender(qint64 hitId);
    Q_INVOKABLE void clearPeople();

    // The list's selection gestures: a plain click, a Ctrl-click, a
    // Shift-click (from the last clicked row), all rows, none.
    Q_INVOKABLE void clickRow(qint64 hitId, int modifiers);
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void clearSelection();
    Q_INVOKABLE bool isSelected(qint64 hitId) const { return m_selection.contains(hitId); }
    // Moves the selection one row up (-1) or down (1) from the last clicked
    // row, extending it with `extend`; returns the row now current, or -1.
    Q_INVOKABLE int stepSelection(int delta, bool extend);
    // A loaded hit as QML values ({} when not loaded).
    Q_INVOKABLE QVariantMap hit(qint64 hitId) const;
    // The label of a folder entry in the folder menu.
    Q_INVOKABLE QString folderEntryTitle(int index) const;
    // A restore of the selected hits, or of the clicked one when it is not
    // selected (-1: none): {plan} with the plan, or {problem, message}.
    Q_INVOKABLE QVariantMap restorePlan(qint64 clickedId) const;
    // The restore menu item's text for a context click on a row.
    Q_INVOKABLE bool restoresSelection(qint64 clickedId) const;

    static std::optional<QString> senderAddress(const QString &from);

signals:
    void appModelChanged();
    void textChanged();
    void accountIdChanged();
    void folderIdChanged();
    void useDatesChanged();
    void fromChanged();
    void untilChanged();
    void dateRangeChanged();
    void orderChanged();
    void attachmentChanged();
    void fromPersonChanged();
    void toPersonChanged();
    void hasMoreChanged();
    void searchingChanged();
    void failureChanged();
    void choicesChanged();
    void accountLabelsChanged();
    void noticesChanged();
    void attachmentKindsPendingChanged();
    void newMailChanged();
    void pagesLoadedChanged();
    void scrollToTopRequestsChanged();
    void selectionChanged();
    void peopleChanged();
    void filtersChanged();
    void countTextChanged();
    void chipTextsChanged();
    void listWidthChanged();
    void generationChanged();
    // The saved-message counts of the accounts changed (new mail indexed).
    void savedCountsChanged();
    // A fresh search's results were applied (tests, benchmark).
    void searchApplied();
    void pageApplied();

private:
    struct Page {
        std::optional<SearchPage> page;
        std::optional<QString> failure;  // shown
        QString logged;  // for the log: kind and code, never the query
    };

    std::shared_ptr<TolmIndex> currentIndex() const;
    void schedule(bool immediately);
    void setSearching(bool on);
    void setNext(std::optional<SearchCursor> next);
    void setFailure(std::optional<QString> failure);
    void setPagesLoaded(int pages);
    void setNewMail(bool on);
    void applySelection(std::set<std::int64_t> selection);
    void appearWhenIndexOpens();
    void dashboardChanged();
    static Page fetch(const std::shared_ptr<TolmIndex> &index, const SearchRequest &request,
                      const std::optional<SearchCursor> &cursor);

    QPointer<AppModel> m_app;
    std::shared_ptr<TolmIndex> m_indexOverride;
    std::function<void(const SearchRequest &)> m_hook;
    QTimer m_debounce;

    QString m_text;
    std::optional<std::int64_t> m_accountID;
    std::optional<std::int64_t> m_folderID;
    bool m_useDates = false;
    QDateTime m_from;
    QDateTime m_until;
    DateRange m_dateRange = DateRange::any;
    SearchRequest::Order m_order = SearchRequest::Order::date;
    std::optional<AttachmentFilter> m_attachment;
    QString m_fromPerson;
    QString m_toPerson;

    SearchResults *m_results;
    std::optional<SearchCursor> m_next;
    bool m_searching = false;
    std::optional<QString> m_failure;
    std::vector<FolderChoice> m_folders;
    std::vector<AccountLabel> m_accountLabels;
    std::vector<SearchNotice> m_notices;
    std::optional<std::int64_t> m_attachmentKindsPending;
    std::uint64_t m_kindsGeneration = 0;
    std::uint64_t m_choicesGeneration = 0;
    bool m_newMail = false;
    int m_pagesLoaded = 0;
    int m_scrollToTopRequests = 0;
    std::set<std::int64_t> m_selection;
    std::optional<std::int64_t> m_anchor;
    std::uint64_t m_generation = 0;
    bool m_loadingMore = false;
    bool m_appeared = false;
    std::vector<std::pair<std::int64_t, int>> m_savedCounts;
};

} // namespace tolm
