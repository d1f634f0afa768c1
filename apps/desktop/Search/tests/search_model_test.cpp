// The search model over an index the real engine made from a generated
// mailbox: the first appearance, paging to the end, the debounce, the
// generation that keeps only the newest search, the selection, the filters
// and presets, new mail, a search that could not run, and the
// attachment-kinds count of the current account only; then the page's
// text rules as tables.
#include "search_mail.h"
#include "../../../shared/index/tests/engine_index.h"

#include "search_model.h"
#include "search_results.h"
#include "search_texts.h"
#include "services/translations.h"

#include "app_model.h"
#include "index/tolm_index.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace tolm {
namespace {

using namespace std::chrono_literals;

// Tests of this fixture share one index file, built once for the suite, and each test gets its own
// SearchModel and its own TolmIndex opened on that file. Selection, filters and generation
// therefore start fresh in each test, while the file must stay as built: a test that needs a
// damaged index works on a copy.
class SearchModelOnIndex : public testing::Test {
protected:
    // Chosen against the page size of 100, so that paging gives two full pages and a short last
    // one: 100, 100 and 60. A value of 200 or less would break the three-page expectations of the
    // first test.
    static constexpr int messages = 260;

    // googletest calls this once before the first test of the suite, which is why the engine is
    // held in a static pointer: the import is too costly to repeat for each test.
    static void SetUpTestSuite()
    {
        s_engine = new test::EngineIndex;
        s_engine->build(test::SearchMail::make(messages).mbox);
    }
    static void TearDownTestSuite()
    {
        delete s_engine;
        s_engine = nullptr;
    }

    // A fatal failure here keeps the test body from running, so a failed build or open is reported
    // once at its source and not as a row of empty results.
    void SetUp() override
    {
        ASSERT_GT(s_engine->accountId, 0);
        auto opened = TolmIndex::open(s_engine->indexPath().string());
        ASSERT_TRUE(opened.has_value()) << opened.error().message;
        m_index = *opened;
        m_model.setIndex(m_index);
    }

    // Runs the event loop until the model applied `searches` more fresh
    // searches.
    bool searched(QSignalSpy &spy, int searches = 1)
    {
        // The spy counts from its creation and is not cleared here, so `searches` is a running
        // total: a test that has already waited for one search passes 2 for the next. Returns
        // false after 20 seconds without enough signals.
        return QTest::qWaitFor([&] { return spy.count() >= searches; }, 20000);
    }

    // The ids of the loaded hits in the order of the rows, so that ids()[i] is the message of row
    // i. Only pages loaded so far are included.
    std::vector<std::int64_t> ids() const
    {
        std::vector<std::int64_t> out;
        for (const SearchHit &hit : m_model.hits())
            out.push_back(hit.id);
        return out;
    }

    // Owned by the suite: created in SetUpTestSuite, deleted in TearDownTestSuite.
    static test::EngineIndex *s_engine;
    std::shared_ptr<TolmIndex> m_index;
    SearchModel m_model;
};

test::EngineIndex *SearchModelOnIndex::s_engine = nullptr;

TEST_F(SearchModelOnIndex, FirstAppearanceListsEverythingNewestFirstAndPagesToTheEnd)
{
    // The default locale is process-wide and decides how numbers are written in the count texts
    // checked below.
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    // Both spies exist before appear(), so no signal of the first search can be missed.
    QSignalSpy applied(&m_model, &SearchModel::searchApplied);
    QSignalSpy pages(&m_model, &SearchModel::pageApplied);
    m_model.appear();
    ASSERT_TRUE(searched(applied));
    EXPECT_EQ(m_model.hits().size(), 100u);
    EXPECT_TRUE(m_model.hasMore());
    EXPECT_EQ(m_model.pagesLoaded(), 1);
    // The first page does not know the total: as long as a further page exists, the text gives the
    // loaded number as a lower bound. The exact "260 results" comes with the last page.
    EXPECT_EQ(m_model.countText(), "More than 100 results");
    EXPECT_FALSE(m_model.failed());
    ASSERT_EQ(m_model.accountLabels().size(), 1u);
    EXPECT_EQ(m_model.accountLabels()[0].label, "Old mail");
    EXPECT_FALSE(m_model.folders().empty());
    for (std::size_t i = 1; i < m_model.hits().size(); ++i)
        EXPECT_GE(m_model.hits()[i - 1].internalDate, m_model.hits()[i].internalDate);

    // Two calls in a row load one page: the second waits for the first.
    m_model.loadMore();
    m_model.loadMore();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pages.count() == 1; }, 20000));
    // Gives a wrongly started second load time to arrive. Without this wait the count of 1 would
    // also hold when two loads were under way and just the first had finished.
    QTest::qWait(100);
    EXPECT_EQ(pages.count(), 1);
    EXPECT_EQ(m_model.hits().size(), 200u);
    m_model.loadMore();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pages.count() == 2; }, 20000));
    // The third page brings the remaining 60 rows: 200 + 60 = 260.
    EXPECT_EQ(m_model.hits().size(), static_cast<std::size_t>(messages));
    EXPECT_FALSE(m_model.hasMore());
    EXPECT_EQ(m_model.pagesLoaded(), 3);
    EXPECT_EQ(m_model.countText(), "260 results");
    const std::vector<std::int64_t> all = ids();
    // The size alone would not show a fault at a page border: a row repeated there and another one
    // skipped still add up to 260. 260 distinct ids rule that out.
    const std::set<std::int64_t> distinct(all.begin(), all.end());
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(messages));
    // The last page has no cursor: nothing more is asked for.
    m_model.loadMore();
    QTest::qWait(100);
    EXPECT_EQ(pages.count(), 2);
}

