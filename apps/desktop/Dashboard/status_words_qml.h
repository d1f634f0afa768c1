// StatusWords: the status words for views that hold the account read
// models as QML values (account_variants.h): job phases, problem titles,
// advice and buttons, the next backup, account pills and upload lists.
// `language` changes when the interface language does, so a binding
// written as `StatusWords.language, StatusWords.issueTitle(issue)` follows it.
#pragma once

#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqml.h>

namespace tolm {

class StatusWordsQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(StatusWords)
    QML_SINGLETON
    Q_PROPERTY(int language READ language NOTIFY languageChanged)

public:
    explicit StatusWordsQml(QObject *parent = nullptr);

    int language() const { return m_language; }

    Q_INVOKABLE QString phase(const QString &key) const;
    // `issue`: toVariant(AccountIssue) ({type, gmail, count, days, reason}).
    Q_INVOKABLE QString issueTitle(const QVariantMap &issue) const;
    Q_INVOKABLE QString issueAdvice(const QVariantMap &issue) const;
    // {label, url}, or empty without a button.
    Q_INVOKABLE QVariantMap issueButton(const QVariantMap &issue, const QString &address,
                                        const QString &dataDirectory) const;
    // `next`: the status's {kind, date}.
    Q_INVOKABLE QString nextBackup(const QVariantMap &next) const;
    // `pill`: toVariant(AccountPill) ({kind, blocking}) → {title, symbol, color}.
    Q_INVOKABLE QVariantMap accountPill(const QVariantMap &pill) const;
    // `uploads`: the record's currentUploads → UploadTexts::list's map.
    Q_INVOKABLE QVariantMap uploadList(const QVariantList &uploads, bool compact) const;

signals:
    void languageChanged();

private:
    int m_language = 0;
};

} // namespace tolm
