#pragma once
#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

class QHttpMultiPart;
class QNetworkAccessManager;

// The post of a story to the backend's feed: the visualizer frame of a track
// as one multipart form, sent with the account's bearer token. The address is
// always the backend base followed by "/api/stories", and redirects are
// followed only within that origin, so the token never leaves the backend.
// No time-out and no retry of its own.
class StoryPost {
public:
    struct Reply {
        int status = 0;
        QByteArray body;
    };

    // The form: "track_id", "caption" ("Listening to <title>"), "visibility"
    // ("friends"), then the PNG as the file "viz_<id>.png" in the field "media".
    static QHttpMultiPart *form(qint64 trackId, const QString &title, const QByteArray &png);

    // Sends the form; a reply with any status completes, a transport failure
    // (a refused redirect among them) throws NetworkError with the network
    // stack's description.
    static QCoro::Task<Reply> send(QNetworkAccessManager *network, QString base, QString token, qint64 trackId,
                                   QString title, QByteArray png);

    // A reply body as a one-line message: its first line, at most 200 characters.
    static QString failureMessage(const QByteArray &body);
};
