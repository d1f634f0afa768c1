// The sign-in-again sheet's texts for QML, by the model's kind. (The
// problems of the account models read their words from ProblemTexts.)
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

namespace tolm {

class AccountTextsQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AccountTexts)
    QML_SINGLETON

    // Goes up after every change of language: bindings that read it call
    // the text functions again.
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

public:
    explicit AccountTextsQml(QObject *parent = nullptr);

    int revision() const { return m_revision; }

    // The sign-in-again sheet's texts by the model's kind (ReauthModel.Kind).
    Q_INVOKABLE QString reauthTitle(int kind, const QString &label) const;
    // `chosen`: the person opened the sheet, the server refused nothing.
    Q_INVOKABLE QString reauthDetail(int kind, bool chosen) const;
    Q_INVOKABLE QString reauthFieldTitle(int kind) const;
    Q_INVOKABLE QString appPasswordPage() const;

signals:
    void revisionChanged();

private:
    int m_revision = 0;
};

} // namespace tolm
