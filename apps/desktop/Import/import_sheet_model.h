// ImportSheetModel: what the import sheet shows of one ImportModel, as QML
// values: the phase, the account's label, the files found (the first 8 with
// their second lines), the destination library as checkboxes of a new
// account, the format, the running byte counts, the report with the reasons
// why messages were not imported, and the problem callout. It also tells
// the sheet when the account becomes known (accountId).
//
// Threads: GUI thread.
#pragma once

#include "bridge/import_records.h"
#include "bridge/tolm_error.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqml.h>

#include <optional>

namespace tolm {

class AppModel;
class ImportModel;

// The texts of the import sheet that depend on data.
class ImportTexts {
    Q_DECLARE_TR_FUNCTIONS(ImportTexts)

public:
    // The second line under a file found: what kind of mailbox it is and
    // the folder it becomes, when that differs from its name; "" for none.
    static QString fileDetail(const ImportDiscovery::File &file);
    static QString fileSymbol(const ImportDiscovery::File &file);
    // Why messages were not imported, by the engine's reason word.
    static QString reasonTitle(const QString &reason);
    static QString reasonDetail(const QString &reason);
    // The problem callout: the engine's problem, with texts of its own when
    // another job holds the engine.
    static std::pair<QString, QString> problem(const TolmError &error);
};

class ImportSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tolm::AppModel *appModel READ appModel WRITE setAppModel NOTIFY appModelChanged)
    Q_PROPERTY(QObject *importModel READ importObject WRITE setImportObject NOTIFY importModelChanged)
    // "choosing", "running", "finished", "interrupted".
    Q_PROPERTY(QString phase READ phase NOTIFY phaseChanged)
    // The account imported into; -1 until it is known.
    Q_PROPERTY(qint64 accountId READ accountId NOTIFY accountIdChanged)
    Q_PROPERTY(QString label READ label NOTIFY updated)
    Q_PROPERTY(bool hasDiscovery READ hasDiscovery NOTIFY updated)
    // The first 8 files, each {path, name, detail, symbol, size}.
    Q_PROPERTY(QVariantList fileRows READ fileRows NOTIFY updated)
    Q_PROPERTY(int moreFiles READ moreFiles NOTIFY updated)
    Q_PROPERTY(int fileCount READ fileCount NOTIFY updated)
    Q_PROPERTY(QString filesSize READ filesSize NOTIFY updated)
    Q_PROPERTY(bool takeout READ takeout NOTIFY updated)
    // The library, each {id, label, symbol, inUse, chosen}.
    Q_PROPERTY(QVariantList destinationRows READ destinationRows NOTIFY updated)
    Q_PROPERTY(bool destinationsChosen READ destinationsChosen NOTIFY updated)
    // 0 automatic, 1 Google Takeout, 2 one folder per file.
    Q_PROPERTY(int format READ format WRITE setFormat NOTIFY updated)
    Q_PROPERTY(qint64 done READ done NOTIFY updated)
    Q_PROPERTY(qint64 total READ total NOTIFY updated)
    Q_PROPERTY(qint64 totalBytes READ totalBytes NOTIFY updated)
    // The finished or partial result: empty without one.
    Q_PROPERTY(QVariantMap result READ result NOTIFY updated)
    // Each {key, title, detail, count}.
    Q_PROPERTY(QVariantList reasonRows READ reasonRows NOTIFY updated)
    Q_PROPERTY(QString problemTitle READ problemTitle NOTIFY updated)
    Q_PROPERTY(QString problemDetail READ problemDetail NOTIFY updated)

public:
    explicit ImportSheetModel(QObject *parent = nullptr);

    AppModel *appModel() const;
    void setAppModel(AppModel *model);
    QObject *importObject() const;
    void setImportObject(QObject *model);
    void setImport(ImportModel *model);

    QString phase() const;
    qint64 accountId() const;
    QString label() const;
    bool hasDiscovery() const;
    QVariantList fileRows() const;
    int moreFiles() const;
    int fileCount() const;
    QString filesSize() const;
    bool takeout() const;
    QVariantList destinationRows() const;
    bool destinationsChosen() const;
    int format() const;
    void setFormat(int format);
    qint64 done() const;
    qint64 total() const;
    qint64 totalBytes() const;
    QVariantMap result() const;
    QVariantList reasonRows() const;
    QString problemTitle() const;
    QString problemDetail() const;

    // A destination's checkbox; on also ends "only on this computer".
    Q_INVOKABLE void setDestination(qint64 id, bool on);
    // "Keep it only on this computer"; on also unticks every destination.
    Q_INVOKABLE void keepOnlyHere(bool on);

    // How many file rows the sheet shows at most.
    static constexpr int shownFiles = 8;

signals:
    void appModelChanged();
    void importModelChanged();
    void accountIdChanged();
    void phaseChanged();
    void updated();


private:
    const ImportJobResult *currentResult() const;

    AppModel *m_appModel = nullptr;  // cleared when it is destroyed
    QPointer<ImportModel> m_import;
    qint64 m_accountId = -1;
};

// ImportPreparer: the import model of files chosen in a dialog (through the
// app model's discovery), for the window that opens the import sheet.
class ImportPreparer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tolm::AppModel *appModel READ appModel WRITE setAppModel NOTIFY appModelChanged)

public:
    explicit ImportPreparer(QObject *parent = nullptr);
    AppModel *appModel() const;
    void setAppModel(AppModel *model);

    // Looks at the files and folders (into a new account for -1); emits
    // prepared with the model, or with null when nothing importable was
    // chosen (the app model shows why).
    Q_INVOKABLE void prepare(const QStringList &paths, qint64 intoAccountId);

signals:
    void appModelChanged();
    void prepared(QObject *model);

private:
    QPointer<AppModel> m_appModel;
};

} // namespace tolm
