#pragma once
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class ApiClient;
class ClmButton;
class MediaToolCard;
class PlainLabel;
class QLabel;
class QScrollArea;

// Converts, captures, enhances and downloads media: five tool cards that ask
// for a file and a few options, run the work on the local ffmpeg when there
// is one and on the backend otherwise, save the result in the documents
// folder and open it. While a tool runs, the page shows only "Working…", so
// a second tool cannot start. A tool that is running when the page is left
// still writes and opens its result; it only stops touching the page.
class MediaToolsScreen : public QWidget {
    Q_OBJECT
public:
    explicit MediaToolsScreen(QWidget *parent = nullptr);
    ~MediaToolsScreen() override;

    // Extensions the file picker offers.
    static QStringList videoExtensions();
    static QStringList audioExtensions();
    // "Engine: … · Server download: …" for what was found.
    static QString engineLine(const std::optional<QString> &localEngine, bool serverAvailable, bool serverDownload);

    // For tests.
    bool isBusy() const { return m_busy; }
    bool hasProbed() const { return m_probed; }
    QString statusText() const;
    QString engineText() const;
    QString introText() const;
    QList<MediaToolCard *> cards() const { return m_cards; }
    QWidget *busyView() const { return m_busyView; }
    QWidget *toolsView() const { return m_toolsView; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // What one conversion tool needs once its inputs are gathered.
    struct Conversion {
        QString progress;
        QString backendTool;
        QList<QPair<QString, QString>> fields;
        QString serverPrefix;
        QString serverExt;
        QString localSnack;
        QString serverSnack;
        QString failurePrefix;
        bool marksDone = false;
        // Runs the local ffmpeg into the folder; nothing when there is none.
        std::function<QCoro::Task<std::optional<QString>>(QString folder)> local;
    };

    static QCoro::Task<> probe(QPointer<MediaToolsScreen> self);
    static QCoro::Task<> audioConvert(QPointer<MediaToolsScreen> self);
    static QCoro::Task<> videoConvert(QPointer<MediaToolsScreen> self);
    static QCoro::Task<> videoCapture(QPointer<MediaToolsScreen> self);
    static QCoro::Task<> videoEffects(QPointer<MediaToolsScreen> self);
    static QCoro::Task<> download(QPointer<MediaToolsScreen> self);
    static QCoro::Task<> runConversion(QPointer<MediaToolsScreen> self, QString input, Conversion job);

    static QCoro::Task<std::optional<QString>> pickFile(QPointer<MediaToolsScreen> self, QStringList extensions);
    static QString outputDir();
    static void setBusy(const QPointer<MediaToolsScreen> &self, bool busy, const QString &label = QString());
    static void setStatus(const QPointer<MediaToolsScreen> &self, const QString &status);
    static void snack(const QPointer<MediaToolsScreen> &self, const QString &text);
    // Opens a result; a web download is only shown in its folder.
    static void reveal(const QPointer<MediaToolsScreen> &self, const QString &path, bool inFolder);
    static bool stillShown(const QPointer<MediaToolsScreen> &self);

    void start(QCoro::Task<> task);
    QString base() const;
    std::optional<QString> token() const;
    void sync();
    void restyle();

    QPointer<ApiClient> m_api;
    bool m_busy = false;
    bool m_probed = false;
    QString m_status;
    std::optional<QString> m_localEngine;
    bool m_serverAvailable = false;
    bool m_serverDownload = false;

    ClmButton *m_back = nullptr;
    QLabel *m_title = nullptr;
    QWidget *m_busyView = nullptr;
    PlainLabel *m_working = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_toolsView = nullptr;
    PlainLabel *m_intro = nullptr;
    PlainLabel *m_engine = nullptr;
    PlainLabel *m_statusLabel = nullptr;
    QList<MediaToolCard *> m_cards;
};
