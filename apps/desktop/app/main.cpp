// Tolm, the desktop program: one instance per session (a second start hands
// its links to the first and ends), the interface language and locale, the
// one application model and the one navigation of the run, and the main
// window. SIGTERM, SIGINT and SIGHUP end the run the orderly way (the
// model's terminate: running backups noted, the in-process job stopped).
#include "app_model.h"
#include "file_chooser_portal.h"
#include "icon_theme.h"
#include "main_frame_report.h"
#include "main_navigation.h"
#include "program_style.h"
#include "qml_warnings.h"
#include "relaunch_request.h"
#include "secret_field_accessibility.h"
#include "setup_problem_text.h"
#include "single_instance.h"
#include "software_updates.h"
#include "tray_icon.h"
#include "system_appearance.h"
#include "services/translations.h"

#include "bridge/tolm_core.h"
#include "gui/qt_secret_clipboard.h"
#include "notifications/notification_opener.h"
#include "preview/webengine/preview_schemes.h"
#include "services/log_categories.h"
#include "services/tolm_settings.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSettings>
#include <QSocketNotifier>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#include <QtQml/QQmlExtensionPlugin>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <memory>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(TolmPlugin)

namespace {

// The write end of the signal pipe: the handler only writes the signal's
// number there; the event loop reads it.
int signalPipe[2] = {-1, -1};

extern "C" void onStopSignal(int signal)
{
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

void installStopSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
        sigaddset(&stopSignals, signal);
    }
    // A starter that blocked them (as the agent does for its own) would keep
    // them from ever arriving: a blocked signal stays blocked across exec.
    ::pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
}

// The program's links among its arguments (Exec=Tolm %u).
QStringList linksIn(const QStringList &arguments)
{
    QStringList links;
    for (const QString &argument : arguments.mid(1))
        if (!argument.startsWith(QLatin1Char('-')))
            links << argument;
    return links;
}

QString activationToken()
{
    const QByteArray token = qgetenv("XDG_ACTIVATION_TOKEN");
    const QByteArray startup = qgetenv("DESKTOP_STARTUP_ID");
    qunsetenv("XDG_ACTIVATION_TOKEN");
    qunsetenv("DESKTOP_STARTUP_ID");
    return QString::fromUtf8(token.isEmpty() ? startup : token);
}

// "--relaunched-from=<pid>": this start replaces that process (a language
// change). It waits until the old process has ended, so that it becomes the
// one instance rather than handing itself over to the instance that is
// going away; after 30 s it goes on regardless.
void waitForTheInstanceReplaced(int argc, char *argv[])
{
    const std::string_view prefix = "--relaunched-from=";
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (!argument.starts_with(prefix))
            continue;
        const pid_t old = static_cast<pid_t>(std::atol(argv[i] + prefix.size()));
        if (old <= 1)
            return;
        for (int waited = 0; waited < 600 && ::kill(old, 0) == 0; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return;
    }
}

