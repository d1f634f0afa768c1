// Captures what the program logs through Qt's categories while it lives,
// as (category, message) pairs in order.
#pragma once

#include <QtGlobal>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tolm::test {

// Takes over Qt's process-wide message handler on construction and puts the previous one back on
// destruction. Qt accepts only a plain function, so the static handle() finds the object through
// current(), which holds one pointer: keep a single capture alive at a time. Captured messages are
// not passed on to the previous handler.
class LogCapture {
public:
    LogCapture()
    {
        // Set before installing the handler, which drops messages while this is null.
        current() = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    std::vector<std::pair<std::string, std::string>> entries()
    {
        // Messages may come from other threads, so the copy is made under the lock.
        std::lock_guard lock(m_mutex);
        return m_entries;
    }

    // The messages of one category ("tolm.jobs"), in order.
    std::vector<std::string> lines(const std::string &category)
    {
        std::vector<std::string> found;
        for (const auto &[name, message] : entries()) {
            if (name == category)
                found.push_back(message);
        }
        return found;
    }

private:
    static LogCapture *&current()
    {
        static LogCapture *capture = nullptr;
        return capture;
    }

    static void handle(QtMsgType, const QMessageLogContext &context, const QString &message)
    {
        LogCapture *capture = current();
        if (!capture)
            return;
        std::lock_guard lock(capture->m_mutex);
        // The category may be null, which std::string cannot be built from.
        capture->m_entries.emplace_back(context.category ? context.category : "", message.toStdString());
    }

    QtMessageHandler m_previous = nullptr;
    std::mutex m_mutex;
    std::vector<std::pair<std::string, std::string>> m_entries;
};

} // namespace tolm::test
