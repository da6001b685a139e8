#pragma once
#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTcpSocket;
class QWebSocket;

// One request as the fake backend received it.
struct RecordedRequest {
    QString method;
    QString path;    // decoded
    QString rawPath; // as sent (still encoded)
    QString query; // raw (still encoded) query text
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
    QString queryValue(const QString &name) const; // decoded
    QJsonValue json() const;
};

// One scripted reply.
struct FakeResponse {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Stream this file as the body (with byte ranges) instead of `body`.
    QString filePath;
    // Real-time wait before the reply is sent.
    int delayMs = 0;
    // Never answer (the connection stays open without a response head).
    bool hang = false;
    // Send the head and this many body bytes, then stall (or close, with `closeAfterPartial`).
    std::optional<qint64> stallAfterBytes;
    bool closeAfterPartial = false;
    // Content-Length to announce instead of the true length.
    std::optional<qint64> declaredLength;

    static FakeResponse json(const QJsonValue &value, int status = 200);
    static FakeResponse text(const QByteArray &body, int status = 200, const QByteArray &contentType = "text/plain");
    static FakeResponse empty(int status = 200);
    static FakeResponse file(const QString &path, const QByteArray &contentType = "application/octet-stream");
};

// A scripted HTTP backend on 127.0.0.1 for tests and for the development
// backend: routes by method and path (a path ending in "*" matches a prefix),
// sequences of replies, stateful handlers, and a log of every request.
class FakeBackend : public QAbstractHttpServer {
    Q_OBJECT
public:
    using Handler = std::function<FakeResponse(const RecordedRequest &)>;

    explicit FakeBackend(QObject *parent = nullptr);
    ~FakeBackend() override;

    // Listens on 127.0.0.1 (port 0: any free port). Returns the port.
    quint16 start(quint16 port = 0, const QHostAddress &address = QHostAddress::LocalHost);
    quint16 port() const { return m_port; }
    QString baseUrl() const;

    void on(const QString &method, const QString &path, Handler handler);
    void on(const QString &method, const QString &path, const FakeResponse &response);
    // Each request takes the next reply; the last one repeats.
    void onSequence(const QString &method, const QString &path, QList<FakeResponse> responses);
    void clearRoutes();
    // Whether a route was registered for exactly this method and path.
    bool hasRoute(const QString &method, const QString &path) const;

    QList<RecordedRequest> requests() const { return m_log; }
    QList<RecordedRequest> requests(const QString &method, const QString &path) const;
    int count(const QString &method, const QString &path) const;
    void clearLog() { m_log.clear(); }

    // When set, requests that match no route are answered by this handler
    // instead of 404.
    void setFallback(Handler handler) { m_fallback = std::move(handler); }
    // Prints one line per request to standard error.
    void setVerbose(bool verbose) { m_verbose = verbose; }

    // --- web sockets ---
    // From now on, web-socket upgrade requests (on any path) are accepted;
    // each becomes the next socket, numbered from 0. Before this call they
    // are refused. Plain HTTP requests are served as before.
    void acceptWebSockets();
    int socketCount() const { return int(m_sockets.size()); }
    // The upgrade request of a socket: its path and query (no body).
    RecordedRequest socketRequest(int index) const;
    // The text frames a socket received, in order.
    QStringList socketMessages(int index) const;
    bool socketOpen(int index) const;
    // Sends one text frame; nothing when the socket is closed.
    void sendToSocket(int index, const QString &text);
    // Closes the socket from the server's side.
    void closeSocket(int index);
    // The same, with a close reason (close code: normal).
    void closeSocket(int index, const QString &reason);

Q_SIGNALS:
    void requestReceived(const RecordedRequest &request);
    void socketConnected(int index);
    void socketMessage(int index, const QString &text);
    void socketClosed(int index);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    struct Route {
        QString method;
        QString path;
        Handler handler;
    };
    void respond(QTcpSocket *socket, const RecordedRequest &request, const FakeResponse &response);
    void sendNow(QTcpSocket *socket, const RecordedRequest &request, const FakeResponse &response);

    struct SocketEntry {
        std::unique_ptr<QWebSocket> socket;
        RecordedRequest request;
        QStringList messages;
        bool open = true;
    };
    void takeWebSockets();
    QWebSocket *socketAt(int index) const;

    std::vector<std::unique_ptr<SocketEntry>> m_sockets;
    bool m_acceptingSockets = false;
    QList<Route> m_routes;
    QList<RecordedRequest> m_log;
    Handler m_fallback;
    quint16 m_port = 0;
    bool m_verbose = false;
};
