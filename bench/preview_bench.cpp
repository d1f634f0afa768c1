// The message preview under hostile bodies:
//
// 1. The sanitizer (SafePreview::document) on pathological bodies of
//    0.5, 1, 2 and 4 MiB: a run of blanks after href= (which took the old
//    pattern quadratic time: 13.4 s at 100 KB), blanks before a cid:
//    reference and inside url(, tags split by removable tags, deep nesting,
//    one tag with very many attributes, text dense with character
//    references, and an everyday newsletter. Linear work shows as a
//    constant time per MiB.
// 2. A 4 MiB message opened as the window opens it: the page made on a
//    worker thread, then loaded into the preview's locked-down QML web view;
//    the GUI thread's event loop ticks every 5 ms, and the longest pause
//    between two ticks is reported [< 100 ms].
// 3. A message of 100,000 nested elements: its sanitizing, its page made and
//    loaded in the web view, and until the page's rendered text answers with
//    its last line (the sanitizer keeps 256 levels; a web engine given every
//    level loads the page at once but lays it out for minutes).
// 4. Memory: the resident size of this process and of the web engine's
//    processes after each of several 4 MiB messages, and after a small
//    message shown next (the page and bodies of the big one let go, the
//    allocator trimmed, as the preview model does).
//
// While assistive technology reads the window (QAccessible::isActive), a
// page larger than SafePreview::largestPageForAssistiveTechnology is shown
// as its text in a text area, as the preview shows it; "page" as the second
// argument loads every page all the same (the preview before that rule),
// "text" shows a large page as text even without assistive technology (what
// the text area costs alone).
// bench/preview_bench_accessible.sh runs it with a screen reader's setup.
//
//   preview_bench [rounds, default 5] [page|text] [MiB of the big messages, default 4]
//
// Needs a display (xvfb-run) or QT_QPA_PLATFORM=offscreen with
// QT_QUICK_BACKEND=software.
#include "lib/median.h"
#include "lib/wait_for.h"
#include "preview/safe_preview.h"
#include "preview/webengine/preview_schemes.h"
#include "preview/webengine/safe_preview_quick_host.h"

#include <QAccessible>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace Qt::StringLiterals;
using tolm::bench::median;
using tolm::bench::waitFor;

[[noreturn]] void die(const char *what)
{
    std::fprintf(stderr, "preview_bench: %s\n", what);
    std::exit(1);
}

// `piece` repeated to `bytes` (UTF-16 code units here are one per byte).
QString repeated(const QString &head, const QString &piece, const QString &tail, qsizetype bytes)
{
    QString out = head;
    out.reserve(bytes + tail.size());
    while (out.size() + piece.size() + tail.size() <= bytes)
        out += piece;
    out += tail;
    return out;
}

struct Shape {
    const char *name;
    std::function<QString(qsizetype)> make;
};

const Shape shapes[] = {
    {"blanks after href=", [](qsizetype n) { return repeated(u"<a href="_s, u" "_s, u"https://example.com/>x</a>"_s, n); }},
    {"blanks before cid:", [](qsizetype n) { return repeated(u"<img src="_s, u" "_s, u"cid:logo>"_s, n); }},
    {"blanks inside url(", [](qsizetype n) { return repeated(u"<div style=\"background:url("_s, u" "_s, u"cid:x)\">"_s, n); }},
    {"href= without an address, repeated",
     [](qsizetype n) { return repeated(QString(), u"<a href=   x>l</a> src= "_s, QString(), n); }},
    {"tags split by removable tags",
     [](qsizetype n) { return repeated(QString(), u"<scr<scr<scr<scr<meta>ipt>ipt>ipt>ipt>alert(1)</script>"_s, QString(), n); }},
    {"nesting", [](qsizetype n) { return repeated(QString(), u"<div><b><i>"_s, u"end"_s, n); }},
    {"attributes of one tag", [](qsizetype n) {
         QString out = u"<p "_s;
         for (int i = 0; out.size() < n; ++i)
             out += u"a%1=1 "_s.arg(i);
         return out + u">"_s;
     }},
    {"character references", [](qsizetype n) { return repeated(QString(), u"&amp;&lt;&#x263A;&copy x "_s, QString(), n); }},
    {"unclosed script", [](qsizetype n) { return repeated(u"<p>x</p><script>"_s, u"<p>hidden</p>"_s, QString(), n); }},
    {"everyday newsletter", [](qsizetype n) {
         return repeated(u"<html><head><style>p{color:#333}</style></head><body>"_s,
                         u"<table><tr><td style=\"padding:4px\"><p>News of the week: <b>bold</b> and "
                         u"<a href=\"https://example.com/a?x=1&amp;y=2\">a link</a> "
                         u"<img src=\"cid:logo@example\" width=\"16\"></p></td></tr></table>\n"_s,
                         u"</body></html>"_s, n);
     }},
};

double sanitizeMs(const QString &html)
{
    QElapsedTimer timer;
    timer.start();
    const auto page = tolm::SafePreview::document(html, 42);
    if (!page)
        die("a body was refused");
    return double(timer.nsecsElapsed()) / 1e6;
}

