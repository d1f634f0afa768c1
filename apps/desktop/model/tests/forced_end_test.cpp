// The forced end of the program (the engine did not stop by the quit
// deadline): the settings are written and only the file systems of the
// program's own folders are flushed, never every disk of the machine.
#include "app_model.h"

#include "services/json_settings_format.h"
#include "services/own_data_sync.h"

#include "temp_dir.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

namespace tolm {
namespace {

namespace fs = std::filesystem;

// From here on, a sync() of every file system kills this process (SIGSYS).
void forbidSyncOfEverything()
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_sync, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        ::_exit(3);
}

TEST(ForcedEnd, WritesTheSettingsAndFlushesOnlyTheProgramsOwnFileSystems)
{
    // Forked, not started again: the child writes where this test reads.
    GTEST_FLAG_SET(death_test_style, "fast");
    test::TempDir root("tolm-forced-end");
    const fs::path settings = root / "Tolm.conf";
    fs::create_directories(root / "container" / "data");
    EXPECT_EXIT(
        {
            forbidSyncOfEverything();
            QSettings defaults(QString::fromStdString(settings.string()), JsonSettingsFormat::format());
            defaults.setValue(QStringLiteral("onboardingCompleted"), true);
            AppModel::endNow(defaults, {root / "container", root.path});
        },
        testing::ExitedWithCode(0), "");
    std::ifstream in(settings);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("onboardingCompleted"), std::string::npos) << "the settings were not written";
}

TEST(ForcedEnd, EachFileSystemIsFlushedOnceAndMissingFoldersAreSkipped)
{
    test::TempDir root("tolm-own-data");
    fs::create_directories(root / "data" / "store");
    EXPECT_EQ(OwnDataSync::syncFileSystems({root / "data", root / "data" / "store", root.path}), 1);
    EXPECT_EQ(OwnDataSync::syncFileSystems({root / "missing"}), 0);
    // /proc is a file system of its own.
    EXPECT_EQ(OwnDataSync::syncFileSystems({root.path, "/proc"}), 2);
}

} // namespace
} // namespace tolm
