#pragma once
#include <QObject>
#include <QString>

#include <memory>

class StreamingHttpServer;

// Serves one local file over HTTP to renderers on the local network, under a
// path only holders of the URL know ("/<token>/<name>"), with byte ranges so
// that they can seek. Streams from disk; never reads the file whole.
class LocalMediaServer : public QObject {
    Q_OBJECT
public:
    ~LocalMediaServer() override;

    // Listens on every IPv4 address of this computer on a port the system
    // picks; none when anything fails.
    static std::unique_ptr<LocalMediaServer> start(const QString &filePath);

    // "http://<LAN address>:<port>/<token>/<encoded file name>"; fixed on first read.
    QString url();
    quint16 port() const;
    const QString &token() const { return m_token; }
    const QString &filePath() const { return m_filePath; }

    // Stops listening and drops open connections; the port no longer answers.
    void close();

private:
    LocalMediaServer(QString filePath, QString token);

    QString m_filePath;
    QString m_token;
    QString m_mime;
    QString m_url;
    quint16 m_port = 0;
    std::unique_ptr<StreamingHttpServer> m_http;
};
