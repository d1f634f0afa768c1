// The request to start the program again.
#include "relaunch_request.h"

#include <QCoreApplication>
#include <QProcess>

namespace tolm {

RelaunchRequest &RelaunchRequest::instance()
{
    static RelaunchRequest *one = new RelaunchRequest;  // lives as long as the process
    return *one;
}

void RelaunchRequest::request()
{
    ++m_count;
    emit requested();
}

bool RelaunchRequest::startNewInstance(const QStringList &arguments)
{
    return QProcess::startDetached(QCoreApplication::applicationFilePath(), arguments);
}

} // namespace tolm
