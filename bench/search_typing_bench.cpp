// Keystroke to results on the screen in the desktop's search page: the
// program's main window (MainWindow.qml with a real AppModel and
// MainNavigation over a home whose index holds 10 offline accounts, 500,000
// messages by default, the same home as app_start_bench), the Search page
// selected, key events sent to the window as the keyboard would (delivered
// to the focused search field), and the time taken from the query's last
// key event to the first frame swapped after the new results were applied
// to the result list (a frame synchronised after the model's searchApplied).
// Each figure is also given from the end of the page's typing pause (the
// search's start) to that frame, and from the key to the results applied in
// the model.
//
// Before each typed query the field is emptied (Ctrl+A, Backspace) and its
// results shown; the query's characters are then sent one after another
// without a pause, so the search runs once, after the last of them.
//
//   search_typing_bench [messages, default 500000] [folder, default /tmp] [keep or -] [rounds, default 15]
//
// Needs a display: xvfb-run (xcb with OpenGL) or QT_QPA_PLATFORM=offscreen.
#include "lib/offline_index.h"
#include "lib/load_average.h"
#include "lib/median.h"

#include "app_model.h"
#include "main_frame_report.h"
#include "main_navigation.h"
#include "program_style.h"
#include "preview/webengine/preview_schemes.h"
#include "search_model.h"
#include "search_results.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

Q_IMPORT_QML_PLUGIN(TolmPlugin)

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tolm::bench::die;
using tolm::bench::median;


// Runs the event loop until `done` (checked at least every millisecond, as
// the render thread's marks come without an event) or `ms` have passed.
bool waitFor(const std::function<bool()> &done, int ms = 60000)
{
    QElapsedTimer timer;
    timer.start();
    QTimer tick;
    tick.start(1);
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children)
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

// Times of one typed query, in steady-clock nanoseconds.
struct Marks {
    std::atomic<std::int64_t> ran{0}, applied{0}, shown{0};
    std::atomic<bool> awaitFrame{false}, synced{false};
    void reset()
    {
        ran = applied = shown = 0;
        awaitFrame = synced = false;
    }
};

std::int64_t now() { return Clock::now().time_since_epoch().count(); }

} // namespace

