/*
 * Holds what the bar's items show as optional values that stay empty until makeItem() fills them
 * from the bridge. The refresh methods copy the bridge's present state into items that exist and
 * leave the others empty. Touches run the other way: buttons invoke a command at once, while a
 * slider movement updates the item and the bridge first and sends its command from a timer. During
 * a position drag the bridge's scrubbing flag keeps refreshes off that slider. The rest finds or
 * draws the icons.
 */
#include "touch_bar_model.h"

#include "media_controls_bridge.h"

#include <QApplication>
#include <QColor>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QPolygonF>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

const QString TouchBarModel::clmArtwork = QStringLiteral("calimora.artwork");
const QString TouchBarModel::clmTitle = QStringLiteral("calimora.title");
const QString TouchBarModel::clmPrevious = QStringLiteral("calimora.previous");
const QString TouchBarModel::clmPlayPause = QStringLiteral("calimora.playPause");
const QString TouchBarModel::clmNext = QStringLiteral("calimora.next");
const QString TouchBarModel::clmScrubber = QStringLiteral("calimora.scrubber");
const QString TouchBarModel::clmVolume = QStringLiteral("calimora.volume");
const QString TouchBarModel::flexibleSpace = QStringLiteral("flexibleSpace");
const QString TouchBarModel::customizationIdentifier = QStringLiteral("calimora.media");

namespace {
constexpr qint64 kScrubCommitMs = 150;
constexpr qint64 kVolumeCommitMs = 50;

QString playSymbolName(bool playing)
{
    return playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
}

// The floor of 0.1 keeps the slider's range from collapsing: a duration of 0, a negative one, NaN
// or infinity gives 0.1, while 240.5 stays 240.5.
double scrubberMaximum(double durationSec)
{
    return std::isfinite(durationSec) ? std::max(0.1, durationSec) : 0.1;
}

// Cuts off the fraction, so 1.2345 s becomes 1234. NaN and infinity give 0.
qint64 wholeMilliseconds(double seconds)
{
    if (!std::isfinite(seconds))
        return 0;
    // Clamped before the cast, because converting a double outside qint64's range is undefined.
    // The limit lies just below 2^53, where a double still holds every whole number.
    return qint64(std::trunc(std::clamp(seconds * 1000.0, -9.0e15, 9.0e15)));
}

// The file the installed program ships its icon as, or the one in the source
// tree.
QString appIconFile()
{
    // Tried in order: the path relative to the executable comes first, the second exists only when
    // the build defines the macro.
    const QStringList candidates{
        QCoreApplication::applicationDirPath() +
            QStringLiteral("/../share/icons/hicolor/scalable/apps/calimora-music.svg"),
#ifdef CLM_APP_ICON_FILE
        QStringLiteral(CLM_APP_ICON_FILE),
#endif
    };
    for (const QString &path : candidates) {
        if (QFile::exists(path))
            return path;
    }
    return {};
}

// The host's own drawing of a known symbol, for when the icon theme has none.
QPixmap drawnSymbol(const QString &name)
{
    QPixmap pixmap(32, 32);
    // A new pixmap's contents are uninitialised, so it has to be cleared before anything is
    // painted on it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0xf2, 0xf2, 0xf7);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    if (name == QLatin1String("play.fill")) {
        painter.drawPolygon(QPolygonF{QPointF(9, 5), QPointF(26, 16), QPointF(9, 27)});
    } else if (name == QLatin1String("pause.fill")) {
        painter.drawRoundedRect(QRectF(8, 6, 6, 20), 1.5, 1.5);
        painter.drawRoundedRect(QRectF(18, 6, 6, 20), 1.5, 1.5);
    } else if (name == QLatin1String("forward.fill")) {
        painter.drawPolygon(QPolygonF{QPointF(7, 8), QPointF(20, 16), QPointF(7, 24)});
        painter.drawRect(QRectF(21, 8, 3.5, 16));
    } else if (name == QLatin1String("backward.fill")) {
        painter.drawPolygon(QPolygonF{QPointF(25, 8), QPointF(12, 16), QPointF(25, 24)});
        painter.drawRect(QRectF(7.5, 8, 3.5, 16));
    } else {
        // A speaker with as many sound arcs as the name says.
        const int waves = name.contains(QLatin1String("wave.3")) ? 3 : name.contains(QLatin1String("wave.2")) ? 2 : 0;
        painter.drawPolygon(
            QPolygonF{QPointF(3, 12), QPointF(9, 12), QPointF(16, 5), QPointF(16, 27), QPointF(9, 20), QPointF(3, 20)});
        // The speaker's body is filled without an outline; the arcs need the reverse, a pen and no
        // brush.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(ink, 2.4, Qt::SolidLine, Qt::RoundCap));
        for (int i = 1; i <= waves; ++i) {
            // The arcs share the centre (16, 16) and grow by 4.5: two waves get the radii 8 and
            // 12.5.
            const qreal r = 3.5 + 4.5 * i;
            // Qt counts angles in sixteenths of a degree, counter-clockwise from three o'clock.
            // Starting at -45° and spanning 90° makes each arc bulge to the right, away from the
            // speaker.
            painter.drawArc(QRectF(16 - r, 16 - r, 2 * r, 2 * r), -45 * 16, 90 * 16);
        }
    }
    return pixmap;
}
} // namespace

