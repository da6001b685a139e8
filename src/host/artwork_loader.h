#pragma once
#include "artwork_cache.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// Loads one cover at a time. Every load cancels the one before it and gets a
// new generation; a result is only ever delivered for the newest load.
class ArtworkLoader : public QObject {
    Q_OBJECT
public:
    struct Cover {
        QImage image;
        QString file; // a local file showing it, for the desktop's panels; may be empty
    };

    explicit ArtworkLoader(QObject *parent = nullptr);
    ~ArtworkLoader() override;

    // Where downloaded covers are written (empty: the user's cache folder).
    void setCacheFolder(const QString &folder);

    // Starts loading `url`, cancelling any load in flight. When the result is
    // known at once (no URL, an invalid one, a readable image file) it is
    // returned; otherwise nothing is returned and `loaded` follows when the
    // download gives an image.
    std::optional<Cover> load(const std::optional<QString> &url);
    // Cancels the load in flight, if any.
    void cancel();

    quint64 generation() const { return m_generation; }
    // How many downloads were started (for diagnostics and tests).
    int downloadsStarted() const { return m_downloads; }

Q_SIGNALS:
    // A downloaded cover for `url`, from load number `generation`.
    void loaded(const QString &url, quint64 generation, const ArtworkLoader::Cover &cover);

private:
    void finished(QNetworkReply *reply, QString url, quint64 generation);

    QNetworkAccessManager *m_network;
    QPointer<QNetworkReply> m_reply;
    ArtworkCache m_cache;
    quint64 m_generation = 0;
    int m_downloads = 0;
};