int main(int argc, char **argv)
{
    tolm::bench::setProgramName("search_typing_bench");
    const std::size_t messages = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 500'000;
    const fs::path base = argc > 2 ? fs::path(argv[2]) : fs::path("/tmp");
    const bool keep = argc > 3 && std::string(argv[3]) == "keep";
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 15;

    const tolm::bench::DesktopHome home = tolm::bench::prepareDesktopHome(base / "tolm-desktop-bench", messages);
    tolm::bench::useDesktopHome(home);

    // As the program starts.
    tolm::PreviewSchemes::registerSchemes();
    QtWebEngineQuick::initialize();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tolm"));
    // The window's controls are the program's own style's (its buttons have
    // properties Qt's styles lack), as the program chooses it.
    tolm::useProgramStyle();
    std::printf("platform %s; load average %.1f\n", qPrintable(QGuiApplication::platformName()), tolm::bench::loadAverage());
    {
        tolm::AppModel model{tolm::AppModel::Options{}};
        tolm::MainNavigation navigation;
        navigation.setAppModel(&model);
        QQmlApplicationEngine engine;
        if (!tolm::loadMainWindow(engine, model, navigation))
            die("the main window could not be loaded");
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
        if (!window)
            die("the main window is no window");
        if (!waitFor([&] { return tolm::MainFrameReport::mainViewShown(window->contentItem()); }, 120000))
            die("no main view: " + model.errorMessage().toStdString());

        navigation.select(QStringLiteral("search"));
        QQuickItem *host = nullptr;
        QObject *page = nullptr;
        if (!waitFor([&] {
                host = findItem(window->contentItem(), QStringLiteral("searchPage"));
                page = host ? host->property("item").value<QObject *>() : nullptr;
                return page != nullptr;
            }))
            die("the search page did not show");
        auto *field = page->property("searchField").value<QQuickItem *>();
        auto *searchModel = qobject_cast<tolm::SearchModel *>(page->property("model").value<QObject *>());
        if (!field || !searchModel)
            die("the search page has no field or model");

        window->requestActivate();
        waitFor([&] { return QGuiApplication::focusWindow() == window; }, 5000);
        field->forceActiveFocus();
        if (!waitFor([&] { return window->activeFocusItem() == field; }, 5000))
            die("the search field did not take the focus");

        // The search's start (the pause over), the results applied, and the
        // first frame whose scene was synchronised after that (the render
        // thread's beforeSynchronizing runs while the GUI thread waits).
        Marks marks;
        QObject::connect(searchModel, &tolm::SearchModel::generationChanged, [&] { marks.ran = now(); });
        QObject::connect(searchModel, &tolm::SearchModel::searchApplied, [&] {
            if (marks.applied == 0)
                marks.applied = now();
            marks.awaitFrame = true;
        });
        QObject::connect(
            window, &QQuickWindow::beforeSynchronizing, window,
            [&] {
                if (marks.awaitFrame.load())
                    marks.synced = true;
            },
            Qt::DirectConnection);
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [&] {
                std::int64_t none = 0;
                if (marks.synced.load())
                    marks.shown.compare_exchange_strong(none, now());
            },
            Qt::DirectConnection);

        auto send = [&](int key, Qt::KeyboardModifiers modifiers, const QString &text) {
            QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
            QCoreApplication::sendEvent(window, &press);
            QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
            QCoreApplication::sendEvent(window, &release);
        };
        auto typeChar = [&](QChar c) {
            const int key = c.isLetter() ? c.toUpper().unicode() : c.unicode();
            send(key, Qt::NoModifier, QString(c));
        };
        auto shownAfter = [&] {
            return waitFor([&] { return marks.shown.load() != 0 && !searchModel->searching(); }, 60000);
        };
        // Empties the field and waits for its results on screen.
        auto clear = [&] {
            if (field->property("text").toString().isEmpty())
                return;  // its results show already
            marks.reset();
            send(Qt::Key_A, Qt::ControlModifier, QString());
            send(Qt::Key_Backspace, Qt::NoModifier, QString());
            if (field->property("text").toString().size() != 0)
                die("the search field was not emptied");
            if (!shownAfter())
                die("the results of the empty field did not show");
        };
        // One letter, so that emptying the field searches.
        marks.reset();
        typeChar(QLatin1Char('y'));
        if (!shownAfter())
            die("the results of \"y\" did not show");
        clear();
        std::printf("results of the empty field: %d rows\n", searchModel->results()->rowCount());

        const char *queries[] = {"invoice",          "meeting report", "factura",      "from:sender12", "has:pdf",
                                 "budget OR travel", "\"final draft\"", "-thanks review", "newer_than:1y", "revi"};
        std::vector<double> allShown, allAfterPause, allApplied;
        std::printf("\n%-20s %14s %10s %16s %14s %6s\n", "typed", "key->screen", "worst", "pause end->screen",
                    "key->model", "rows");
        for (const char *query : queries) {
            std::vector<double> shown, afterPause, applied;
            const QString text = QString::fromUtf8(query);
            for (int round = 0; round < rounds + 2; ++round) {
                clear();
                marks.reset();
                for (qsizetype i = 0; i + 1 < text.size(); ++i)
                    typeChar(text.at(i));
                const std::int64_t typed = now();
                typeChar(text.back());
                if (field->property("text").toString() != text)
                    die("the field shows \"" + field->property("text").toString().toStdString() + "\", not \"" +
                        query + "\"");
                if (!shownAfter())
                    die(std::string("the results of \"") + query + "\" did not show");
                if (round < 2)
                    continue;  // warm-up
                shown.push_back(double(marks.shown - typed) / 1e6);
                afterPause.push_back(double(marks.shown - marks.ran) / 1e6);
                applied.push_back(double(marks.applied - typed) / 1e6);
            }
            std::printf("%-20s %11.1f ms %7.1f ms %13.1f ms %11.1f ms %6d%s\n", query, median(shown),
                        *std::max_element(shown.begin(), shown.end()), median(afterPause), median(applied),
                        searchModel->results()->rowCount(), searchModel->hasMore() ? "+" : "");
            std::fflush(stdout);
            allShown.insert(allShown.end(), shown.begin(), shown.end());
            allAfterPause.insert(allAfterPause.end(), afterPause.begin(), afterPause.end());
            allApplied.insert(allApplied.end(), applied.begin(), applied.end());
        }
        std::printf("\nall %zu searches: keystroke to results on screen median %.1f ms, worst %.1f ms [< 50 ms] "
                    "(the page's typing pause alone is %d ms); from the pause's end to the screen median %.1f ms, "
                    "worst %.1f ms; keystroke to results in the model median %.1f ms; load average %.1f\n",
                    allShown.size(), median(allShown), *std::max_element(allShown.begin(), allShown.end()),
                    tolm::SearchModel::debounceMs, median(allAfterPause),
                    *std::max_element(allAfterPause.begin(), allAfterPause.end()), median(allApplied),
                    tolm::bench::loadAverage());
    }
    if (!keep) {
        std::error_code ec;
        fs::remove_all(home.folder, ec);
    }
    return 0;
}
