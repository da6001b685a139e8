#pragma once
#include "domain/cast/cast_device.h"
#include "domain/cast/cast_frame.h"
#include "platform/json.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QSslSocket;

// One connection to one playback device. A DLNA session holds no connection
// between requests (each control request is its own HTTP exchange); a
// Chromecast session holds a TLS connection to the device from connect until
// close. Failures are CastError, or the network's own error.
class CastSession : public QObject {
    Q_OBJECT
public:
    ~CastSession() override;

    // Chromecast devices get the Cast channel, any other kind DLNA control.
    static QCoro::Task<std::unique_ptr<CastSession>> connect(CastDevice device);

    const CastDevice &device() const { return m_device; }
    bool isChromecast() const { return m_device.isChromecast(); }
    bool closed() const { return m_closed; }
    const QString &sourceId() const { return m_sourceId; }
    int requestId() const { return m_requestId; }

    // Starts `url` on the device; a null title reads "Calimora Music".
    // User name and password are taken out of the URL first.
    virtual QCoro::Task<> playUrl(QString url, std::optional<QString> title = std::nullopt);
    virtual QCoro::Task<> pause();
    virtual QCoro::Task<> resume();
    virtual QCoro::Task<> stop();
    // Marks the session closed and drops its connection; tells the device
    // nothing (a renderer keeps playing). Safe to call more than once.
    virtual void close();

Q_SIGNALS:
    // Each JSON object a Chromecast device sends.
    void messageReceived(const JsonMap &message);

protected:
    // For stand-ins that drive no device (tests, previews).
    explicit CastSession(CastDevice device);

private:
    // DLNA
    static QCoro::Task<std::unique_ptr<CastSession>> connectDlna(CastDevice device);
    QCoro::Task<> dlnaControl(QString action, QList<QPair<QString, QString>> arguments);
    QCoro::Task<> dlnaSetUriAndPlay(QString url, std::optional<QString> title);

    // Chromecast
    static QCoro::Task<std::unique_ptr<CastSession>> connectChromecast(CastDevice device);
    QCoro::Task<> startCastV2();
    QCoro::Task<> chromecastLoad(QString url, std::optional<QString> title);
    QCoro::Task<> castReceiver(QString type, JsonMap extra = {});
    QCoro::Task<> castMedia(QString type);
    QCoro::Task<> castSendNamespace(QString nameSpace, JsonMap message, QString destinationId = QStringLiteral("receiver-0"));
    QCoro::Task<> castSendRaw(QByteArray bytes);
    void readCastSocket();
    void drainCastMessages();
    void handleCastPayload(const CastFrame::Message &message);
    // Answers heartbeats and learns where media messages go from the
    // receiver's status replies.
    void followCastMessage(const CastFrame::Message &message, const JsonMap &payload);
    // The launched media application's transport once the receiver has
    // named it, else the receiver itself.
    QString castMediaDestination() const;

    CastDevice m_device;
    QString m_sourceId = QStringLiteral("sender-0");
    int m_requestId = 1;
    bool m_closed = false;
    CastFrame::Reader m_rx;
    QPointer<QSslSocket> m_socket;
    std::optional<QString> m_castTransportId;
    std::optional<qint64> m_castMediaSessionId;
};
