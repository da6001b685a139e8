#pragma once
#include "platform/observable.h"
#include "state/cover_palette_extractor.h"

#include <QColor>
#include <QImage>
#include <QMetaObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class ApiClient;
class PlayerState;

// The colours extracted from the cover of the track the cloud player plays.
// It follows the player from its construction on: each new current track
// starts one extraction (download, decode and colour counting, the last two
// on a worker thread). Extractions are not cancelled; a result that belongs to
// an older track than the latest one is dropped.
class CoverPaletteState : public Observable {
    Q_OBJECT
public:
    // Loads the cover at an absolute URL as an image (the app root puts the
    // on-disk image cache here); without one, covers are downloaded through
    // the API client's network access.
    using ImageLoader = std::function<QCoro::Task<QImage>(QString url)>;

    CoverPaletteState(ApiClient *api, PlayerState *player, QObject *parent = nullptr);
    ~CoverPaletteState() override;

    static void setImageLoader(ImageLoader loader);

    ApiClient *api() const { return m_api; }
    PlayerState *player() const { return m_player; }

    // The cover's dominant colour (else its dark-muted one) and its vibrant
    // colour (else its light-vibrant one, else the base colour); none while
    // unknown.
    const std::optional<QColor> &baseColor() const { return m_baseColor; }
    const std::optional<QColor> &accentColor() const { return m_accentColor; }
    // Id of the track whose cover was last taken.
    const std::optional<qint64> &lastTrackId() const { return m_lastTrackId; }
    // The base colour (else 0xFF14101F) at alpha 0.92.
    QColor wash() const;

    // Stops following the player.
    void dispose();

    // Extractions started so far (each new cover counts one).
    quint64 generation() const { return m_generation; }

    void _onPlayer();
    QCoro::Task<> _extract(QString url);

protected:
    ApiClient *m_api;
    PlayerState *m_player;
    std::optional<QColor> m_baseColor;
    std::optional<QColor> m_accentColor;
    std::optional<qint64> m_lastTrackId;

private:
    QCoro::Task<CoverPaletteExtractor::Swatches> swatchesOf(QString url);

    QMetaObject::Connection m_subscription;
    quint64 m_generation = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