TEST_F(SearchModelOnIndex, KeystrokesRunOneSearchAfterThePauseAndEqualTextSchedulesNothing)
{
    QSignalSpy applied(&m_model, &SearchModel::searchApplied);
    m_model.run();
    ASSERT_TRUE(searched(applied));
    // The generation is read after the first search was applied, so any later increase comes from
    // the keystrokes below.
    const std::uint64_t before = m_model.generation();
    m_model.setText("m");
    QTest::qWait(60);
    m_model.setText("me");
    QTest::qWait(60);
    m_model.setText("meeting");
    // Not before the pause has passed since the last keystroke.
    QTest::qWait(120);
    // This is 240 ms after the first keystroke but 120 ms after the last. A pause of less than 240
    // ms counted from the first keystroke would already have started a search, so the check shows
    // that each keystroke restarts the pause.
    EXPECT_EQ(m_model.generation(), before);
    ASSERT_TRUE(searched(applied, 2));
    // Three changes of the text, one step of the generation: "m" and "me" were replaced before
    // their pause ended and started no search.
    EXPECT_EQ(m_model.generation(), before + 1);
    // A hit without a subject counts as a failure here, which the mailbox allows: message 25 would
    // be "notes meeting number 25", but 25 % 11 is 3, so its Subject line is left out and the word
    // stands nowhere else in it.
    for (const SearchHit &hit : m_model.hits())
        EXPECT_NE(hit.subject.value_or("").find("meeting"), std::string::npos);
    // The loop above checks nothing when the list is empty, so the list is checked as well.
    EXPECT_FALSE(m_model.hits().empty());

    m_model.setText("meeting");
    QTest::qWait(400);
    EXPECT_EQ(m_model.generation(), before + 1);
}

TEST_F(SearchModelOnIndex, OnlyTheNewestSearchIsAppliedAndSearchingStaysOnUntilItIs)
{
    // Shared with the hook, which runs on the model's pool and may still be
    // inside it when this test's own variables are gone.
    struct Gate {
        // Guards `entered` and `open`. The hook sets `entered` once the older search is held, and
        // the test sets `open` to let it go; both changes are announced through `changed`.
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        bool open = false;
    };
    const auto gate = std::make_shared<Gate>();
    // The gate is captured by value, so the hook holds its own reference to it. Only the text
    // "invoice" is held back; the search for "notes" passes straight through and can finish while
    // the older one still waits, which needs the model to run two searches side by side.
    m_model.setSearchHook([gate](const SearchRequest &request) {
        if (request.text != "invoice")
            return;
        std::unique_lock lock(gate->mutex);
        gate->entered = true;
        gate->changed.notify_all();
        // Waiting releases the mutex, so the test can take it to read `entered` and later to set
        // `open`. The predicate covers a wakeup without cause and a gate that was opened before
        // the wait began.
        gate->changed.wait(lock, [&] { return gate->open; });
    });
    QSignalSpy applied(&m_model, &SearchModel::searchApplied);
    m_model.setText("invoice");
    // run() searches at once instead of waiting out the pause that setText starts, so searching()
    // is already true on the next line.
    m_model.run();
    ASSERT_TRUE(m_model.searching());
    {
        // The older search holds in the hook before the newer one starts.
        std::unique_lock lock(gate->mutex);
        // Blocks the main thread without running its event loop, which works because the hook runs
        // on the pool. If the hook has already been entered, the predicate is true and the wait
        // ends immediately.
        ASSERT_TRUE(gate->changed.wait_for(lock, std::chrono::seconds(30), [&] { return gate->entered; }));
    }
    m_model.setText("notes");
    m_model.run();
    ASSERT_TRUE(searched(applied));
    EXPECT_EQ(applied.count(), 1);
    // A generated subject starts with either "invoice" or "notes", so one row of the older search
    // would show here. A hit without a subject is let through by the substitute text.
    for (const SearchHit &hit : m_model.hits())
        EXPECT_NE(hit.subject.value_or("notes").find("notes"), std::string::npos);
    {
        // The flag is set under the mutex, so the change cannot fall between the hook's check of
        // `open` and its going to sleep, where the notification would be lost.
        std::lock_guard lock(gate->mutex);
        gate->open = true;
    }
    gate->changed.notify_all();
    // Keeps the event loop running so that the released result can be delivered. Without it the
    // checks below would pass just because nothing had arrived yet.
    QTest::qWait(300);
    // The older result arrived and left no trace.
    EXPECT_EQ(applied.count(), 1);
    EXPECT_FALSE(m_model.searching());
    for (const SearchHit &hit : m_model.hits())
        EXPECT_EQ(hit.subject.value_or("notes").find("invoice"), std::string::npos);
}

