// The search page as the user meets it: how long after the typing pause the
// first page of results is in the search model (SearchModel: the engine's
// compiler, the index query of 100 hits, the rows applied on the GUI
// thread), on an archive of 100,000 messages the engine imported from a
// generated mailbox; and how long a 2 MB HTML message takes from selecting
// it to its page loaded in the preview's web view (the engine's message
// view, the safe document, the locked-down QML WebEngineView).
//
//   search_view_bench [messages, default 100000] [folder, default /tmp] [keep] [rounds, default 15]
//
// With "keep" the archive stays in <folder>/tolm-search-view-bench and later
// runs reuse it. The web view needs a display (xvfb-run) or
// QT_QPA_PLATFORM=offscreen with QT_QUICK_BACKEND=software.
#include "index/tolm_index.h"
#include "lib/median.h"
#include "lib/wait_for.h"
#include "preview/webengine/preview_schemes.h"
#include "preview/webengine/safe_preview_quick_host.h"
#include "search_model.h"

#include "bridge/tolm_core.h"
#include "tolm/tolm.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using tolm::bench::median;
using tolm::bench::waitFor;

namespace fs = std::filesystem;
using namespace std::chrono;

// std::exit ends the program without unwinding main, so the bench folder stays on disk after a
// failure. If the marker file was not yet written, the next run wipes that folder and starts
// afresh.
[[noreturn]] void die(const std::string &what)
{
    std::fprintf(stderr, "search_view_bench: %s\n", what.c_str());
    std::exit(1);
}

// Engine functions share one shape: a JSON request goes in, a status code comes back and the text
// arrives through an out pointer. On a code other than 0 that same text is used as the error
// message, so it is read before the code is looked at.
std::string call(std::int32_t (*function)(const char *, char **), const std::string &request)
{
    char *out = nullptr;
    const std::int32_t code = function(request.c_str(), &out);
    // The text is copied before tolm_free_string gives the engine's buffer back, because out must
    // not be read after that.
    std::string text = out ? out : "";
    tolm_free_string(out);
    if (code != 0)
        die("engine call failed: " + text);
    return text;
}

// This looks for the exact characters in the raw status text and parses no JSON. A space after the
// colon would make a busy engine look idle, and the wait in main would end in the middle of the
// import.
bool engineBusy()
{
    char *out = nullptr;
    tolm_status(&out);
    const std::string text = out ? out : "";
    tolm_free_string(out);
    return text.find("\"busy\":true") != std::string::npos;
}

