// The start-up measurement point: the real program, asked through
// TOLM_REPORT_MAIN_FRAME, writes one line with the monotonic time of the
// main view's first frame; it lies between the program's start and the
// moment the line is read, and comes once.
#include "window_model_fixture.h"

#include "dbus_mock.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <chrono>
#include <cstdlib>

namespace tolm::test {
namespace {

using MainFrameReportProgram = WindowModelTest;

double monotonicSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

TEST_F(MainFrameReportProgram, TheProgramWritesTheTimeOfTheMainViewsFirstFrameOnce)
{
    TOLM_REQUIRE_PRIVATE_BUS(bus);
    {
        AppModel &model = startedModel();
        ASSERT_NE(importAccount(model, "Letters"), 0);
        m_model.reset();
    }

    QProcessEnvironment env = programEnvironment(bus->address());
    env.insert("QT_QUICK_BACKEND", "software");
    env.insert("TOLM_REPORT_MAIN_FRAME", "1");
    QProcess program;
    program.setProcessEnvironment(env);
    const double started = monotonicSeconds();
    program.start(TOLM_DESKTOP_PROGRAM, {});
    ASSERT_TRUE(program.waitForStarted());

    const QByteArray mark = "tolm: main view shown ";
    QByteArray errors;
    double readAt = 0;
    ASSERT_TRUE(waitFor([&] {
        errors += program.readAllStandardError();
        readAt = monotonicSeconds();
        const qsizetype at = errors.indexOf(mark);
        return at >= 0 && errors.indexOf('\n', at) > at;
    }, 60s)) << errors.toStdString();
    const qsizetype at = errors.indexOf(mark);
    const double shown = std::strtod(errors.constData() + at + mark.size(), nullptr);
    EXPECT_GT(shown, started);
    EXPECT_LE(shown, readAt);

    // Later frames (the window keeps drawing) write nothing more.
    QTest::qWait(1500);
    errors += program.readAllStandardError();
    EXPECT_EQ(errors.count(mark), 1) << errors.toStdString();

    program.terminate();
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), 0);
}

} // namespace
} // namespace tolm::test
