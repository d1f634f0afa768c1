// The import sheet's view model over an ImportModel that has not started:
// the first 8 files found and the count of the rest, the label, the
// destinations choice and the account of a continued import.
#include "import_sheet_model.h"

#include "import/import_model.h"
#include "services/json_settings_format.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace tolm {
namespace {

// Each test declares the fixture before its models, so it outlives them. Members go in reverse
// order, so the fixture lets go of its settings before the folder that holds their file is
// removed.
struct Fixture {
    QTemporaryDir dir;
    std::shared_ptr<QSettings> settings =
        std::make_shared<QSettings>(dir.filePath("Tolm.conf"), JsonSettingsFormat::format());
    // The engine provider answers every request with the "busy" error, so a started import can
    // only fail and no account is ever made. Each call builds a new ledger, but over the same
    // settings.
    ImportModel::Dependencies deps()
    {
        return ImportModel::Dependencies{
            .engine = []() -> Result<EngineClient> { return std::unexpected(BridgeError(TolmError(3, "busy", {}))); },
            .progress = [](std::int64_t) { return std::optional<ProgressSummary>(); },
            .grants = [](const std::vector<std::string> &) { return std::vector<QByteArray>{}; },
            .forgetGrants = [](const std::vector<std::string> &) {},
            .ledger = ImportLedger(settings),
            .timing = {},
            .destinations = [] { return std::vector<std::int64_t>{}; },
        };
    }
};

ImportDiscovery discoveryOf(int files)
{
    std::vector<ImportDiscovery::File> list;
    for (int i = 0; i < files; ++i)
        list.push_back({.input = 0, .path = "/m/f" + std::to_string(i) + ".mbox", .folder = "f" + std::to_string(i),
                        .size = 1000});
    return ImportDiscovery::fromFiles(std::move(list));
}

TEST(ImportSheetModel, TheFirstEightFilesAndTheRest)
{
    // The size text expected below is English, so the default locale is pinned whatever the
    // machine's language. It is process-wide and stays set after this test.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Fixture fixture;
    // Files found, then files left over after the eight rows: 8 is the last count with no rest, 9
    // leaves 1 and 1250 leaves 1242.
    const std::pair<int, int> cases[] = {{1, 0}, {8, 0}, {9, 1}, {1250, 1242}};
    for (const auto &[files, more] : cases) {
        ImportModel model(discoveryOf(files), {"/m"}, {}, std::nullopt, fixture.deps());
        ImportSheetModel sheet;
        sheet.setImport(&model);
        EXPECT_EQ(sheet.fileRows().size(), std::min(files, 8)) << files;
        EXPECT_EQ(sheet.moreFiles(), more) << files;
        EXPECT_EQ(sheet.fileCount(), files);
        // 1000 bytes make exactly 1 KB, so sizes count in thousands. The first row can be read
        // unchecked because no case has zero files.
        EXPECT_EQ(sheet.fileRows()[0].toMap()["size"].toString(), "1 KB");
    }
}

TEST(ImportSheetModel, LabelDestinationsAndAccount)
{
    Fixture fixture;
    ImportModel model(discoveryOf(1), {"/m"}, {}, std::nullopt, fixture.deps());
    ImportSheetModel sheet;
    // The spy is attached before setImport so that a signal sent while attaching would be counted
    // too.
    QSignalSpy accounts(&sheet, &ImportSheetModel::accountIdChanged);
    sheet.setImport(&model);
    // -1 means that the import has no account yet.
    EXPECT_EQ(sheet.accountId(), -1);
    EXPECT_EQ(sheet.phase(), "choosing");
    model.setAccountName("  Old mail ");
    EXPECT_EQ(sheet.label(), "Old mail");
    model.setAccountName("\t");
    EXPECT_EQ(sheet.label(), "\t") << "as typed when no clean name is left";

    EXPECT_FALSE(sheet.destinationsChosen());
    sheet.setDestination(4, true);
    sheet.setDestination(5, true);
    EXPECT_TRUE(sheet.destinationsChosen());
    // Keeping the mail only here empties the chosen list yet still counts as a choice. Choosing
    // destination 4 withdraws it, and removing 4 again leaves neither, so nothing is chosen.
    sheet.keepOnlyHere(true);
    EXPECT_TRUE(model.destinations().chosen.empty());
    EXPECT_TRUE(sheet.destinationsChosen());
    sheet.setDestination(4, true);
    EXPECT_FALSE(model.destinations().onlyOnThisComputer);
    sheet.setDestination(4, false);
    EXPECT_FALSE(sheet.destinationsChosen());

    sheet.setFormat(1);
    EXPECT_EQ(model.format(), ImportFormat::takeout);
    sheet.setFormat(2);
    EXPECT_EQ(model.format(), ImportFormat::plain);
    EXPECT_EQ(sheet.format(), 2);

    // A start the engine refuses as busy: the callout's own texts.
    model.setAccountName("Old mail");
    sheet.keepOnlyHere(true);
    model.start();
    // The refusal arrives through the event loop, so the test waits up to five seconds, and stops
    // here if no problem comes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.hasProblem(); }, 5000));
    EXPECT_EQ(sheet.problemTitle(), "Tolm is busy with a backup or a restore");
    EXPECT_EQ(sheet.phase(), "choosing");
    EXPECT_EQ(accounts.count(), 0);

    // A continued import knows its account from the start: no change to tell.
    ImportModel pending(PendingImport{.accountID = 9, .paths = {"/m"}}, "Archive", fixture.deps());
    ImportSheetModel other;
    QSignalSpy otherAccounts(&other, &ImportSheetModel::accountIdChanged);
    other.setImport(&pending);
    EXPECT_EQ(other.accountId(), 9);
    EXPECT_EQ(other.label(), "Archive");
    EXPECT_FALSE(other.hasDiscovery());
    EXPECT_EQ(otherAccounts.count(), 0);
}

} // namespace
} // namespace tolm
