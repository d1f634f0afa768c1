// MainNavigation: links, the add-account request and its confirmation, the
// import requests and the repair of the selection, over a real model.
#include "main_navigation.h"
#include "window_model_fixture.h"

#include "index/dashboard.h"

#include <QSignalSpy>

namespace tolm::test {
namespace {

using Kind = MainNavigation::Kind;
using Selection = MainNavigation::Selection;

// selectionFor is called here without any MainNavigation object, so the outcome depends on the
// link and the dashboard alone. Ids are looked up per kind: 7 is listed as an account, so account
// 7 is selected, while sink 7 falls back to the overview because the one sink has id 3.
TEST(MainNavigationLinks, ALinkSelectsWhatTheDashboardListsAndTheOverviewOtherwise)
{
    DashboardSnapshot dashboard;
    dashboard.accounts.push_back(AccountRecord{.id = 7});
    dashboard.sinks.push_back(SinkRecord{.id = 3});
    const struct {
        TolmLink link;
        Selection selection;
    } cases[] = {
        {TolmLink::account(7), {Kind::account, 7}},
        {TolmLink::account(8), {Kind::overview, 0}},
        {TolmLink::sink(3), {Kind::destination, 3}},
        {TolmLink::sink(7), {Kind::overview, 0}},
        {TolmLink::overview(), {Kind::overview, 0}},
    };
    for (const auto &[link, selection] : cases)
        EXPECT_EQ(MainNavigation::selectionFor(link, dashboard), selection) << link.url().toString().toStdString();
}

// No model is attached here: select works on the names and ids by itself and does not check that
// destination 4 exists.
TEST(MainNavigationLinks, SelectionNamesAndIds)
{
    MainNavigation navigation;
    EXPECT_EQ(navigation.selectionKind(), "overview");
    navigation.select("destination", 4);
    EXPECT_EQ(navigation.selectionKind(), "destination");
    EXPECT_EQ(navigation.selectionId(), 4);
    // Only accounts and destinations carry an id; an unknown kind is the overview.
    navigation.select("search", 9);
    // The 9 given with "search" is dropped and the id reads 0, so the 4 of the earlier destination
    // does not linger either.
    EXPECT_EQ(navigation.selectionId(), 0);
    navigation.select("nonsense", 2);
    EXPECT_EQ(navigation.selection(), (Selection{Kind::overview, 0}));
}

class MainNavigationTest : public WindowModelTest {};

TEST_F(MainNavigationTest, ALaunchStartsOnTheOverviewWithNothingOpen)
{
    MainNavigation navigation;
    // The model is made but not started, so these are the values held before any dashboard has
    // loaded.
    navigation.setAppModel(&makeModel());
    EXPECT_EQ(navigation.selection(), (Selection{Kind::overview, 0}));
    EXPECT_FALSE(navigation.addingAccount());
    EXPECT_FALSE(navigation.confirmingAddWhileBusy());
    EXPECT_EQ(navigation.importSheet(), nullptr);
    EXPECT_FALSE(navigation.hasPendingLink());
}

TEST_F(MainNavigationTest, OnlyOurLinksBringTheWindowForwardAndTheLastOneWaitsForTheModel)
{
    AppModel &model = makeModel();
    MainNavigation navigation;
    navigation.setAppModel(&model);
    QSignalSpy activations(&navigation, &MainNavigation::activationRequested);

    // The return value counts the accepted links. A foreign scheme, an account id of 0 and text
    // that is no link are all refused, which gives 0, and a call with nothing accepted emits no
    // activation.
    EXPECT_EQ(navigation.openLinks({"https://example.com/account/1", "zarizeruzidive://account/0", "nonsense"}), 0);
    EXPECT_EQ(activations.count(), 0);
    EXPECT_FALSE(navigation.hasPendingLink());

    // Before the model has loaded, the later of two links waits.
    EXPECT_EQ(navigation.openLinks({"zarizeruzidive://account/5", "ZARIZERUZIDIVE://Sink/2"}), 2);
    // Two links were accepted but the window is asked forward once: the signal goes out per call,
    // not per link.
    EXPECT_EQ(activations.count(), 1);
    // The assertion ends the test on an empty pending link, which the next line would otherwise
    // dereference.
    ASSERT_TRUE(navigation.pendingLink());
    // The link was written with capitals in both scheme and host, so this also shows that parsing
    // ignores their case.
    EXPECT_EQ(*navigation.pendingLink(), TolmLink::sink(2));
    EXPECT_EQ(navigation.selection(), (Selection{Kind::overview, 0}));
}

TEST_F(MainNavigationTest, ALinkBeforeSetupIsCompleteIsDroppedForGood)
{
    AppModel &model = makeModel();
    MainNavigation navigation;
    navigation.setAppModel(&model);
    navigation.openLinks({"zarizeruzidive://search-is-not-a-link", "zarizeruzidive://overview"});
    EXPECT_TRUE(navigation.hasPendingLink());
    model.start();
    ASSERT_TRUE(waitFor([&] { return model.loaded(); }));
    ASSERT_FALSE(model.onboardingDone());
    // Loading took the link and dropped it: setup is not complete.
    EXPECT_TRUE(waitFor([&] { return !navigation.hasPendingLink(); }));
    // The waiting link led to the overview, so the selection is moved elsewhere first. If the link
    // were still held, goToPendingLink would switch from search back to the overview once setup is
    // complete.
    navigation.select("search");
    model.completeOnboarding();
    navigation.goToPendingLink();
    EXPECT_EQ(navigation.selectionKind(), "search");
}

TEST_F(MainNavigationTest, LinksToAnAccountAndItsRemovalOnceSetUp)
{
    AppModel &model = startedModel();
    const std::int64_t account = importAccount(model, "Letters");
    const std::int64_t second = importAccount(model, "Second");
    // Both ids must be nonzero for the unknown id used further down: a sum of two nonzero ids
    // equals neither of them.
    ASSERT_NE(account, 0);
    ASSERT_NE(second, 0);
    ASSERT_TRUE(model.onboardingDone());  // an import completes it
    MainNavigation navigation;
    // The model is already loaded and set up when it is attached, so links take effect within
    // openLinks and the checks need no waiting.
    navigation.setAppModel(&model);

    navigation.openLinks({QStringLiteral("zarizeruzidive://account/%1").arg(account)});
    EXPECT_EQ(navigation.selection(), (Selection{Kind::account, account}));
    EXPECT_FALSE(navigation.hasPendingLink());

    // With ids 1 and 2, for example, this asks for account 3, which does not exist, so the
    // overview replaces the account page.
    navigation.openLinks({QStringLiteral("zarizeruzidive://account/%1").arg(account + second)});
    EXPECT_EQ(navigation.selection(), (Selection{Kind::overview, 0}));

    // A destination page stays when the dashboard changes.
    navigation.select("destination", 99);
    // This test creates no destination 99, yet the page stays: a dashboard change does not check a
    // destination selection against the list.
    ASSERT_TRUE(deleteAccount(model, second, "Second")) << model.errorMessage().toStdString();
    EXPECT_EQ(navigation.selection(), (Selection{Kind::destination, 99}));

    // An account page whose account goes shows the overview.
    navigation.select("account", account);
    ASSERT_TRUE(deleteAccount(model, account, "Letters")) << model.errorMessage().toStdString();
    EXPECT_EQ(navigation.selection(), (Selection{Kind::overview, 0}));
}

TEST_F(MainNavigationTest, AddingAnAccountAsksFirstOnlyWhileABackupRunsAndTheFlowIsClosed)
{
    AppModel &model = startedModel();
    MainNavigation navigation;
    navigation.setAppModel(&model);

    navigation.requestAddAccount();
    EXPECT_TRUE(navigation.addingAccount());
    EXPECT_FALSE(navigation.confirmingAddWhileBusy());

    // The flow is open: a backup now changes nothing.
    model.markBackupStarted();
    navigation.requestAddAccount();
    EXPECT_TRUE(navigation.addingAccount());
    EXPECT_FALSE(navigation.confirmingAddWhileBusy());

    // The flow has to be closed before the next request, since an open one skips the question even
    // during a backup.
    navigation.setAddingAccount(false);
    model.markBackupStarted();
    navigation.requestAddAccount();
    EXPECT_TRUE(navigation.confirmingAddWhileBusy());
    EXPECT_FALSE(navigation.addingAccount());

    // "Stop Backup and Continue": the stop returns (nothing runs), then the flow opens.
    navigation.stopBackupAndAdd();
    // The question closes within the call, but the flow opens only after the stop has returned,
    // hence the wait on the next line.
    EXPECT_FALSE(navigation.confirmingAddWhileBusy());
    EXPECT_TRUE(waitFor([&] { return navigation.addingAccount(); }));
}

TEST_F(MainNavigationTest, ImportRequestsOpenOneSheetAndAnImportSelectsItsAccount)
{
    AppModel &model = startedModel();
    MainNavigation navigation;
    navigation.setAppModel(&model);
    QSignalSpy choose(&navigation, &MainNavigation::chooseImportFiles);

    // Nothing recorded: continuing does nothing.
    navigation.continueImport(5);
    EXPECT_EQ(navigation.importSheet(), nullptr);

    // No running import: the window is asked for files; an empty choice changes nothing.
    navigation.importMbox(-1);
    ASSERT_EQ(choose.count(), 1);
    // The -1 given to importMbox travels with the signal, so whoever picks the files can pass it
    // back to importFiles.
    EXPECT_EQ(choose.at(0).at(0).toLongLong(), -1);
    navigation.importFiles({}, -1);
    EXPECT_EQ(navigation.importSheet(), nullptr);

    navigation.importFiles({QUrl::fromLocalFile(QString::fromStdString(writeMbox("more").string()))}, -1);
    // The sheet does not have to exist when importFiles returns, so it is awaited before its id
    // and model are read.
    ASSERT_TRUE(waitFor([&] { return navigation.importSheet() != nullptr; })) << model.errorMessage().toStdString();
    const int firstSheet = navigation.importSheetId();
    ImportModel *import = navigation.importSheet();

    // One import sheet at a time.
    navigation.importMbox(-1);
    // The count stays at 1: while a sheet is open, importMbox does not ask for files again.
    EXPECT_EQ(choose.count(), 1);

    import->setAccountNameText("Imported");
    import->setOnlyOnThisComputer(true);
    import->start();
    // The account is selected while the import may still be running; its end is awaited separately
    // below.
    ASSERT_TRUE(waitFor([&] { return navigation.selectionKind() == "account"; }));
    // The account id is optional, and the fallback of -1 lets a missing one fail the comparison
    // instead of throwing.
    EXPECT_EQ(navigation.selectionId(), import->accountID().value_or(-1));
    EXPECT_TRUE(model.onboardingDone());

    ASSERT_TRUE(waitFor([&] { return import->phaseKind() == ImportModel::PhaseKind::finished; }, 60s));
    navigation.closeImportSheet();
    EXPECT_EQ(navigation.importSheet(), nullptr);
    // Once a finished import's sheet is closed, no record of it is left to continue.
    EXPECT_TRUE(model.pendingImports().empty());

    // A new presentation is a new sheet.
    navigation.importFiles({QUrl::fromLocalFile(QString::fromStdString(writeMbox("again").string()))}, -1);
    ASSERT_TRUE(waitFor([&] { return navigation.importSheet() != nullptr; }));
    // Ids are compared rather than pointers, because a new model could be allocated at the address
    // of a destroyed one.
    EXPECT_NE(navigation.importSheetId(), firstSheet);
}

} // namespace
} // namespace tolm::test
