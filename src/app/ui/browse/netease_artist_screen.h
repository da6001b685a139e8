#pragma once
#include "domain/models/track.h"
#include "ui/browse/catalog_page.h"

#include <QList>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <optional>

class BusyButton;
class PlainLabel;

// The popular songs of one artist of the NetEase catalogue, which the backend
// reaches for the app, played on the cloud player. Its texts are fixed
// (mostly Chinese) in every UI language.
class NetEaseArtistScreen : public CatalogPage {
    Q_OBJECT
public:
    static const QString kNotFoundText;
    static const QString kRetryText;
    static const QString kNoPlayableText;
    static const QString kBrandText;
    static const QString kPlayAllText;

    explicit NetEaseArtistScreen(QString name, QWidget *parent = nullptr);
    ~NetEaseArtistScreen() override;

    const QString &artistName() const { return m_name; }
    bool isLoading() const { return m_loading; }
    const std::optional<QString> &errorText() const { return m_errorText; }
    bool isNotFound() const { return m_notFound; }
    // The artist's playable hot songs, in the order of the reply.
    const QList<Track> &tracks() const { return m_tracks; }

    // Looks the artist up and loads its songs (again).
    void reload();
    // Plays `tracks` from `start` under the artist's name and opens the
    // player; an empty list or a start out of range does nothing.
    QCoro::Task<> play(QList<Track> tracks, int start = 0);

    PlainLabel *countLabel() const { return m_count; }
    BusyButton *playAllButton() const { return m_playAll; }
    PlainLabel *noResultLabel() const { return m_noResult; }

private:
    static QCoro::Task<> load(QPointer<NetEaseArtistScreen> self, quint64 generation);
    void showState();
    void restyle();

    QString m_name;
    bool m_loading = true;
    std::optional<QString> m_errorText;
    bool m_notFound = false;
    QList<Track> m_tracks;
    // Drops the reply of a load that a newer one replaced.
    quint64 m_generation = 0;

    PlainLabel *m_count;
    PlainLabel *m_brand;
    QWidget *m_playAllRow;
    BusyButton *m_playAll;
    PlainLabel *m_noResult;
};