TouchBarModel::TouchBarModel(MediaControlsBridge &bridge) : m_bridge(bridge) {}

const QStringList &TouchBarModel::defaultItems()
{
    static const QStringList items{clmArtwork, clmTitle,      flexibleSpace, clmPrevious, clmPlayPause,
                                   clmNext,    flexibleSpace, clmScrubber,   clmVolume};
    return items;
}

const QStringList &TouchBarModel::allowedItems()
{
    return defaultItems();
}

// Making an item again overwrites its value with the bridge's present one.
bool TouchBarModel::makeItem(const QString &identifier)
{
    if (identifier == clmArtwork) {
        // The item must exist before refreshArtwork() runs, since that returns early without one.
        m_artwork.emplace();
        refreshArtwork();
    } else if (identifier == clmTitle) {
        m_title = m_bridge.touchBarTitleText();
    } else if (identifier == clmPlayPause) {
        m_playPause = playSymbolName(m_bridge.playing());
    } else if (identifier == clmScrubber) {
        m_scrubber = Slider{0, scrubberMaximum(m_bridge.durationSec()), m_bridge.positionSec()};
    } else if (identifier == clmVolume) {
        m_volume = Slider{0, 1, m_bridge.volume()};
    } else {
        // These two buttons look the same in every state, so nothing is stored for them, yet they
        // count as items.
        return identifier == clmPrevious || identifier == clmNext;
    }
    return true;
}

void TouchBarModel::makeDefaultItems()
{
    // The result is ignored: the list holds two gaps, for which false is the normal answer.
    for (const QString &identifier : defaultItems())
        makeItem(identifier);
}

void TouchBarModel::refreshPlayPause()
{
    // Assigning without this check would create the item, and the optional would no longer tell
    // whether the bar asked for it.
    if (m_playPause)
        m_playPause = playSymbolName(m_bridge.playing());
}

void TouchBarModel::refreshTitle()
{
    if (m_title)
        m_title = m_bridge.touchBarTitleText();
}

void TouchBarModel::refreshScrubber()
{
    // From the first touchScrub() until its commit the flag is set, and both range and value stay
    // as they are. Otherwise a progress refresh would pull the knob back to the playing position
    // under the user's finger.
    if (m_scrubber && !m_bridge.scrubbingTouch())
        *m_scrubber = Slider{0, scrubberMaximum(m_bridge.durationSec()), m_bridge.positionSec()};
}

void TouchBarModel::refresh()
{
    refreshChrome();
    refreshScrubber();
    refreshVolume();
    refreshArtwork();
}

void TouchBarModel::refreshArtwork()
{
    if (!m_artwork)
        return;
    const QImage &cover = m_bridge.artworkImage();
    m_artwork->appIcon = cover.isNull();
    // QImage shares its pixels until one side writes, so taking the cover here copies no image
    // data.
    m_artwork->image = cover.isNull() ? appIconImage(64) : cover;
}

void TouchBarModel::refreshVolume()
{
    // Only the value moves; the range stays the 0 to 1 that makeItem() gave it.
    if (m_volume)
        m_volume->value = m_bridge.volume();
}

void TouchBarModel::refreshChrome()
{
    refreshPlayPause();
    refreshTitle();
}

void TouchBarModel::refreshProgress()
{
    refreshPlayPause();
    refreshScrubber();
    refreshTitle();
}

void TouchBarModel::touchPlayPause()
{
    m_bridge.invoke(QStringLiteral("playPause"));
}