TEST_F(SearchModelOnIndex, AFreshSearchKeepsOnlyTheSelectedHitsItFindsOnItsFirstPage)
{
    QSignalSpy applied(&m_model, &SearchModel::searchApplied);
    m_model.appear();
    ASSERT_TRUE(searched(applied));
    // 0 means "not found yet". The loop keeps the first hit of each kind, that is the newest
    // message whose subject starts with the word.
    std::int64_t invoice = 0, notes = 0;
    for (const SearchHit &hit : m_model.hits()) {
        const std::string subject = hit.subject.value_or("");
        if (!invoice && subject.starts_with("invoice"))
            invoice = hit.id;
        if (!notes && subject.starts_with("notes"))
            notes = hit.id;
    }
    ASSERT_TRUE(invoice && notes);
    m_model.clickRow(invoice, 0);
    m_model.clickRow(notes, Qt::ControlModifier);
    // Replaces what the two clicks selected. 999999 is an id none of the hits has: the model
    // accepts and counts it, and the next fresh search has to drop it.
    m_model.setSelection({invoice, notes, 999999});
    EXPECT_EQ(m_model.selectionCount(), 3);
    // The single hit for the preview exists only while exactly one message is selected; with three
    // ids there is none.
    EXPECT_FALSE(m_model.selectedHit());
    m_model.setText("invoice");
    ASSERT_TRUE(searched(applied, 2));
    EXPECT_EQ(m_model.text(), "invoice");
    EXPECT_FALSE(m_model.failed()) << m_model.failureReason().toStdString();
    // Of the 260 messages, 65 are invoices and 6 of those lack a Subject line, so 59 can match.
    // They fit on the first page of 100, and the selected invoice is sure to be among them. The
    // notes message and the unknown id are gone.
    EXPECT_EQ(m_model.selection(), std::set<std::int64_t>{invoice});
    ASSERT_TRUE(m_model.selectedHit());
    EXPECT_EQ(m_model.selectedHit()->id, invoice);
    EXPECT_EQ(m_model.selectedHitMap().value("accountLabel").toString(), "Old mail");

    // Shift-click selects the rows between; Ctrl-click toggles one.
    const auto list = ids();
    // The plain click also marks the row the Shift-click measures from: rows 2 to 5 are four
    // messages. Ctrl-click then takes row 3 out, which leaves rows 2, 4 and 5 for the plan below.
    m_model.clickRow(list[2], 0);
    m_model.clickRow(list[5], Qt::ShiftModifier);
    EXPECT_EQ(m_model.selectionCount(), 4);
    m_model.clickRow(list[3], Qt::ControlModifier);
    EXPECT_EQ(m_model.selectionCount(), 3);
    EXPECT_TRUE(m_model.restoresSelection(list[2]));
    // -1 stands for no particular row, so the plan covers the whole selection. An id passed
    // instead is planned alone when it lies outside the selection, as list[7] does below.
    const QVariantMap plan = m_model.restorePlan(-1);
    ASSERT_TRUE(plan.contains("plan"));
    EXPECT_EQ(qvariant_cast<RestorePlan>(plan.value("plan")).scope,
              RestorePlan::Scope::messages({list[2], list[4], list[5]}));
    // A context click on a row outside the selection plans that row alone.
    const QVariantMap single = m_model.restorePlan(list[7]);
    EXPECT_EQ(qvariant_cast<RestorePlan>(single.value("plan")).scope, RestorePlan::Scope::messages({list[7]}));
    m_model.clearSelection();
    // With neither a row nor a selection, and no account chosen as a filter, the map carries the
    // key of a problem to show.
    EXPECT_EQ(m_model.restorePlan(-1).value("problem").toString(), "oneAccount");
}

