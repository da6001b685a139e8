#pragma once
#include "domain/cast/cast_device.h"
#include "domain/cast/cast_discovery.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class CastSession;
class ClmButton;
class LocalMediaServer;
class PlainLabel;
class ProgressRing;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// The "Cast to device" sheet: sends one piece of media (a local file, served
// by a local media server of its own, or a network URL) to a renderer on the
// local network. It scans as soon as it opens, connects to the device the
// user picks, tells it to play, and then offers pause, play and stop. It owns
// its server and its session and closes both when it goes; a device that is
// playing keeps playing.
class CastSheet : public QWidget {
    Q_OBJECT
public:
    // What the sheet uses of the network (tests and the preview put their own in).
    struct Hooks {
        std::function<QCoro::Task<QList<CastDevice>>()> discover;
        std::function<QCoro::Task<std::unique_ptr<CastSession>>(CastDevice)> connect;
        // Where the default discovery sends its searches.
        SsdpTarget ssdpTarget;

        // Discovery on `ssdpTarget` and CastSession::connect.
        static Hooks defaults();
    };
    static Hooks &hooks();

    CastSheet(std::optional<QString> path, std::optional<QString> title, QWidget *parent = nullptr);
    ~CastSheet() override;

    // Opens a sheet over `context` as a modal bottom sheet; completes when it closes.
    static QCoro::Task<> show(QWidget *context, std::optional<QString> path, std::optional<QString> title);
    // The same at `heightFactor` of the window's height.
    static QCoro::Task<> show(QWidget *context, std::optional<QString> path, std::optional<QString> title, double heightFactor);

    // The first `kShortUrlCut` characters and "…" when `url` is longer than `kShortUrlMax`.
    static constexpr int kShortUrlMax = 40;
    static constexpr int kShortUrlCut = 37;
    static QString shortUrl(const QString &url);

    // What the sheet holds (for tests).
    const QList<CastDevice> &devices() const { return m_devices; }
    bool scanning() const { return m_scanning; }
    CastSession *session() const { return m_session.get(); }
    const std::optional<QString> &castUrl() const { return m_castUrl; }
    LocalMediaServer *server() const { return m_server.get(); }
    const std::optional<QString> &error() const { return m_error; }

    // The user's actions: scanning again, casting to a device, and the
    // transport ("pause", "resume", "stop").
    void scan();
    void castTo(const CastDevice &device);
    void control(const QString &command);

private:
    void prepareUrl();
    static QCoro::Task<> runScan(QPointer<CastSheet> self, int generation);
    static QCoro::Task<> runCast(QPointer<CastSheet> self, CastDevice device);
    static QCoro::Task<> runControl(std::shared_ptr<CastSession> session, QString command);
    void closeSession();
    void build();
    void redraw();
    void rebuildDeviceRows();

    std::optional<QString> m_path;
    std::optional<QString> m_title;
    QList<CastDevice> m_devices;
    bool m_scanning = false;
    std::shared_ptr<CastSession> m_session;
    std::optional<QString> m_castUrl;
    std::unique_ptr<LocalMediaServer> m_server;
    std::optional<QString> m_error;
    int m_scanGeneration = 0;

    PlainLabel *m_subtitle = nullptr;
    PlainLabel *m_noMedia = nullptr;
    ClmButton *m_scanButton = nullptr;
    ProgressRing *m_spinner = nullptr;
    QScrollArea *m_deviceArea = nullptr;
    QWidget *m_deviceList = nullptr;
    QVBoxLayout *m_deviceRows = nullptr;
    QWidget *m_empty = nullptr;
    QWidget *m_transport = nullptr;
    PlainLabel *m_errorLabel = nullptr;
    QList<CastDevice> m_shownDevices;
};
