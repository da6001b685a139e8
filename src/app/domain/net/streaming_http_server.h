#pragma once
#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// What a client asked for, as the streaming server hands it to its responder.
struct HttpStreamRequest {
    QByteArray rawPath; // percent-encoded, as sent
    std::optional<QByteArray> range;
    bool headOnly = false;
    bool closeAfter = false;
};

// The answer to one request: a status, header lines (each ending in "\r\n";
// the server adds content-length) and either a small body held in memory or
// a byte range of a file read from disk chunk by chunk as the socket drains.
struct HttpStreamReply {
    int status = 500;
    QByteArray headers;
    QByteArray body;
    QString filePath; // when set, the body is `length` bytes of it from `start`
    qint64 start = 0;
    qint64 length = 0;
};

// An HTTP server whose connections stay alive, answer their requests one
// after the other and stream file bodies in large chunks, never holding a
// file whole. The number of connections and what each buffers are bounded.
// The responder runs on the UI thread when a request's turn comes; one that
// throws gives a 500.
class StreamingHttpServer : public QAbstractHttpServer {
public:
    using Responder = std::function<HttpStreamReply(const HttpStreamRequest &)>;

    explicit StreamingHttpServer(Responder responder);
    ~StreamingHttpServer() override;

    // Listens on `address`:`port` (0: a port the system picks); on failure
    // false, with the socket's error text in `error`.
    bool listen(const QHostAddress &address, quint16 port, QString *error = nullptr);
    quint16 port() const;
    // Stops listening and drops every open connection at once.
    void close();

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    // Shared with the connections, which may outlive the server by an event.
    std::shared_ptr<const Responder> m_responder;
    quint16 m_port = 0;
};