int runProgram(int argc, char *argv[])
{
    // Tests only: every QML warning is written once more in a form a test
    // can find, and fails the run's exit status.
    const bool qmlWarningsFatal = tolm::QmlWarnings::requestedByEnvironment();
    if (qmlWarningsFatal)
        tolm::QmlWarnings::install(true);
    installStopSignals();
    waitForTheInstanceReplaced(argc, argv);
    // The message preview's own URL schemes and the web engine's set-up come
    // before the application object.
    tolm::PreviewSchemes::registerSchemes();
    QtWebEngineQuick::initialize();
    // The desktop's own file chooser where it runs one (the choice is made
    // when the application object is).
    tolm::FileChooserPortal::useWhenPresent();
    QApplication application(argc, argv);
    tolm::FileChooserPortal::forgetEnvironment();
    QApplication::setApplicationName(QStringLiteral("Tolm"));
    tolm::useProgramDisplayName();
    QApplication::setDesktopFileName(QStringLiteral("com.dunmarrow.tolm"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tolm/icons/com.dunmarrow.tolm.svg")));
    // Closing the window quits through the model (below), not at once.
    QApplication::setQuitOnLastWindowClosed(false);

    const QString token = activationToken();
    const QStringList links = linksIn(QCoreApplication::arguments());
    tolm::SingleInstance instance;
    if (instance.claim(links, token) == tolm::SingleInstance::Role::forwarded)
        return 0;

    // With Qt's own texts: the standard buttons and Qt Quick's file dialogs.
    tolm::useInterfaceLanguage({QStringLiteral("qtbase")});
    tolm::useProgramStyle();
    tolm::setUpIconTheme();
    tolm::installSecretFieldAccessibility();

    tolm::QtSecretClipboard clipboard(QGuiApplication::clipboard());
    tolm::SystemAppearance system;
    QObject *window = nullptr;
    tolm::AppearanceChoice appearance;
    auto applyLook = [&] {
        const bool dark = appearance == tolm::AppearanceChoice::dark() ||
                          (appearance == tolm::AppearanceChoice::system() && system.prefersDark());
        if (window)
            window->setProperty("darkAppearance", dark);
    };

    tolm::AppModel::Options options;
    options.clipboard = &clipboard;
    options.problemText = tolm::problemtext::alertTextHere;
    options.problemTitle = [](tolm::SetupProblem problem) { return tolm::problemtext::title(problem); };
    options.openFile = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    if (qmlWarningsFatal) {
        // The quick end (a job of this process still running at quit).
        options.endProcess = [] {
            tolm::TolmSettings::openStandard()->sync();
            ::sync();
            ::_exit(tolm::QmlWarnings::exitStatus(0));
        };
    }
    options.applyAppearance = [&](tolm::AppearanceChoice choice) {
        appearance = choice;
        applyLook();
    };
    tolm::AppModel model(std::move(options));
    tolm::MainNavigation navigation;
    navigation.setAppModel(&model);
    appearance = model.appearance();
    QObject::connect(&system, &tolm::SystemAppearance::changed, &application, applyLook);

    QQmlApplicationEngine engine;
    if (!tolm::loadMainWindow(engine, model, navigation)) {
        qCCritical(tolm::appLog) << "the main window could not be loaded";
        return 1;
    }
    window = engine.rootObjects().constFirst();
    tolm::MainFrameReport::installIfAsked(window);
    applyLook();
    window->setProperty("runsInTray", tolm::installTrayIcon(&model, &navigation));
    tolm::SoftwareUpdates::shared().start();

    // "Relaunch Now" (a language change, an installed update): the new
    // process is started first, so a start that fails leaves this one
    // running; it waits for this one to end before it takes the name.
    bool relaunching = false;
    QObject::connect(&tolm::RelaunchRequest::instance(), &tolm::RelaunchRequest::requested, &model, [&] {
        if (relaunching)
            return;
        const QString self = QStringLiteral("--relaunched-from=%1").arg(QCoreApplication::applicationPid());
        if (!tolm::RelaunchRequest::startNewInstance({self})) {
            qCWarning(tolm::appLog) << "relaunch: the new instance could not be started";
            return;
        }
        relaunching = true;
        model.terminate();
    });

    QObject::connect(&instance, &tolm::SingleInstance::opened, &navigation,
                     [&navigation, window](const QStringList &uris, const QString &token) {
                         // The desktop lets the window come forward with the
                         // starter's token (Wayland reads it when asked to activate).
                         if (!token.isEmpty())
                             qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
                         // A plain start without links only brings the window forward.
                         if (navigation.openLinks(uris) == 0)
                             QMetaObject::invokeMethod(window, "bringForward");
                     });
    navigation.openLinks(links);

    // A click on one of this program's notifications opens its place here.
    tolm::NotificationOpener opener([&navigation](const QString &url, const QString &) {
        QMetaObject::invokeMethod(&navigation, [&navigation, url] { navigation.openLinks({url}); },
                                  Qt::QueuedConnection);
    });
    opener.install();

    QObject::connect(&model, &tolm::AppModel::readyToQuit, &application, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    std::unique_ptr<QSocketNotifier> stopSignals;
    if (signalPipe[0] >= 0) {
        stopSignals = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(stopSignals.get(), &QSocketNotifier::activated, &model, [&model] {
            char byte = 0;
            [[maybe_unused]] const ssize_t read = ::read(signalPipe[0], &byte, 1);
            qCInfo(tolm::appLog) << "stop signal" << int(byte);
            model.terminate();
        });
    }
    return tolm::QmlWarnings::exitStatus(QApplication::exec());
}

} // namespace

int main(int argc, char *argv[])
{
    // The window and its models are gone; an engine call that outlived them
    // is given a few seconds to end.
    return tolm::TolmCore::exitWhenCallsEnd(runProgram(argc, argv), std::chrono::seconds(5));
}
