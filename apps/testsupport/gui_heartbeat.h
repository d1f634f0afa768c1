// GuiHeartbeat: a timer on the GUI thread that measures how long its event
// loop went without turning, so a test can report the GUI thread's stalls on
// the paths it drives. It reports and never asserts: a busy machine stalls
// an idle loop too, so a stall is news for the reader of the log, not a
// failure. Each stall longer than the threshold is kept with the label that
// was current when it ended (a step of the test, or the test function).
//
// Threads: GUI thread only.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

namespace tolm::test {

class GuiHeartbeat : public QObject {
public:
    // `label` names what runs now, asked at each stall (by default the
    // last mark()).
    explicit GuiHeartbeat(std::chrono::milliseconds threshold = std::chrono::milliseconds(100),
                          std::function<QString()> label = {})
        : m_threshold(threshold), m_label(std::move(label))
    {
        m_timer.setInterval(10);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { beat(); });
        m_since.start();
        m_timer.start();
    }

    void mark(const QString &label) { m_mark = label; }

    qint64 longestMilliseconds() const { return m_longest; }

    // One line: the longest gap, how many stalls went over the threshold,
    // and the five longest with where they happened.
    QString report(const QString &what) const
    {
        QString line = QStringLiteral("GUI heartbeat (%1): longest gap %2 ms").arg(what).arg(m_longest);
        if (m_stalls.empty())
            return line + QStringLiteral(", no stall over %1 ms").arg(m_threshold.count());
        std::vector<std::pair<qint64, QString>> longest = m_stalls;
        std::stable_sort(longest.begin(), longest.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        QStringList shown;
        for (std::size_t i = 0; i < longest.size() && i < 5; ++i)
            shown << QStringLiteral("%1 ms in %2").arg(longest[i].first).arg(longest[i].second);
        return line + QStringLiteral("; %1 stalls over %2 ms, the longest: ").arg(m_stalls.size()).arg(m_threshold.count()) +
               shown.join(QStringLiteral(", "));
    }
    void print(const QString &what) const { std::fprintf(stderr, "%s\n", qPrintable(report(what))); }

private:
    void beat()
    {
        const qint64 gap = m_since.restart();
        if (gap > m_longest)
            m_longest = gap;
        if (gap > m_threshold.count())
            m_stalls.emplace_back(gap, m_label ? m_label() : m_mark);
    }

    std::chrono::milliseconds m_threshold;
    std::function<QString()> m_label;
    QString m_mark;
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
    std::vector<std::pair<qint64, QString>> m_stalls;
};

} // namespace tolm::test