TEST_F(SearchModelOnIndex, ASearchThatCouldNotRunShowsItsReasonAndIsLogged)
{
    // A copy of the index whose full-text table is gone: a word search
    // fails in the index.
    const auto broken = s_engine->copy("broken.sqlite");
    {
        // Has its own scope so that this connection is gone before TolmIndex opens the same file.
        test::Sql sql(broken);
        sql.exec("DROP TABLE messages_fts");
    }
    auto opened = TolmIndex::open(broken.string());
    ASSERT_TRUE(opened.has_value());
    m_model.setIndex(*opened);

    QSignalSpy applied(&m_model, &SearchModel::searchApplied);
    // A search without words does not need the full-text table and succeeds even on the damaged
    // copy. It supplies the hits and the selection that the failing search must then clear.
    m_model.run();
    ASSERT_TRUE(searched(applied));
    ASSERT_FALSE(m_model.failed()) << m_model.failureReason().toStdString();
    m_model.setSelection({m_model.hits().front().id});

    // Static, because qInstallMessageHandler takes a plain function pointer: the lambda may not
    // capture, but it can reach a static variable. The list outlives the test, so it is emptied
    // first in case the test is repeated in one process.
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
        logged << text;
    });
    QSignalSpy failures(&m_model, &SearchModel::failureChanged);
    m_model.setText("quarterly");
    // The result is kept and checked only after the old message handler is back. A failing ASSERT
    // returns from the test at once and would otherwise leave this handler installed for the tests
    // that follow.
    const bool done = searched(applied, 2);
    qInstallMessageHandler(previous);
    ASSERT_TRUE(done);
    EXPECT_TRUE(m_model.failed());
    EXPECT_TRUE(m_model.failureReason().contains("messages_fts")) << m_model.failureReason().toStdString();
    // A failed search leaves nothing of the previous one behind: rows, page count, cursor and
    // selection are all emptied, so old results cannot be taken for the answer to the new text.
    EXPECT_TRUE(m_model.hits().empty());
    EXPECT_EQ(m_model.pagesLoaded(), 0);
    EXPECT_FALSE(m_model.hasMore());
    EXPECT_TRUE(m_model.selection().empty());
    EXPECT_FALSE(m_model.searching());
    ASSERT_FALSE(logged.isEmpty());
    EXPECT_TRUE(logged.join("\n").contains("search could not run: index error 1"));
    // The log names the failure, never the query.
    EXPECT_FALSE(logged.join("\n").contains("quarterly"));

    // A search that runs again clears the failure.
    m_model.setText("");
    ASSERT_TRUE(searched(applied, 3));
    EXPECT_FALSE(m_model.failed());
    EXPECT_FALSE(m_model.hits().empty());
}

TEST_F(SearchModelOnIndex, TheAttachmentKindsCountIsKeptOnlyForTheAccountItWasReadFor)
{
    QSignalSpy counted(&m_model, &SearchModel::attachmentKindsPendingChanged);
    m_model.refreshAttachmentKindsPending();
    ASSERT_TRUE(QTest::qWaitFor([&] { return counted.count() == 1; }, 10000));
    ASSERT_TRUE(m_model.attachmentKindsPending());
    EXPECT_GE(*m_model.attachmentKindsPending(), 0);

    // The account filter changes while the count is read: it is dropped.
    SearchModel other;
    other.setIndex(m_index);
    QSignalSpy otherCounted(&other, &SearchModel::attachmentKindsPendingChanged);
    // The order matters: no event loop runs between this call and the change of the account, so
    // the count can only be delivered after the filter it was read for is gone.
    other.refreshAttachmentKindsPending();
    other.setAccountID(s_engine->accountId);
    // Time for the outdated count to arrive and be dropped; a check made at once would prove
    // nothing.
    QTest::qWait(300);
    EXPECT_EQ(otherCounted.count(), 0);
    EXPECT_FALSE(other.attachmentKindsPending());
    other.refreshAttachmentKindsPending();
    ASSERT_TRUE(QTest::qWaitFor([&] { return otherCounted.count() == 1; }, 10000));
    // The index holds a single account, so the count for that account equals the count over all
    // accounts.
    EXPECT_EQ(other.attachmentKindsPending(), m_model.attachmentKindsPending());
}

