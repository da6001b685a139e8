#pragma once
#include "mpris_state.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

class MprisPlayerAdaptor;

// The program as an MPRIS 2 media player on a D-Bus connection
// (org.mpris.MediaPlayer2.calimora at /org/mpris/MediaPlayer2). It shows the
// state it is given and reports what the desktop asks for; it decides nothing.
class MprisService : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kServiceName = "org.mpris.MediaPlayer2.calimora";
    static constexpr const char *kObjectPath = "/org/mpris/MediaPlayer2";

    explicit MprisService(QDBusConnection bus, QObject *parent = nullptr);
    ~MprisService() override;

    // Registers the object and the service name (a per-process name when the
    // plain one is taken). False when the connection refuses.
    bool start();
    const QString &serviceName() const { return m_serviceName; }

    const MprisState &state() const { return m_state; }
    // Takes the new state and announces the properties that changed, in one
    // PropertiesChanged signal; nothing when none did.
    void publish(const MprisState &state);
    // Announces a jump of the position (the Seeked signal).
    void announceSeek(qint64 positionUs);

    // Called by the adaptors for the desktop's requests.
    void requestCommand(const QString &method, const QVariantMap &arguments = {});
    void requestSeek(qint64 offsetUs);
    void requestPosition(const QString &trackId, qint64 positionUs);
    void requestVolume(double volume);
    void requestRaise();

Q_SIGNALS:
    // A transport command for the app ("play", "pause", "playPause", "stop", "next", "previous").
    void commandRequested(const QString &method, const QVariantMap &arguments);
    void seekRequested(qint64 offsetUs);
    // SetPosition for the current track.
    void positionRequested(qint64 positionUs);
    void volumeRequested(double volume);
    void raiseRequested();

private:
    QDBusConnection m_bus;
    MprisPlayerAdaptor *m_player;
    MprisState m_state;
    QString m_serviceName;
    bool m_registered = false;
};