void TouchBarModel::touchNext()
{
    m_bridge.invoke(QStringLiteral("next"));
}

void TouchBarModel::touchPrevious()
{
    m_bridge.invoke(QStringLiteral("previous"));
}

// Each movement replaces the pending timer, so only the last position is sought. With movements to
// 10, 11 and 12 s at 0, 100 and 200 ms, one seek to 12000 ms goes out at about 350 ms.
void TouchBarModel::touchScrub(double seconds)
{
    if (m_scrubber)
        m_scrubber->value = seconds;
    m_bridge.setScrubbingTouch(true);
    m_bridge.setDraggedPosition(seconds);
    m_scrubCommit = Scheduler::instance().singleShot(kScrubCommitMs, [this, seconds] { commitTouchScrub(seconds); });
}

void TouchBarModel::commitTouchScrub(double seconds)
{
    // Ends the hold on the slider, so the next refreshScrubber() follows the bridge again.
    m_bridge.setScrubbingTouch(false);
    m_bridge.setDraggedPosition(seconds);
    m_bridge.invoke(QStringLiteral("seek"), {{QStringLiteral("positionMs"), wholeMilliseconds(seconds)}});
}

void TouchBarModel::touchVolumeChanged(double volume)
{
    if (m_volume)
        m_volume->value = volume;
    // The bridge has the new volume at once; only the command waits for the timer.
    m_bridge.setVolumeFromView(volume);
    m_volumeCommit = Scheduler::instance().singleShot(kVolumeCommitMs, [this] { commitTouchVolume(); });
}

void TouchBarModel::commitTouchVolume()
{
    // Reads the volume back from the bridge instead of capturing it as the seek does, so what goes
    // out is the bridge's value at the time the timer fires.
    m_bridge.invoke(QStringLiteral("setVolume"), {{QStringLiteral("volume"), m_bridge.volume()}});
}

QIcon TouchBarModel::symbol(const QString &name)
{
    struct Mapping {
        const char *symbol;
        const char *themeName;
    };
    static const Mapping mappings[] = {
        {"pause.fill", "media-playback-pause"},       {"play.fill", "media-playback-start"},
        {"backward.fill", "media-skip-backward"},     {"forward.fill", "media-skip-forward"},
        {"speaker.fill", "audio-volume-low"},         {"speaker.wave.2.fill", "audio-volume-medium"},
        {"speaker.wave.3.fill", "audio-volume-high"},
    };
    const Mapping *found = nullptr;
    for (const Mapping &mapping : mappings) {
        if (name == QLatin1String(mapping.symbol))
            found = &mapping;
    }
    // An unknown name asks the theme for a general icon first; the empty image is left for when
    // that is missing too.
    const QString themeName = found ? QString::fromLatin1(found->themeName) : QStringLiteral("applications-system");
    QIcon icon = QIcon::fromTheme(themeName);
    if (!icon.isNull())
        return icon;
    // Limited to mapped names, because drawnSymbol() draws a speaker for any name it does not
    // recognise.
    if (found)
        return QIcon(drawnSymbol(name));
    QPixmap empty(16, 16);
    empty.fill(Qt::transparent);
    return QIcon(empty);
}

QImage TouchBarModel::appIconImage(int size)
{
    // Drawn once per size: every refresh without a cover asks for it.
    static QHash<int, QImage> drawn;
    if (const auto found = drawn.constFind(size); found != drawn.constEnd())
        return *found;
    const QImage image = drawAppIcon(size);
    // The image stays as drawn for the rest of the run, even if the icon theme changes.
    drawn.insert(size, image);
    return image;
}

// Tries the theme's icon, then the SVG file, then a painted tile, and stops at the first that
// works.
QImage TouchBarModel::drawAppIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const QIcon themed = QIcon::fromTheme(QStringLiteral("calimora-music"));
    if (!themed.isNull())
        return themed.pixmap(size, size).toImage();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QSvgRenderer renderer(appIconFile());
    if (renderer.isValid()) {
        renderer.render(&painter, QRectF(0, 0, size, size));
        return image;
    }
    // No icon file: a plain tile.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x3a, 0x3a, 0x44));
    // The corner radius follows the size: 12.8 for a tile of 64 pixels.
    painter.drawRoundedRect(QRectF(0, 0, size, size), size * 0.2, size * 0.2);
    return image;
}
