// AboutModel: what the About window shows besides fixed texts: the
// program's version and build from the app info, the engine's version from
// its status (asked each time the window appears; the engine answers before
// it is started), and the addresses the link rows open.
//
// Threads: the GUI thread; the status call runs on the bridge's pool.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

#include <optional>

namespace tolm {

class AboutModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString build READ build CONSTANT)
    Q_PROPERTY(QString engineVersion READ engineVersion NOTIFY engineVersionChanged)
    Q_PROPERTY(bool engineVersionKnown READ engineVersionKnown NOTIFY engineVersionChanged)
    Q_PROPERTY(QString websiteHost READ websiteHost CONSTANT)
    Q_PROPERTY(QString privacyText READ privacyText CONSTANT)
    Q_PROPERTY(QString supportAddress READ supportAddress CONSTANT)
    Q_PROPERTY(bool openExternally MEMBER m_openExternally NOTIFY openExternallyChanged)

public:
    // The version to show: "?" for nothing; else the first run of
    // characters without a hyphen; the text itself when it has none.
    static QString displayVersion(const std::optional<QString> &version);

    explicit AboutModel(QObject *parent = nullptr);

    // "CFBundleShortVersionString" of the app info through displayVersion.
    static QString version();
    // "CFBundleVersion" of the app info, or "?".
    static QString build();
    QString engineVersion() const { return m_engineVersion.value_or(QString()); }
    bool engineVersionKnown() const { return m_engineVersion.has_value(); }
    void setEngineVersion(std::optional<QString> version);

    static QString websiteHost();
    static QString privacyText();
    static QString supportAddress();

    // Asks the engine's status again; a failure forgets the version.
    Q_INVOKABLE void refresh();
    // "website", "privacy" or "support": the address that row opens.
    Q_INVOKABLE static QString linkAddress(const QString &link);
    // Hands the row's address to the desktop (browser or mail program).
    Q_INVOKABLE void open(const QString &link);

signals:
    void engineVersionChanged();
    void openExternallyChanged();
    void opened(const QString &address);

private:
    std::optional<QString> m_engineVersion;
    bool m_openExternally = true;
};

} // namespace tolm