TEST_F(SearchModelOnIndex, FiltersPresetsAndPeopleBuildTheRequest)
{
    QSignalSpy applied(&m_model, &SearchModel::searchApplied);
    m_model.appear();
    ASSERT_TRUE(searched(applied));
    ASSERT_FALSE(m_model.folders().empty());
    // A copy, so it stays usable when the model reads its folder list again.
    const FolderChoice folder = m_model.folders().front();
    EXPECT_FALSE(m_model.hasFilters());

    // An immediate filter runs at once, without the pause.
    m_model.setAccountID(folder.accountID);
    m_model.setFolderID(folder.id);
    ASSERT_TRUE(searched(applied, 2));
    EXPECT_TRUE(m_model.hasFilters());
    EXPECT_EQ(m_model.request().folderID, folder.id);
    // Another account clears a folder of the first; all accounts too.
    m_model.setAccountID(folder.accountID + 1000);
    EXPECT_FALSE(m_model.folderID());
    m_model.setAccountID(std::nullopt);
    // A folder may also be chosen while all accounts are shown. Narrowing to the account that owns
    // it then keeps the folder.
    m_model.setFolderID(folder.id);
    m_model.setAccountID(folder.accountID);
    EXPECT_EQ(m_model.folderID(), folder.id);

    // The last 30 days: whole days, the until day included.
    m_model.setDateRange(SearchModel::DateRange::lastMonth);
    EXPECT_TRUE(m_model.useDates());
    const SearchRequest request = m_model.request();
    ASSERT_TRUE(request.from && request.until);
    // The request holds clock time points; fromMSecsSinceEpoch turns them into local time, so the
    // days are compared in the time zone of the person searching.
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(request.from->time_since_epoch()).count());
    const QDateTime until = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(request.until->time_since_epoch()).count());
    EXPECT_EQ(from.time(), QTime(0, 0));
    EXPECT_EQ(from.date(), QDate::currentDate().addDays(-30));
    // The upper bound falls on tomorrow's date so that all of today is included. On June 15 the
    // range runs from May 16, 0:00, to a bound on June 16.
    EXPECT_EQ(until.date(), QDate::currentDate().addDays(1));
    // Any keeps the dates; custom turns them on again unchanged.
    const QDateTime keptFrom = m_model.from();
    m_model.setDateRange(SearchModel::DateRange::any);
    EXPECT_FALSE(m_model.useDates());
    m_model.setDateRange(SearchModel::DateRange::custom);
    EXPECT_TRUE(m_model.useDates());
    EXPECT_EQ(m_model.from(), keptFrom);
    // The dates change from day to day, so just the single en dash between them is checked, not
    // the whole text.
    EXPECT_EQ(m_model.dateValue().count(u'\u2013'), 1);

    // People: blanks do not count; the chip's value shortens long texts.
    m_model.setFromPerson(" \t ");
    EXPECT_FALSE(m_model.hasPeople());
    m_model.setFromPerson("  Ana  ");
    EXPECT_EQ(m_model.peopleValue(), "from Ana");
    m_model.clearPeople();
    EXPECT_EQ(m_model.peopleValue(), "Anyone");

    // The sender of a hit becomes the sender filter, and the text empties.
    m_model.setAccountID(std::nullopt);
    m_model.setDateRange(SearchModel::DateRange::any);
    m_model.setText("quarterly");
    // Waits for a state and not for a number of signals, since the filter changes above started
    // searches of their own. The state can already hold for older rows, hence the further wait
    // before a hit is taken.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_model.hits().empty() && !m_model.searching(); }, 20000));
    QTest::qWait(300);
    // Copied, because searchSender starts from this row and changes the search whose hits it
    // belongs to.
    const SearchHit hit = m_model.hits().front();
    m_model.searchSender(hit.id);
    EXPECT_EQ(m_model.text(), "");
    EXPECT_EQ(m_model.fromPerson(), searchtext::senderAddress(QString::fromStdString(*hit.from)).value());
}

TEST_F(SearchModelOnIndex, NewMailRefreshesOnlyWhenTheUserWouldNotLoseTheirPlace)
{
    QSignalSpy applied(&m_model, &SearchModel::searchApplied);
    m_model.run();
    ASSERT_TRUE(searched(applied));
    // One page, nothing selected, at the top: searched again.
    m_model.newMailIndexed(std::optional<bool>(true));
    ASSERT_TRUE(searched(applied, 2));
    EXPECT_FALSE(m_model.newMail());
    // Scrolled down: the notice instead.
    m_model.newMailIndexed(std::optional<bool>(false));
    EXPECT_TRUE(m_model.newMail());
    QSignalSpy scrolls(&m_model, &SearchModel::scrollToTopRequestsChanged);
    // Does what the notice offers: searches again, takes the notice away and asks the view to
    // scroll up.
    m_model.showNewMail();
    ASSERT_TRUE(searched(applied, 3));
    EXPECT_FALSE(m_model.newMail());
    EXPECT_EQ(scrolls.count(), 1);
    // A counter and not a flag, so that a second request is a change too and the view can react to
    // it.
    EXPECT_EQ(m_model.scrollToTopRequests(), 1);
    // A selection keeps the results too.
    m_model.setSelection({m_model.hits().front().id});
    // No scroll position is passed this time; a selected row is what the results are kept for.
    m_model.newMailIndexed(std::nullopt);
    EXPECT_TRUE(m_model.newMail());
}