// Everyday mail: 43 words a message from a Zipf-like vocabulary of 5,000, a few hundred senders,
// one message in twenty with a PDF, plus one HTML message of about 2 MB.
void writeMailbox(const fs::path &path, int count)
{
    std::ofstream out(path, std::ios::binary);
    // The fixed seed makes words, senders and subjects repeat from run to run for the same message
    // count, so figures can be compared. Only the dates move, as they are counted back from today.
    std::mt19937_64 random(7);
    std::vector<std::string> words;
    std::uniform_int_distribution<int> letter('a', 'z');
    while (words.size() < 5000) {
        std::string word;
        // 4 plus a remainder of 0 to 5 gives words of 4 to 9 letters.
        for (int i = 4 + int(random() % 6); i > 0; --i)
            word.push_back(char(letter(random)));
        words.push_back(word);
    }
    // The words the queries look for, at ranks that put each in a few per
    // cent of the messages (rank 150 about 3 %, rank 600 under 1 %), as
    // everyday words are in real mail.
    const char *known[] = {"invoice", "meeting", "report", "quarterly", "budget", "travel", "project",
                           "review", "contract", "schedule", "lunch", "family", "photos", "receipt"};
    // The 14 words land on ranks 150, 185, 220 and so on up to 605, well inside the 5,000. Each
    // overwrites a random word, so the size of the vocabulary stays the same.
    for (std::size_t k = 0; k < std::size(known); ++k)
        words[150 + 35 * k] = known[k];
    // Raising 5,000 to a uniform power makes low ranks common and high ranks rare. With u = 0.5
    // the power is 70.7, cut to 70, so index 69 is chosen. Index 150 comes up with a chance of
    // about 0.08 % a pick, which over 43 words gives the 3 % of messages named above. The min
    // keeps rounding near u = 1 inside the vector.
    auto pick = [&] {
        const double u = std::uniform_real_distribution<double>(0, 1)(random);
        return words[std::min<std::size_t>(words.size() - 1, std::size_t(std::pow(double(words.size()), u)) - 1)];
    };
    // Eight years of 365 days, ending about now, so that newer_than:1y picks roughly the newest
    // eighth of the archive whenever the mailbox is made.
    const sys_seconds start = floor<seconds>(system_clock::now()) - hours(24 * 365 * 8);
    for (int i = 0; i < count; ++i) {
        // The step is a whole number of seconds: 252,288,000 / 100,000 gives 2,522, so messages
        // lie about 42 minutes apart, oldest first.
        const sys_seconds when = start + seconds(std::int64_t(i) * (24 * 365 * 8 * 3600LL / count));
        const std::time_t t = system_clock::to_time_t(when);
        std::tm parts{};
        // UTC parts are needed because the Date header below states +0000.
        gmtime_r(&t, &parts);
        char envelope[64], date[64];
        std::strftime(envelope, sizeof envelope, "%a %b %e %H:%M:%S %Y", &parts);
        std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &parts);
        const int sender = int(random() % 300);
        std::string subject = pick() + " " + pick() + " " + pick();
        std::string body;
        // A line ends after every twelfth word. The 40 words here and the 3 of the subject make
        // the 43 a message.
        for (int w = 0; w < 40; ++w)
            body += pick() + (w % 12 == 11 ? "\n" : " ");
        // An mbox reader takes a line starting with "From " as the start of a message, so each of
        // the three branches below ends with an empty line before the next one. Body lines are
        // built from lower-case words, so none of them can be mistaken for such a line or needs
        // quoting.
        out << "From sender" << sender << "@example.org " << envelope << "\n"
            << "From: Sender " << sender << " <sender" << sender << "@example.org>\nTo: me@example.net\n"
            << "Subject: " << subject << "\nDate: " << date << "\nMessage-ID: <m" << i << "@bench.example>\n"
            << "MIME-Version: 1.0\n";
        // This test has to come before the one for PDFs: with 100,000 messages the middle one is
        // 50,000, which also divides by 20. That leaves 4,999 messages with a PDF. The heading
        // word has 14 letters and generated words at most 9, so a search for it finds this message
        // alone.
        if (i == count / 2) {
            // The big HTML message: about 2 MB of table rows and paragraphs.
            out << "Subject-Note: big\nContent-Type: text/html; charset=utf-8\n\n<html><body><h1>bightmlmessage</h1>";
            std::size_t size = 0;
            // Only the rows are counted, and the loop stops at the first row that reaches the
            // limit, so the page ends up less than one row above 2,000,000 bytes.
            for (int row = 0; size < 2'000'000; ++row) {
                const std::string line = "<p style=\"color:#333\">Row " + std::to_string(row) + ": " + pick() + " " +
                                         pick() + " " + pick() + " <b>" + pick() + "</b> <a href=\"https://example.com/" +
                                         std::to_string(row) + "\">link</a></p>\n";
                out << line;
                size += line.size();
            }
            out << "</body></html>\n\n";
        } else if (i % 20 == 0) {
            out << "Content-Type: multipart/mixed; boundary=\"b\"\n\n--b\nContent-Type: text/plain\n\n" << body
                << "\n--b\nContent-Type: application/pdf; name=\"bill.pdf\"\nContent-Disposition: attachment; "
                   "filename=\"bill.pdf\"\nContent-Transfer-Encoding: base64\n\nJVBERi0xLjQKJcfs\n--b--\n\n";
        } else {
            out << "Content-Type: text/plain\n\n" << body << "\n\n";
        }
    }
}


} // namespace