long residentKb(pid_t pid)
{
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// The web engine's processes: this process's descendants.
long childrenKb()
{
    long total = 0;
    const pid_t self = getpid();
    for (const QString &entry : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile stat(u"/proc/%1/stat"_s.arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        pid_t parent = fields.value(1).toInt();
        // Children and their children (the zygote's renderers).
        while (parent > 1 && parent != self) {
            QFile up(u"/proc/%1/stat"_s.arg(parent));
            if (!up.open(QIODevice::ReadOnly))
                break;
            const QByteArray upText = up.readAll();
            parent = upText.mid(upText.lastIndexOf(')') + 2).split(' ').value(1).toInt();
        }
        if (parent == self)
            total += residentKb(pid);
    }
    return total;
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const bool alwaysPage = argc > 2 && std::string(argv[2]) == "page";
    const bool alwaysText = argc > 2 && std::string(argv[2]) == "text";
    const double bigMiB = argc > 3 ? std::max(0.25, std::atof(argv[3])) : 4.0;
    const auto bigBytes = static_cast<qsizetype>(bigMiB * 1024 * 1024) - 4096;
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    tolm::PreviewSchemes::registerSchemes();
    QtWebEngineQuick::initialize();
    QGuiApplication app(argc, argv);

    // --- 1. The sanitizer on pathological bodies ------------------------
    const qsizetype sizes[] = {512 * 1024, 1024 * 1024, 2 * 1024 * 1024, 4 * 1024 * 1024 - 4096};
    std::printf("sanitizing (median of %d), ms and ms per MiB:\n%-36s", rounds, "body");
    for (const qsizetype size : sizes)
        std::printf(" %14.1f MiB", double(size) / (1024 * 1024));
    std::printf("\n");
    for (const Shape &shape : shapes) {
        std::printf("%-36s", shape.name);
        for (const qsizetype size : sizes) {
            const QString html = shape.make(size);
            std::vector<double> samples;
            for (int round = 0; round < rounds; ++round)
                samples.push_back(sanitizeMs(html));
            const double ms = median(samples);
            std::printf(" %8.1f (%5.1f)", ms, ms / (double(html.size()) / (1024 * 1024)));
        }
        std::printf("\n");
        std::fflush(stdout);
    }

    // --- 2. to 4. Messages in the web view ---------------------------------
    tolm::SafePreviewQuickHost host;
    QQuickView window;
    window.resize(900, 700);
    QQmlComponent component(window.engine());
    // `loaded`: the address of the last page whose load succeeded (the view's
    // `url` changes as soon as a load starts). `found`: whether the last
    // look for a text in the page's rendered text found it (-1 until the
    // page answers; reading the rendered text lays the page out first).
    component.setData("import QtQuick\nimport QtWebEngine\nWebEngineView { width: 900; height: 700\n"
                      "property url loaded\n"
                      "property int found: -1\n"
                      "onLoadingChanged: info => { if (info.status === WebEngineView.LoadSucceededStatus) "
                      "loaded = info.url }\n"
                      "function look(text) { found = -1; runJavaScript("
                      "'document.body.innerText.indexOf(' + JSON.stringify(text) + ') >= 0 ? 1 : 0', "
                      "WebEngineScript.ApplicationWorld, result => found = result) } }",
                      QUrl());
    auto *web = qobject_cast<QQuickItem *>(component.create());
    if (!web)
        die("no web view");
    web->setParentItem(window.contentItem());
    if (!host.attach(web))
        die("the web view could not be locked down");
    // The preview's text body, over the web view while it shows a text.
    QQmlComponent textComponent(window.engine());
    textComponent.setData("import QtQuick\nimport QtQuick.Controls\nScrollView { width: 900; height: 700\n"
                          "visible: false\nproperty alias text: area.text\n"
                          "TextArea { id: area; readOnly: true; wrapMode: TextEdit.Wrap; "
                          "textFormat: TextEdit.PlainText } }",
                          QUrl());
    auto *textBody = qobject_cast<QQuickItem *>(textComponent.create());
    if (!textBody)
        die("no text area");
    textBody->setParentItem(window.contentItem());
    window.show();
    int frames = 0;
    QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { ++frames; });

    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0;
    qint64 longestPause = 0;
    QTimer heartbeat;
    heartbeat.setInterval(5);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (lastTick > 0)
            longestPause = std::max(longestPause, now - lastTick);
        lastTick = now;
    });

    // As the preview model: the page made on a worker, then handed over;
    // a large page while assistive technology is on shown as its text (the
    // newsletters have no text part).
    struct Made {
        QByteArray page;
        QString text;
    };
    QByteArray shown;
    int shownAsText = 0;
    auto open = [&](std::int64_t id, const QString &html, int deadlineMs = 60000) {
        // Asked at each message, as the preview asks (the bridge to the
        // accessibility bus comes up after the window).
        const bool assistiveTechnology = QAccessible::isActive();
        QFuture<Made> made = QtConcurrent::run([html, id, alwaysPage, alwaysText, assistiveTechnology] {
            Made out;
            const QString document = tolm::SafePreview::document(html, id).value_or(QString());
            out.page = document.toUtf8();
            if (!alwaysPage && tolm::SafePreview::showsAsText(out.page.size(), assistiveTechnology || alwaysText))
                out.text = tolm::SafePreview::readableText(document);
            return out;
        });
        if (!waitFor([&] { return made.isFinished(); }))
            die("the page was not made");
        shown = made.result().page;
        if (!made.result().text.isNull()) {
            // The web view leaves the window as the preview's does.
            web->setVisible(false);
            textBody->setVisible(true);
            textBody->setProperty("text", made.result().text);
            const int before = frames;
            // The first frame after the text was set has laid it out.
            if (!waitFor([&] { return frames > before; }, deadlineMs))
                return false;
            ++shownAsText;
            malloc_trim(0);
            return true;
        }
        if (textBody->isVisible()) {
            textBody->setProperty("text", QString());
            textBody->setVisible(false);
            web->setVisible(true);
        }
        web->setProperty("loaded", QUrl());
        host.showDocument(id, shown, {});
        const QUrl page = tolm::PreviewSchemes::pageUrl(id);
        if (!waitFor([&] { return web->property("loaded").toUrl() == page; }, deadlineMs))
            return false;
        malloc_trim(0);
        return true;
    };
    auto report = [&](const char *what) {
        // Let the web engine settle before its size is read.
        waitFor([] { return false; }, 1500);
        std::printf("%-44s this process %6ld MB, web engine %6ld MB\n", what, residentKb(getpid()) / 1024,
                    childrenKb() / 1024);
    };

    if (!open(1, u"<p>small message</p>"_s))
        die("the page or text was not shown");
    report("\nafter a small message");
    std::vector<qint64> pauses;
    for (int i = 0; i < std::max(3, rounds); ++i) {
        const QString big = shapes[i % 2 == 0 ? 9 : 0].make(bigBytes) + u"<p>%1</p>"_s.arg(i);
        lastTick = 0;
        longestPause = 0;
        heartbeat.start();
        if (!open(100 + i, big))
            die("the page or text was not shown");
        heartbeat.stop();
        pauses.push_back(longestPause);
        report(qPrintable(u"after %1 MiB message %2 (page %3 KiB)"_s.arg(bigMiB).arg(i + 1).arg(shown.size() / 1024)));
    }
    if (!open(2, u"<p>small message again</p>"_s))
        die("the page or text was not shown");
    report("after the next small message");
    std::printf("\nevent loop while a %g MiB message opened: longest pause per message", bigMiB);
    for (const qint64 pause : pauses)
        std::printf(" %lld", static_cast<long long>(pause));
    std::printf(" ms [< 100 ms]; %d of them shown as text (assistive technology %s%s)\n", shownAsText,
                QAccessible::isActive() ? "on" : "off",
                alwaysPage ? ", every page loaded as a page" : alwaysText ? ", large pages shown as text" : "");

    // The page's load ends long before a web engine given every level has
    // laid them out: the time that counts is until the page's rendered text
    // answers with the last line.
    const QString deep = u"<div>"_s.repeated(100000) + u"<p>the last line</p>"_s + u"</div>"_s.repeated(100000);
    std::printf("\n100,000 nested elements (%.1f MiB): sanitizer; made on a worker and loaded; the last line shown:",
                double(deep.size()) / (1024 * 1024));
    constexpr int deadlineMs = 120000;
    // 1 when the page's rendered text holds `text`, 0 when not, -1 when the
    // page gave no answer in time.
    auto look = [&](const QString &text, int ms) {
        if (!QMetaObject::invokeMethod(web, "look", Q_ARG(QVariant, text)))
            die("the web view cannot be asked for its text");
        waitFor([&] { return web->property("found").toInt() >= 0; }, ms);
        return web->property("found").toInt();
    };
    if (!open(199, u"<p>the last line</p>"_s) || look(u"the last line"_s, 20000) != 1)
        die("a small page did not show its line");
    for (int round = 0; round < std::min(rounds, 3); ++round) {
        const double madeMs = sanitizeMs(deep);
        QElapsedTimer clock;
        clock.start();
        if (!open(200 + round, deep, deadlineMs)) {
            std::printf(" not loaded after %d s", deadlineMs / 1000);
            break;
        }
        const qint64 loadedMs = clock.elapsed();
        const int found = look(u"the last line"_s, deadlineMs);
        if (found != 1) {
            std::printf(" %.0f ms, %lld ms, %s after %d s", madeMs, static_cast<long long>(loadedMs),
                        found < 0 ? "no answer" : "not shown", deadlineMs / 1000);
            break;
        }
        std::printf(" %.0f ms, %lld ms, %lld ms;", madeMs, static_cast<long long>(loadedMs),
                    static_cast<long long>(clock.elapsed()));
        std::fflush(stdout);
    }
    std::printf("\n");

    delete web;
    return 0;
}