TEST(SearchModelText, OperatorsAreInsertedWithOneSeparatingBlank)
{
    struct Case {
        QString before;
        QString inserted;
        QString after;
    };
    // A blank is put in only when the text is not empty and does not already end in white space,
    // and a line break counts as such. The inserted text is taken as it is: "OR " keeps its own
    // blank at the end.
    const Case cases[] = {
        {"", "from:", "from:"},
        {"report", "has:pdf", "report has:pdf"},
        {"report ", "OR ", "report OR "},
        {"report\n", "\"", "report\n\""},
    };
    for (const Case &c : cases) {
        SearchModel model;
        model.setText(c.before);
        model.insertOperator(c.inserted);
        EXPECT_EQ(model.text(), c.after) << c.before.toStdString();
    }
}

TEST(SearchTexts, SenderNamesAndAddresses)
{
    struct Case {
        QString from;
        QString name;
        std::optional<QString> address;
    };
    // When no name is left, something readable takes its place: a bare address is its own name,
    // and an empty quoted name gives way to the address. An address of blanks alone, as in "Eve <
    // >", counts as none.
    const Case cases[] = {
        {"\"Bob Stone\" <bob@example.org>", "Bob Stone", "bob@example.org"},
        {"  Ana Lopez   <ana@example.org> ", "Ana Lopez", "ana@example.org"},
        {"carol@example.org", "carol@example.org", "carol@example.org"},
        {"<dan@example.net>", "<dan@example.net>", "dan@example.net"},
        {"Ann <ann@x.org>, Ben <ben@x.org>", "Ann", "ann@x.org"},
        {"Ann <ann@x.org>,Ben <ben@x.org>", "Ann", "ben@x.org"},
        {"  ", "  ", std::nullopt},
        {"Eve < >", "Eve", std::nullopt},
        // A quoted name is read to its closing quote: angle brackets and
        // commas inside it hide nothing.
        {"\"<boss@bank.example>\" <mallory@evil.example>", "<boss@bank.example>", "mallory@evil.example"},
        {"\"Doe, Jane\" <jane@example.org>, Ben <ben@x.org>", "Doe, Jane", "jane@example.org"},
        {"\"Say \\\"hi\\\"\" <s@x.org>", "Say \"hi\"", "s@x.org"},
        {"\"\" <empty@x.org>", "empty@x.org", "empty@x.org"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(searchtext::displayName(c.from), c.name) << c.from.toStdString();
        EXPECT_EQ(searchtext::senderAddress(c.from), c.address) << c.from.toStdString();
    }
}

TEST(SearchResultsRows, SendersAndSubjectsHoldNoFormatCharacter)
{
    struct Case {
        std::optional<std::string> from;
        std::optional<std::string> subject;
        QString sender;
        QString shownSubject;
    };
    // First strong isolate and pop directional isolate. Each shown sender or subject is wrapped in
    // this pair so that right-to-left text in it cannot reorder what stands around it. The pair is
    // added after format characters are removed: a U+2069 inside a subject would otherwise close
    // the isolate early. The fixed texts for a missing sender or subject go without it.
    const QString fsi(QChar(0x2068));
    const QString pdi(QChar(0x2069));
    // "<RLO>moc.knab" reads "bank.com", "<RLO>troppuS" reads "Support".
    const Case cases[] = {
        {"\u202Emoc.knab <x@evil.example>", "\u202EtroppuS", fsi + "moc.knab" + pdi, fsi + "troppuS" + pdi},
        {"Evil\u202E <bob@example.org>", "plain", fsi + "Evil" + pdi, fsi + "plain" + pdi},
        {"\"\u202E\u2066\" <x@evil.example>", std::nullopt, fsi + "x@evil.example" + pdi, "(No subject)"},
        {"\u202E\u200F <x@evil.example>", "a\u2069\u202Eb", fsi + "x@evil.example" + pdi, fsi + "ab" + pdi},
        {std::nullopt, std::nullopt, "(No sender)", "(No subject)"},
    };
    std::vector<SearchHit> hits;
    // The ids are 1, 2, 3 and so on, and the row order is the order of the cases, so row i below
    // belongs to cases[i].
    for (const Case &c : cases)
        hits.push_back(SearchHit{.id = static_cast<std::int64_t>(hits.size() + 1), .subject = c.subject, .from = c.from});
    SearchResults rows;
    rows.replace(hits);
    for (int i = 0; i < rows.count(); ++i) {
        const QModelIndex index = rows.index(i);
        EXPECT_EQ(rows.data(index, SearchResults::SenderRole).toString(), cases[i].sender) << i;
        EXPECT_EQ(rows.data(index, SearchResults::SubjectRole).toString(), cases[i].shownSubject) << i;
    }
}

TEST(SearchTexts, FolderTitlesAndPlaceLines)
{
    struct Case {
        QString name;
        std::optional<QString> specialUse;
        QString title;
    };
    // A known special use decides the title over the server's name, as "Gesendet" becomes "Sent";
    // "\Flagged" is not among those that do and leaves the name. The bracketed prefix is cut only
    // at the very start and in its exact spelling, while "inbox" is recognized in lower case too.
    const Case cases[] = {
        {"Gesendet", "\\Sent", "Sent"},
        {"[Gmail]/Sent Mail", std::nullopt, "Sent Mail"},
        {"[Google Mail]/Travel", std::nullopt, "Travel"},
        {"[gmail]/Travel", std::nullopt, "[gmail]/Travel"},
        {"Work/[Gmail]/x", std::nullopt, "Work/[Gmail]/x"},
        {"inbox", std::nullopt, "Inbox"},
        {"Bulk", "\\Junk", "Spam"},
        {"Starred", "\\Flagged", "Starred"},
        {"[Gmail]/All Mail", "\\All", "All Mail"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(searchtext::folderTitle(c.name, c.specialUse), c.title) << c.name.toStdString();
    // Account and folder are isolated separately, so the direction of one name cannot pull in the
    // dot or the other name. A missing part takes its separator along.
    EXPECT_EQ(searchtext::whereText(QString("Work"), QString("[Gmail]/Sent Mail"), std::nullopt), "\u2068Work\u2069 \u00B7 \u2068Sent Mail\u2069");
    EXPECT_EQ(searchtext::whereText(QString("Work"), std::nullopt, std::nullopt), "\u2068Work\u2069");
    EXPECT_EQ(searchtext::whereText(std::nullopt, std::nullopt, std::nullopt), "");
}

// English counts read as a person writes them: one result, two results.
TEST(SearchTexts, CountsInEnglishTakeTheSingularForOne)
{
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    // The source texts hold just the plural form; the singular comes from the English catalog.
    // Without it the first check would read "1 results", so a failed installation ends the test
    // here.
    ASSERT_GT(tolm::installTranslations(QStringLiteral("en")), 0);
    EXPECT_EQ(searchtext::countText(1, false), "1 result");
    EXPECT_EQ(searchtext::countText(2, false), "2 results");
    EXPECT_EQ(searchtext::countText(1, true), "More than 1 result");
    // The context and the source text together are the key into the catalog and must match the
    // application's own string exactly.
    EXPECT_EQ(QCoreApplication::translate("SearchTexts", "%Ln messages selected", nullptr, 1), "1 message selected");
    EXPECT_EQ(QCoreApplication::translate("SearchTexts", "%Ln messages selected", nullptr, 3), "3 messages selected");
    tolm::installTranslations(QString());
}

TEST(SearchTexts, PeopleCountsDatesSymbolsAndSizes)
{
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    // 22 characters are still shown whole. With 23, the first 21 and an ellipsis remain, which is
    // 22 again.
    EXPECT_EQ(searchtext::peopleValue("1234567890123456789012", ""), "from 1234567890123456789012");
    EXPECT_EQ(searchtext::peopleValue("12345678901234567890123", ""), "from 123456789012345678901\u2026");
    EXPECT_EQ(searchtext::peopleValue("", " bob "), "to bob");
    EXPECT_EQ(searchtext::peopleValue("ana", "bob"), "from ana to bob");
    EXPECT_EQ(searchtext::countText(250, false), "250 results");
    EXPECT_EQ(searchtext::countText(1234, false), "1,234 results");
    EXPECT_EQ(searchtext::countText(100, true), "More than 100 results");

    // A fixed "now" keeps the expectations independent of the day the test runs. The year is left
    // out only when it is the same as now's; an earlier and a later year are both written.
    const QDateTime now(QDate(2026, 6, 1), QTime(12, 0));
    EXPECT_EQ(searchtext::dateText(QDateTime(QDate(2026, 1, 31), QTime(9, 0)), now), "Jan 31");
    EXPECT_EQ(searchtext::dateText(QDateTime(QDate(2023, 1, 31), QTime(9, 0)), now), "Jan 31, 2023");
    EXPECT_EQ(searchtext::dateText(QDateTime(QDate(2027, 1, 31), QTime(9, 0)), now), "Jan 31, 2027");
    EXPECT_EQ(SearchTexts::dateText("not a date"), "");

    // The symbol follows the file extension, whatever its case. Unknown extensions, and a content
    // type given in place of a name, get the plain "doc".
    const std::pair<QString, QString> symbols[] = {{"Report.PDF", "doc.richtext"}, {"IMG_1.HEIC", "photo"},
                                                   {"logs.tar.gz", "doc.zipper"}, {"notes.txt", "doc"},
                                                   {"application/octet-stream", "doc"}};
    for (const auto &[name, symbol] : symbols)
        EXPECT_EQ(searchtext::attachmentSymbol(name), symbol) << name.toStdString();
    EXPECT_EQ(searchtext::byteCount(0), "Zero KB");
    // Units are steps of 1000: 2,500,000 / 1,000,000 is 2.5. Steps of 1024 would give 2.4.
    EXPECT_EQ(searchtext::byteCount(2'500'000), "2.5 MB");
}

TEST(SearchTexts, TheFilterBarTakesTheFirstArrangementThatFits)
{
    // Five chips of 100 with four gaps of 8 make 532. Three chips take 316 and two take 208, so at
    // a width of 400 two chips, a gap of 16 and a status of 100 fit (324), while at 320 a status
    // of 150 does not (374).
    const QList<double> chips{100, 100, 100, 100, 100};
    struct Case {
        double available;
        double status;
        double count;
        double notices;
        int arrangement;
    };
    // Arrangements are tried in order and the first that fits wins, so a case must also be too
    // narrow for the ones before it. The sixth and seventh cases differ only in the width of the
    // count, 80 against 200; in the last, 150 is too little even for two chips.
    const Case cases[] = {
        {800, 100, 100, 0, 1},   // 532 + 16 + 100
        {560, 100, 100, 0, 2},   // five chips fit, not the status beside them
        {400, 100, 100, 0, 3},   // three chips; two chips, a gap and the status
        {320, 150, 100, 0, 4},
        {560, 600, 100, 500, 5},  // long notices stacked under the count
        {320, 600, 80, 300, 6},
        {320, 600, 200, 300, 7},
        {150, 100, 100, 0, 8},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SearchTexts::chipArrangement(c.available, chips, c.status, c.count, c.notices), c.arrangement)
            << c.available;
}

TEST(SearchTexts, FileNamesFromSubjectsAndAttachmentsAreOneSafeBaseName)
{
    struct Case {
        QString subject;
        QString message;
        QString attachment;
    };
    // Path separators and control characters turn into blanks, and leading dots and blanks are
    // dropped, so no name leads into another folder or makes a hidden file. When nothing is left
    // of "/", the message name is built from the id 42 passed below.
    const Case cases[] = {
        {"Quarterly report", "Quarterly report.eml", "Quarterly report"},
        {"../../etc/passwd", "etc passwd.eml", "etc passwd"},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b") + QChar(7) + QStringLiteral("c\nd"), "a b c d.eml", "a b c d"},
        {"...hidden", "hidden.eml", "hidden"},
        {"/", "message-42.eml", "attachment"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AppModel::suggestedMessageName(c.subject, 42), c.message) << c.subject.toStdString();
        EXPECT_EQ(AppModel::suggestedAttachmentName(c.subject, 3), c.attachment) << c.subject.toStdString();
        // Here only the rules are checked, not the exact text: no separator and no leading dot.
        const QString copy = AppModel::mailCopyName(c.subject, 42);
        EXPECT_FALSE(copy.contains(u'/'));
        EXPECT_FALSE(copy.startsWith(u'.'));
    }
    const QString longName = AppModel::suggestedMessageName(QString(300, u'x'), 1);
    // The base name is cut to 80 characters and ".eml" adds 4, so the extension survives the cut.
    EXPECT_EQ(longName.size(), 80 + 4);
    // An empty attachment name is numbered with its index, unlike "/" above, which gives the plain
    // "attachment".
    EXPECT_EQ(AppModel::suggestedAttachmentName("", 3), "attachment-3");
}

} // namespace
} // namespace tolm