int main(int argc, char **argv)
{
    const int messages = argc > 1 ? std::atoi(argv[1]) : 100000;
    const fs::path base = argc > 2 ? fs::path(argv[2]) : fs::path("/tmp");
    const bool keep = argc > 3 && std::string(argv[3]) == "keep";
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 15;

    // Chromium refuses to start its sandbox as root, which is the usual user in a container. The
    // variable has to be set before the web engine is initialised.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Flags the caller has set are kept. The default applies only when there are none.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    // Qt WebEngine wants custom URL schemes registered, and initialize() called, before the
    // application object exists. These three calls must stay in this order.
    tolm::PreviewSchemes::registerSchemes();
    QtWebEngineQuick::initialize();
    QGuiApplication app(argc, argv);

    const fs::path folder = base / "tolm-search-view-bench";
    const fs::path data = folder / "data";
    const fs::path index = data / "store" / "index.sqlite";
    // The message count is part of the name, so asking for another count rebuilds the archive. A
    // change to writeMailbox needs a new version in this name, or kept archives with the old
    // content go on being used.
    const fs::path marker = folder / ("filled-v2-" + std::to_string(messages));
    if (!fs::exists(marker)) {
        fs::remove_all(folder);
        fs::create_directories(data);
        const fs::path mbox = folder / "mail.mbox";
        std::printf("writing %d messages...\n", messages);
        writeMailbox(mbox, messages);
        if (tolm_init(data.c_str(), nullptr) != 0)
            die("the engine did not start");
        const auto begin = steady_clock::now();
        call(&tolm_import, "{\"account_name\":\"Bench\",\"paths\":[\"" + mbox.string() + "\"],\"format\":\"auto\",\"upload\":false,\"sink_ids\":[]}");
        // The import is still running when the call returns. The pause gives the engine time to
        // report itself busy, since a poll made too early would end the loop below at once. The
        // printed import time includes this half second and up to 200 ms of polling.
        std::this_thread::sleep_for(500ms);
        while (engineBusy())
            std::this_thread::sleep_for(200ms);
        std::printf("imported in %.1f s\n", duration<double>(steady_clock::now() - begin).count());
        fs::remove(mbox);
        // The marker is written last, so an import that was broken off leaves none and the next
        // run begins again from an empty folder.
        std::ofstream(marker) << "ok\n";
    } else if (tolm_init(data.c_str(), nullptr) != 0) {
        die("the engine did not start");
    }
    auto opened = tolm::TolmIndex::open(index.string());
    if (!opened)
        die("the index did not open: " + opened.error().message);
    std::shared_ptr<tolm::TolmIndex> archive = *opened;

    // --- Keystroke to first results --------------------------------------
    tolm::SearchModel model;
    model.setIndex(archive);
    int applied = 0;
    QElapsedTimer clock;
    clock.start();
    qint64 typedAt = 0, ranAt = 0, appliedAt = 0;
    // Both handlers overwrite their time stamp, so after a wait they hold the times of the latest
    // search. The generation change is taken as the moment the typing pause is over and the search
    // starts.
    QObject::connect(&model, &tolm::SearchModel::generationChanged, [&] { ranAt = clock.nsecsElapsed(); });
    QObject::connect(&model, &tolm::SearchModel::searchApplied, [&] {
        appliedAt = clock.nsecsElapsed();
        ++applied;
    });
    // The first search runs before anything is measured, so its start-up cost stays out of the
    // samples.
    model.appear();
    if (!waitFor([&] { return applied >= 1; }))
        die("the first search did not finish");
    std::printf("archive: %zu hits on the first page, more: %s\n", model.hits().size(), model.hasMore() ? "yes" : "no");

    // One entry for each kind of query: a word, two words, a sender, an attachment type, OR, a
    // phrase, an exclusion, an age and the unfinished word "contr", as in contract.
    const char *queries[] = {"invoice", "meeting report", "quarterly", "from:sender12", "has:pdf", "invoice OR budget",
                             "\"quarterly budget\"", "-lunch travel", "newer_than:1y", "contr"};
    std::vector<double> medians, all, withPause;
    std::printf("\n%-22s %10s %10s %10s %8s\n", "typed", "median ms", "max ms", "w/ pause", "hits");
    for (const char *query : queries) {
        std::vector<double> samples, paused;
        // The two extra rounds are the warm-up skipped below. With 15 rounds each query runs 17
        // times and leaves 15 samples, 150 over the ten queries.
        for (int round = 0; round < rounds + 2; ++round) {
            // A filler text goes in between, so that setting the query is a real change of text in
            // each round and not a repeat of the text already there.
            model.setText(QStringLiteral("zzzz") + QString::number(round));
            const int before = applied;
            // A growing count alone is not enough: the model must also have stopped searching, or
            // the next text would be set while a search is still under way.
            if (!waitFor([&] { return applied > before && !model.searching(); }))
                die("a search did not finish");
            const int start = applied;
            // The stamp is taken just before the text is set, so the time from here includes the
            // typing pause, while the time from ranAt leaves it out.
            typedAt = clock.nsecsElapsed();
            model.setText(QString::fromUtf8(query));
            if (!waitFor([&] { return applied > start && !model.searching(); }))
                die("a search did not finish");
            if (round < 2)
                continue;  // warm-up
            samples.push_back(double(appliedAt - ranAt) / 1e6);
            paused.push_back(double(appliedAt - typedAt) / 1e6);
        }
        medians.push_back(median(samples));
        all.insert(all.end(), samples.begin(), samples.end());
        withPause.insert(withPause.end(), paused.begin(), paused.end());
        std::printf("%-22s %10.2f %10.2f %10.1f %8zu%s\n", query, median(samples),
                    *std::max_element(samples.begin(), samples.end()), median(paused), model.hits().size(),
                    model.hasMore() ? "+" : "");
    }
    // The first median pools the single searches of all queries. The second takes one median per
    // query, so a few slow queries show up less in it. The third is what the user waits, pause
    // included.
    std::printf("median of all %zu searches after the pause: %.2f ms [< 50 ms]; median of the query medians %.2f ms; "
                "keystroke to results, pause included: %.1f ms\n",
                all.size(), median(all), median(medians), median(withPause));

    // --- Preview of a 2 MB HTML message ----------------------------------
    model.setText(QStringLiteral("bightmlmessage"));
    const int before = applied;
    if (!waitFor([&] { return applied > before && !model.searching(); }) || model.hits().empty())
        die("the big message was not found");
    const std::int64_t bigId = model.hits().front().id;
    // Any other message will do as the page shown in between. This takes id 1, or id 2 if the big
    // message has id 1.
    const std::int64_t smallId = bigId == 1 ? 2 : 1;

    tolm::SafePreviewQuickHost host;
    QQuickView window;
    window.resize(900, 700);
    QQmlComponent component(window.engine());
    component.setData("import QtQuick\nimport QtWebEngine\nWebEngineView { width: 900; height: 700 }", QUrl());
    // The object has no owner but this function. A QML error gives null, as does a root object
    // that is no QQuickItem, and either ends the run with the component's error text.
    auto *web = qobject_cast<QQuickItem *>(component.create());
    if (!web)
        die("no web view: " + component.errorString().toStdString());
    // This puts the view into the window's scene but hands over no ownership, which is why it is
    // deleted by hand at the end.
    web->setParentItem(window.contentItem());
    if (!host.attach(web))
        die("the web view could not be locked down");
    window.show();

    // Shows one message and returns the milliseconds from asking the engine to the finished page.
    // If engineMs is given, it receives the part spent reading the message, which is also
    // contained in the returned time.
    auto show = [&](std::int64_t id, double *engineMs) -> double {
        QElapsedTimer timer;
        timer.start();
        const auto view = tolm::TolmCore::messageView(id).result();
        if (!view)
            die("the message could not be read: " + view.error().description());
        if (engineMs)
            *engineMs = double(timer.nsecsElapsed()) / 1e6;
        const QString html = view->html ? QString::fromStdString(*view->html)
                                        : QStringLiteral("<p>") + QString::fromStdString(view->text.value_or("")) +
                                              QStringLiteral("</p>");
        if (!host.showMessage(view->messageId, html, view->inlineParts()))
            die("the safe document could not be made");
        const QUrl page = tolm::PreviewSchemes::pageUrl(view->messageId);
        // The address has to be compared too: right after showMessage the view may still report
        // the previous page as fully loaded, and the other two conditions would hold at once.
        waitFor([&] {
            return web->property("url").toUrl() == page && !web->property("loading").toBool() &&
                   web->property("loadProgress").toInt() == 100;
        });
        return double(timer.nsecsElapsed()) / 1e6;
    };
    {
        // This extra read is outside the timing. It shows whether the engine cut the HTML, since
        // the preview figures would then stand for a smaller page than the one generated.
        const auto view = tolm::TolmCore::messageView(bigId).result();
        std::printf("\nbig message: html %zu bytes, truncated %s\n", view && view->html ? view->html->size() : 0,
                    view && view->truncated ? "yes" : "no");
    }
    std::vector<double> previews, engineReads;
    for (int round = 0; round < rounds + 1; ++round) {
        // Showing the small message first makes the view leave the big page, so that each timed
        // round loads it anew.
        show(smallId, nullptr);
        double engineMs = 0;
        const double ms = show(bigId, &engineMs);
        if (round == 0)
            continue;  // the web engine's first start
        previews.push_back(ms);
        engineReads.push_back(engineMs);
    }
    std::printf("preview of the 2 MB HTML message: median %.1f ms, max %.1f ms [< 500 ms] (engine read median %.1f ms)\n",
                median(previews), *std::max_element(previews.begin(), previews.end()), median(engineReads));

    // The view is deleted while the window, its QML engine and the host still exist, as those are
    // destroyed only when main returns.
    delete web;
    if (!keep)
        fs::remove_all(folder);
    return 0;
}
