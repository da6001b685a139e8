/*
 * Declares the player interface as a Qt D-Bus adaptor: Qt exposes its properties, slots and signal
 * when the parent service object is registered with its adaptors. Getters without a fixed answer
 * and the transport slots go through the service pointer.
 */
#pragma once
#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QVariantMap>

class MprisService;

// org.mpris.MediaPlayer2.Player: the transport, what plays, position and
// volume. Every command is handed to the service; the remote commands stay
// enabled for the whole run.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(bool CanGoNext READ canControl)
    Q_PROPERTY(bool CanGoPrevious READ canControl)
    Q_PROPERTY(bool CanPlay READ canControl)
    Q_PROPERTY(bool CanPause READ canControl)
    Q_PROPERTY(bool CanSeek READ canControl)
    Q_PROPERTY(bool CanControl READ canControl)
public:
    explicit MprisPlayerAdaptor(MprisService *service);

    QString playbackStatus() const;
    // Also read for MinimumRate and MaximumRate, which tells clients that no other speed is
    // offered.
    double rate() const { return 1.0; }
    // A write is accepted and dropped, so the rate stays 1.0.
    void setRate(double) {}
    QVariantMap metadata() const;
    double volume() const;
    void setVolume(double volume);
    qlonglong position() const;
    bool canControl() const { return true; }

public Q_SLOTS:
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    void Seek(qlonglong Offset);
    void SetPosition(const QDBusObjectPath &TrackId, qlonglong Position);
    void OpenUri(const QString &Uri);

Q_SIGNALS:
    // Carries the new absolute position in microseconds, not the distance jumped; the service
    // emits it from announceSeek().
    void Seeked(qlonglong Position);

private:
    // Also the QObject parent, which deletes this adaptor, so the pointer stays valid for the
    // adaptor's lifetime.
    MprisService *m_service;
};
