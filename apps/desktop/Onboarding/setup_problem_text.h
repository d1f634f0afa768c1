// The words the user reads for every setup problem: one title and one piece
// of advice per case, the error banner's "<title>. <advice>", and the QML
// singleton ProblemTexts through which the views read them.
//
// Pure functions of the case and the current translation; any thread.
#pragma once

#include "accounts/setup_problem.h"

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

namespace tolm {

namespace problemtext {

QString title(SetupProblem problem);
QString advice(SetupProblem problem);
// The advice for a server that cannot be reached or took too long, when
// `server` is the one that does not answer while this computer reaches the
// internet: that server is named, and the internet connection is not
// blamed. For every other problem, or an empty `server`, advice(problem).
QString advice(SetupProblem problem, const QString &server);
// The error banner's text: the title, ". ", then the advice.
QString banner(SetupProblem problem);
// The text under the title of the error alert and of the page of a failed
// start: the advice; for a full disk, where the data lies; for the problems
// that show it, the engine's own message.
QString alertText(SetupProblem problem, const std::string &detail, const QString &dataDirectory);
// The same with this program's data directory.
QString alertTextHere(SetupProblem problem, const std::string &detail);
// The text of the page of a failed start: the alert's, except on a full
// disk, where the start goes on by itself and the text says the room it
// needs.
QString startText(SetupProblem problem, const std::string &detail, const QString &dataDirectory);
QString startTextHere(SetupProblem problem, const std::string &detail);

} // namespace problemtext

class ProblemTexts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Goes up when the language changes: bindings that read it read the
    // texts again.
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

public:
    explicit ProblemTexts(QObject *parent = nullptr);

    int revision() const { return m_revision; }

    // `problem` is a SetupProblem::Case; anything else reads as unknown.
    Q_INVOKABLE static QString title(int problem);
    // `server`: problemtext::advice(problem, server).
    Q_INVOKABLE static QString advice(int problem, const QString &server = QString());
    Q_INVOKABLE static bool showsDetail(int problem);
    // problemtext::alertTextHere: the advice, where the data lies for a full
    // disk, the engine's message for the problems that show it.
    Q_INVOKABLE static QString alertText(int problem, const QString &detail);
    // problemtext::startTextHere.
    Q_INVOKABLE static QString startText(int problem, const QString &detail);

signals:
    void revisionChanged();

private:
    int m_revision = 0;
};

} // namespace tolm
