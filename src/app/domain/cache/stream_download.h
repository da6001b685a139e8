#pragma once
#include "platform/completer.h"
#include "platform/scheduler.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// Streams one GET to a file as the body arrives, up to `maxBytes`: a body
// that would pass the limit (a live stream never ends) is cut off and the
// download fails. It owns its own HTTP client, which goes with it. The result
// is delivered from the event loop, never from inside a signal of the reply,
// so the waiting coroutine may delete the download.
class StreamDownload : public QObject {
public:
    struct Outcome {
        bool ok = false;
        qint64 bytes = 0;
        QByteArray head; // the first bytes of the body
        QString error;   // why it failed, in words
        int status = 0;  // of the final response head; 0 when none arrived
        QList<QPair<QByteArray, QByteArray>> headers; // of that head
        QString path;    // the file written (it may hold part of the body)
        bool timedOut = false; // no response head in time
        bool notAudio = false; // the first bytes are not audio
    };

    struct Options {
        qint64 maxBytes = 0;
        // How long the response head may take; 0: the cache's own limit.
        qint64 headTimeoutMs = 0;
        // Off: a redirect is the final answer (its status is reported).
        bool followRedirects = true;
        // Chooses the file once the head is there (an HTTP status below
        // 400); an empty name stops the download unwritten.
        std::function<QString(int status, const QList<QPair<QByteArray, QByteArray>> &headers)> fileAtHead;
    };

    StreamDownload(const QUrl &url, const QString &path, qint64 maxBytes);
    StreamDownload(const QUrl &url, Options options);
    ~StreamDownload() override;

    Completer<Outcome> result;

    // "2 GiB", "32 MiB", "64 KiB", "100 bytes".
    static QString sizeText(qint64 bytes);

private:
    void onHead();
    void armIdle(qint64 ms);
    void onData();
    void onFinished();
    void fail(const QString &reason);
    void failTooLong();
    void deliver(const Outcome &out);
    void deliverNow(Outcome out);

    static constexpr qint64 kReadBufferBytes = 4 * 1024 * 1024;
    static constexpr qint64 kChunkBytes = 1024 * 1024;

    QNetworkAccessManager *m_network = nullptr;
    QNetworkReply *m_reply = nullptr;
    QFile m_file;
    QByteArray m_buffer; // one chunk, reused
    QByteArray m_head;
    qint64 m_maxBytes = 0;
    qint64 m_bytes = 0;
    qint64 m_lastProgressMs = 0;
    int m_status = 0;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    std::function<QString(int, const QList<QPair<QByteArray, QByteArray>> &)> m_fileAtHead;
    bool m_followRedirects = true;
    bool m_timedOut = false;
    bool m_notAudio = false;
    bool m_headSeen = false;
    bool m_done = false;
    Timer m_headTimer;
    Timer m_idleTimer;
};
