#pragma once
#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPair>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <deque>
#include <memory>

class CurlMulti;

// One HTTP(S) request made with libcurl, as a QNetworkReply: exactly one
// attempt, on a connection of its own that is closed afterwards. Nothing is
// ever sent again by it; a redirect the server asks for is a new request to
// the new address, made only as the redirect policy allows.
//
// Headers go out as the request has them (curl adds Host and the body's
// length, nothing else: no Expect, no Accept, no Content-Type, no
// Accept-Encoding, and the body is handed over as it arrived). The body of a
// request streams from its device while the request is sent. The reply's
// read buffer size bounds what waits unread: past it, curl stops reading the
// socket until the caller reads.
class CurlReply : public QNetworkReply {
    Q_OBJECT
public:
    CurlReply(QNetworkAccessManager::Operation operation, const QNetworkRequest &request, QIODevice *body,
              QNetworkAccessManager *manager);
    ~CurlReply() override;

    void abort() override;
    void close() override;
    qint64 bytesAvailable() const override;
    void setReadBufferSize(qint64 size) override;

    // From the driver, once curl has returned.
    void transferDone(int curlCode);
    void dispatch();

    // The curl callbacks (they only buffer and mark the reply).
    size_t onHeaderLine(const char *data, size_t size);
    size_t onBody(const char *data, size_t size);
    size_t onUpload(char *data, size_t size);
    void onRequestStarting();

protected:
    qint64 readData(char *data, qint64 maxSize) override;

private:
    struct Failure {
        QNetworkReply::NetworkError code = QNetworkReply::NoError;
        QString text;
    };

    void startHop();
    void failSoon(Failure failure);
    void endTransfer();
    void applyHead();
    void complete();
    void followRedirect();
    void fail(const Failure &failure);
    void finish();
    void cancel();
    void resumeSoon();
    void restartIdleTimer();
    void markDirty();
    void noteRequestSent();
    bool redirectFollowed() const;
    Failure transportFailure(int curlCode) const;

    std::shared_ptr<CurlMulti> m_multi;
    void *m_easy = nullptr;
    void *m_headerList = nullptr;
    QByteArray m_errorBuffer;

    // The request as it goes out on the current hop.
    QByteArray m_verb;
    QUrl m_hopUrl;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    QPointer<QIODevice> m_body;
    bool m_hasBody = false;
    qint64 m_bodyStart = 0;
    qint64 m_bodySize = -1; // -1: unknown, sent in chunks
    int m_redirects = 0;
    QNetworkRequest::RedirectPolicy m_policy = QNetworkRequest::NoLessSafeRedirectPolicy;

    // The response head of the current hop, as curl hands it over.
    int m_status = 0;
    QByteArray m_reason;
    QList<QPair<QByteArray, QByteArray>> m_responseHeaders;
    bool m_headEnded = false;
    bool m_stoppedForRedirect = false;
    int m_curlCode = 0;
    long m_osErrno = 0;
    Failure m_early;
    QString m_bodyError;
    bool m_bodyEnded = false;

    // The body as it arrived, not yet read.
    std::deque<QByteArray> m_chunks;
    qint64 m_chunkOffset = 0;
    qint64 m_buffered = 0;
    qint64 m_received = 0;
    qint64 m_sent = 0;
    qint64 m_total = -1;

    // Events waiting to be handed out.
    bool m_startedPending = false;
    bool m_requestSentPending = false;
    bool m_requestSent = false;
    bool m_uploadPending = false;
    bool m_headPending = false;
    bool m_dataPending = false;
    bool m_donePending = false;
    bool m_dispatching = false;
    bool m_marked = false;

    bool m_writePaused = false;
    bool m_uploadPaused = false;
    bool m_resumeQueued = false;
    QTimer m_idle; // the request's transfer time-out, when it has one
    int m_idleMs = 0;
};
