// The end of a program while engine calls still run: it waits for the
// bridge's pool a while, then ends with the program's status without the
// exit handlers that would take libraries down under the running call.
#include "bridge/tolm_core.h"

#include "temp_dir.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace tolm {
namespace {

using namespace std::chrono_literals;

std::filesystem::path exitHandlerMark;

void markExitHandlers()
{
    std::ofstream(exitHandlerMark) << "ran";
}

TEST(EndOfProcess, ACallThatOutlivesTheWaitEndsTheProcessWithItsStatusAndNoExitHandlers)
{
    struct Case {
        const char *name;
        std::chrono::milliseconds call;
        bool exitHandlersRun;
    };
    const Case cases[] = {
        {"the call ends within the wait", 50ms, true},
        {"the call outlives the wait", 60s, false},
    };
    GTEST_FLAG_SET(death_test_style, "fast");
    test::TempDir root("tolm-end-of-process");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        exitHandlerMark = root / "exit-handlers";
        std::filesystem::remove(exitHandlerMark);
        EXPECT_EXIT(
            {
                std::atexit(markExitHandlers);
                (void)TolmCore::offThread([call = c.call] {
                    std::this_thread::sleep_for(call);
                    return 0;
                });
                std::exit(TolmCore::exitWhenCallsEnd(7, 2s));
            },
            testing::ExitedWithCode(7), "");
        EXPECT_EQ(std::filesystem::exists(exitHandlerMark), c.exitHandlersRun);
    }
}

} // namespace
} // namespace tolm
