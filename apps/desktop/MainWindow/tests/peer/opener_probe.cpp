// Stands in for the background agent when it opens the place of a clicked
// notification: it blocks the agent's stop signals and ignores SIGPIPE as
// the agent does, holds a file open without close-on-exec, and, once a line
// arrives on its standard input, opens the link given as its argument the
// agent's way (NotificationOpener::openInApplication). Then it waits to be
// stopped, printing "opened" when the opener has run.
#include "notifications/notification_opener.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
    sigset_t stop;
    sigemptyset(&stop);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&stop, signal);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    if (argc < 3)
        return 2;
    // A descriptor the opened program must not inherit.
    if (::open(argv[2], O_RDWR | O_CREAT, 0600) < 0)
        return 3;

    QCoreApplication application(argc, argv);
    const QString link = QString::fromLocal8Bit(argv[1]);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&] {
        input.setEnabled(false);
        std::string line;
        std::getline(std::cin, line);
        tolm::NotificationOpener::openInApplication(link, QString());
        QTimer::singleShot(0, &application, [] {
            std::printf("opened\n");
            std::fflush(stdout);
        });
    });
    return QCoreApplication::exec();
}
