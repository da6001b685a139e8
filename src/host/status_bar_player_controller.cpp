/*
 * Drives a tray icon with a popup player, a context menu and wheel control. State flows in from
 * the bridge through the refresh and update methods. Clicks, slider moves and wheel steps flow
 * back to the bridge as named commands. The popup is built on first use, so queue, quality and
 * icon state are kept in members and replayed once it or the tray item exists. Slider writes made
 * here block the slider's signals, while the user's own moves start short timers that send the
 * final value. The bridge, tray item, popup and menu are held by weak pointers and tested before
 * use.
 */
#include "status_bar_player_controller.h"

#include "elided_line.h"
#include "media_controls_bridge.h"
#include "status_notifier_item.h"
#include "touch_bar_model.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSlider>
#include <QTextBoundaryFinder>
#include <QToolButton>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {
// Shown as the title when there is no bridge to ask, and in the artist field whenever the artist
// is empty.
constexpr const char *kProductTitle = "Calimora Music";
// The limit is two above the kept length, so a title is cut only when at least three characters
// go: 18 stay whole, 19 become 16 plus the ellipsis.
constexpr int kShortTitleLimit = 18;
constexpr int kShortTitleKept = 16;

// Turns a value into whole slider steps, rounding down: 12.34 at 10 steps per unit gives 123. NaN,
// infinities, zero and negative values give 0. The cap is applied while the number is still a
// double, because converting one beyond the int range is undefined.
int steps(double value, int perUnit)
{
    if (!std::isfinite(value) || value <= 0)
        return 0;
    return int(std::min(std::floor(value * perUnit), double(INT_MAX)));
}

double finiteOr(double value, double fallback)
{
    // Stands in for NaN and infinity before clamping, since std::max and std::clamp do not
    // reliably filter NaN.
    return std::isfinite(value) ? value : fallback;
}

// Our own drawing of the icon, for trays that take images rather than the
// icon theme's name: a disc with a play triangle, or a note. A mid grey with
// a white mark reads on light and dark panels alike.
QImage drawIcon(bool playing, int size)
{
    // The drawing uses fractions of the size, so one set of coordinates serves 16 to 48 pixels.
    // The format has alpha, and the fill below is needed because a new QImage starts with
    // undefined pixels.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    const QColor ink(0x8a, 0x8a, 0x96);
    const QColor mark(0xff, 0xff, 0xff);
    if (playing) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawEllipse(QRectF(s * 0.06, s * 0.06, s * 0.88, s * 0.88));
        painter.setBrush(mark);
        painter.drawPolygon(QPolygonF{QPointF(s * 0.40, s * 0.29), QPointF(s * 0.73, s * 0.5), QPointF(s * 0.40, s * 0.71)});
    } else {
        // A quaver: a slanted head, a stem and a flag, outlined in white.
        QPainterPath note;
        note.addEllipse(QRectF(s * 0.14, s * 0.62, s * 0.36, s * 0.28));
        note.addRect(QRectF(s * 0.42, s * 0.12, s * 0.09, s * 0.66));
        QPainterPath flag;
        // The flag starts and ends at 0.46 of the width, inside the stem (0.42 to 0.51), so the
        // two join without a gap.
        flag.moveTo(s * 0.46, s * 0.12);
        flag.cubicTo(s * 0.62, s * 0.18, s * 0.86, s * 0.26, s * 0.80, s * 0.52);
        flag.cubicTo(s * 0.76, s * 0.38, s * 0.64, s * 0.32, s * 0.46, s * 0.32);
        flag.closeSubpath();
        note = note.united(flag);
        // The outline grows with the icon but stays at least one pixel wide: 48 pixels give a pen
        // of 2, while 16 and 22 both give 1.
        painter.setPen(QPen(mark, std::max(1.0, s / 24.0)));
        painter.setBrush(ink);
        painter.drawPath(note);
    }
    painter.end();
    return image;
}
} // namespace

StatusBarPlayerController::StatusBarPlayerController(MediaControlsBridge *bridge, QObject *parent)
    : QObject(parent), m_bridge(bridge)
{
    keyboardModifiers = [] { return QGuiApplication::queryKeyboardModifiers(); };
    // As the main window's Quit item: once the menu has closed.
    quit = [] { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); };
    // Starts with the idle symbol, so a first setItemIcon(false) counts as no change.
    // setStatusItem() gives a new tray item its first image regardless.
    m_itemSymbol = menuBarIcon(false);
}

StatusBarPlayerController::~StatusBarPlayerController()
{
    // Both windows are created without a parent, so nothing else here frees them at shutdown. A
    // menu that already deleted itself on closing has left its pointer null, and deleting null
    // does nothing.
    delete m_menu.data();
    delete m_popover.data();
}

void StatusBarPlayerController::setStatusItem(StatusNotifierItem *item)
{
    // The old item is disconnected first, so clicks on a replaced icon no longer arrive here. This
    // also runs when the new item is null.
    if (m_statusItem)
        disconnect(m_statusItem, nullptr, this, nullptr);
    m_statusItem = item;
    if (!item)
        return;
    connect(item, &StatusNotifierItem::activated, this,
            [this](QPoint at) { statusItemClicked(Click::Activate, at); });
    connect(item, &StatusNotifierItem::contextMenuRequested, this,
            [this](QPoint at) { statusItemClicked(Click::ContextMenu, at); });
    // The wheel over the icon, which the tray reports step by step.
    connect(item, &StatusNotifierItem::scrolled, this, [this](double dx, double dy) { scroll(dx, dy); });
    // Brings the new item up to date with looks set before it existed. The playing state has no
    // member of its own: it is recovered by comparing the stored symbol with the playing one.
    item->setIcon(menuBarIconName(m_itemSymbol == menuBarIcon(true)), menuBarImages(m_itemSymbol == menuBarIcon(true)));
    item->setToolTip(m_itemToolTip);
    item->setLabel(m_itemTitle.trimmed());
}

QString StatusBarPlayerController::menuBarIcon(bool playing)
{
    return playing ? QStringLiteral("play.circle.fill") : QStringLiteral("music.note");
}

QString StatusBarPlayerController::menuBarIconName(bool playing)
{
    return playing ? QStringLiteral("media-playback-start") : QStringLiteral("audio-x-generic");
}

const QList<QImage> &StatusBarPlayerController::menuBarImages(bool playing)
{
    // Both sets are drawn once, on the first call, and kept for the life of the program. That is
    // why a reference can be returned and why repeated icon changes cost no drawing.
    static const auto draw = [](bool state) {
        QList<QImage> images;
        for (int size : {16, 22, 24, 32, 48})
            images.append(drawIcon(state, size));
        return images;
    };
    static const QList<QImage> playingImages = draw(true);
    static const QList<QImage> idleImages = draw(false);
    return playing ? playingImages : idleImages;
}

void StatusBarPlayerController::setItemIcon(bool playing)
{
    const QString symbol = menuBarIcon(playing);
    // Progress updates come through here each time, so an unchanged state stops before the tray is
    // sent the same images again.
    if (symbol == m_itemSymbol)
        return;
    // Recorded even without a tray item, so that setStatusItem() can pick the right image later.
    m_itemSymbol = symbol;
    if (m_statusItem)
        m_statusItem->setIcon(menuBarIconName(playing), menuBarImages(playing));
}

void StatusBarPlayerController::setItemLook(bool playing, const QString &buttonTitle, const QString &toolTip)
{
    setItemIcon(playing);
    m_itemTitle = buttonTitle;
    m_itemToolTip = toolTip;
    if (m_statusItem) {
        m_statusItem->setToolTip(toolTip);
        // The tray puts its own space between the icon and the text.
        m_statusItem->setLabel(buttonTitle.trimmed());
    }
}

QString StatusBarPlayerController::shortTitle(const QString &title)
{
    // Walks over grapheme clusters rather than UTF-16 units, so an emoji or a letter with
    // combining accents counts as one and is not split by the cut.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, title);
    int count = 0;
    qsizetype cut = -1;
    while (finder.toNextBoundary() != -1) {
        ++count;
        // Remembers where the 16th cluster ends. Whether the title is too long is known only at
        // the 19th, by which time this position has been set. Shorter titles leave the loop and
        // are returned unchanged.
        if (count == kShortTitleKept)
            cut = finder.position();
        if (count > kShortTitleLimit)
            return title.left(cut) + QStringLiteral("…");
    }
    return title;
}

bool StatusBarPlayerController::popoverShown() const
{
    return m_popover && m_popover->isVisible();
}

StatusPopover &StatusBarPlayerController::ensurePopover()
{
    if (m_popover)
        return *m_popover;
    auto *popover = new StatusPopover;
    // Set before the filling calls further down, because each of them returns early while this
    // pointer is null.
    m_popover = popover;
    connect(popover->openAppButton(), &QPushButton::clicked, this, &StatusBarPlayerController::openMainWindow);
    connect(popover->previousButton(), &QToolButton::clicked, this, &StatusBarPlayerController::menuPrevious);
    connect(popover->playButton(), &QToolButton::clicked, this, &StatusBarPlayerController::menuPlayPause);
    connect(popover->nextButton(), &QToolButton::clicked, this, &StatusBarPlayerController::menuNext);
    connect(popover->scrubber(), &QSlider::valueChanged, this, &StatusBarPlayerController::scrubChanged);
    connect(popover->volumeSlider(), &QSlider::valueChanged, this, &StatusBarPlayerController::volumeChanged);
    connect(popover, &StatusPopover::rowClicked, this, &StatusBarPlayerController::queueRowClicked);
    connect(popover, &StatusPopover::moveUpClicked, this, &StatusBarPlayerController::queueMoveUp);
    connect(popover, &StatusPopover::moveDownClicked, this, &StatusBarPlayerController::queueMoveDown);
    connect(popover, &StatusPopover::closed, this, &StatusBarPlayerController::popoverClosed);
    // What the updates before it was built carried.
    rebuildQueueRows();
    // Unlike the queue and quality, the lyric has no copy here, so it is read from the bridge just
    // below.
    applyQuality();
    if (m_bridge)
        setLyric(m_bridge->lyricLine());
    refreshUI();
    return *popover;
}

QPoint StatusBarPlayerController::popoverAnchor() const
{
    // Trays that give no position leave the last known one in place, so the popup keeps opening
    // near the icon.
    if (m_lastClick)
        return *m_lastClick;
    // Before any click (the Controls menu, the app's call): where trays
    // usually are, the top right corner.
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().topRight() : QPoint();
}

void StatusBarPlayerController::showPopover()
{
    StatusPopover &popover = ensurePopover();
    // A hidden popup misses progress updates, so it is filled again before being shown. For a
    // popup that was just built this repeats the fill in ensurePopover().
    refreshUI();
    popover.placeAt(popoverAnchor());
    popover.show();
    popover.raise();
    popover.activateWindow();
}

void StatusBarPlayerController::hidePopover()
{
    if (!m_popover)
        return;
    // The flag covers just the hide() call. A closed signal arriving during it is taken as our own
    // doing and does not start the reopen guard.
    m_hidingOnPurpose = true;
    m_popover->hide();
    m_hidingOnPurpose = false;
}

void StatusBarPlayerController::togglePopover()
{
    if (popoverShown())
        hidePopover();
    else
        showPopover();
}

void StatusBarPlayerController::popoverClosed()
{
    // Closing ends the hold on position updates, so the slider follows playback again when the
    // popup is next shown.
    m_scrubbing = false;
    if (!m_hidingOnPurpose)
        m_closedElsewhereAt = Scheduler::instance().nowMs();
}

void StatusBarPlayerController::statusItemClicked(Click click, QPoint at)
{
    // QPoint::isNull() is true for (0, 0), which stands for "position unknown" here. Such a click
    // must not overwrite a real position from earlier.
    if (!at.isNull())
        m_lastClick = at;
    const bool control = keyboardModifiers && keyboardModifiers().testFlag(Qt::ControlModifier);
    if (click == Click::ContextMenu || control) {
        showContextMenu(at.isNull() ? QCursor::pos() : at);
        return;
    }
    if (popoverShown()) {
        // Hiding this way sets no close time, so the next click on the icon reopens the popup at
        // once.
        hidePopover();
        return;
    }
    // The press on the icon already closed the popup: this click meant that.
    if (m_closedElsewhereAt && Scheduler::instance().nowMs() - *m_closedElsewhereAt < kReopenGuardMs)
        return;
    showPopover();
}

QMenu *StatusBarPlayerController::showContextMenu(QPoint at)
{
    // At most one menu exists: asking again removes the open one. Building it anew also lets the
    // Show/Hide entry match the popup's state at this moment.
    delete m_menu.data();
    auto *menu = new QMenu;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    m_menu = menu;
    // Each action runs once the menu has closed.
    auto add = [this, menu](const QString &title, void (StatusBarPlayerController::*action)()) {
        QAction *item = menu->addAction(title);
        // Queued, so the action runs from the event loop and not inside the menu's own event
        // handling.
        connect(item, &QAction::triggered, this, action, Qt::QueuedConnection);
        return item;
    };
    add(QStringLiteral("Show Calimora Music"), &StatusBarPlayerController::openMainWindow);
    add(popoverShown() ? QStringLiteral("Hide Controls") : QStringLiteral("Show Controls"),
        &StatusBarPlayerController::togglePopover);
    menu->addSeparator();
    add(QStringLiteral("Play/Pause"), &StatusBarPlayerController::menuPlayPause);
    add(QStringLiteral("Next"), &StatusBarPlayerController::menuNext);
    add(QStringLiteral("Previous"), &StatusBarPlayerController::menuPrevious);
    menu->addSeparator();
    add(QStringLiteral("Floating Mini Player"), &StatusBarPlayerController::menuMiniPlayer);
    menu->addSeparator();
    QAction *quitItem = menu->addAction(QStringLiteral("Quit Calimora Music"));
    quitItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Connected directly, unlike the other entries; the default quit function does the queuing
    // itself. An empty function makes the entry do nothing.
    connect(quitItem, &QAction::triggered, this, [this] {
        if (quit)
            quit();
    });
    // An action's own key works only inside a menu bar: the open menu
    // answers Ctrl+Q itself.
    auto *quitKey = new QShortcut(quitItem->shortcut(), menu);
    // Closing the menu first is possible because delete-on-close goes through deleteLater(): the
    // item still exists when it is triggered on the next step.
    connect(quitKey, &QShortcut::activated, quitItem, [quitItem, menu] {
        menu->close();
        quitItem->trigger();
    });
    menu->popup(at);
    return menu;
}

void StatusBarPlayerController::invoke(const QString &method, const QVariantMap &arguments)
{
    // Without a bridge, commands are dropped silently, so callers need no check of their own.
    if (m_bridge)
        m_bridge->invoke(method, arguments);
}

void StatusBarPlayerController::openMainWindow()
{
    // Hidden through hidePopover(), so this close does not count as a click elsewhere and cannot
    // block the next click on the icon.
    hidePopover();
    if (m_bridge)
        m_bridge->showMainWindowFromStatus();
}

void StatusBarPlayerController::menuPlayPause()
{
    invoke(QStringLiteral("playPause"));
}

void StatusBarPlayerController::menuNext()
{
    invoke(QStringLiteral("next"));
}

void StatusBarPlayerController::menuPrevious()
{
    invoke(QStringLiteral("previous"));
}

void StatusBarPlayerController::menuMiniPlayer()
{
    if (m_bridge)
        m_bridge->toggleMiniPanel();
}

void StatusBarPlayerController::queueRowClicked(int index)
{
    invoke(QStringLiteral("playQueueIndex"), {{QStringLiteral("index"), qint64(index)}});
}

void StatusBarPlayerController::queueMoveUp(int index)
{
    // `to` counts places before the entry is taken out: one up is index - 1.
    if (index >= 1)
        invoke(QStringLiteral("reorderQueue"), {{QStringLiteral("from"), qint64(index)}, {QStringLiteral("to"), qint64(index - 1)}});
}

void StatusBarPlayerController::queueMoveDown(int index)
{
    // In front of the entry two places on: one place down.
    if (index + 1 < m_queueRows.size())
        invoke(QStringLiteral("reorderQueue"), {{QStringLiteral("from"), qint64(index)}, {QStringLiteral("to"), qint64(index + 2)}});
}

bool StatusBarPlayerController::scroll(double dx, double dy)
{
    // A sideways step needs more than 1.5 and must outweigh the vertical part, so a slightly
    // slanted volume scroll does not skip tracks.
    if (std::fabs(dx) > 1.5 && std::fabs(dx) > std::fabs(dy)) {
        const qint64 now = Scheduler::instance().nowMs();
        // One swipe arrives as many steps, but only one skip is sent per window. The window runs
        // from the last skip sent, not the last step: steps at 0, 200, 440 and 460 ms skip at 0
        // and 460. The steps between are still reported as taken.
        if (!m_lastSkipAt || now - *m_lastSkipAt > kSkipWindowMs) {
            m_lastSkipAt = now;
            invoke(dx > 0 ? QStringLiteral("previous") : QStringLiteral("next"));
        }
        return true;
    }
    // Smaller movement is treated as noise and passed on. Above this the size of dy no longer
    // matters: each step changes the volume by 0.04, and near the end 0.98 goes to 1.0, not 1.02.
    if (std::fabs(dy) > 0.2) {
        MediaControlsBridge *bridge = m_bridge.data();
        if (!bridge)
            return true;
        const double volume = std::clamp(bridge->volume() + (dy > 0 ? kVolumeStep : -kVolumeStep), 0.0, 1.0);
        bridge->setVolumeFromView(volume);
        // The command and the slider below use the volume read back from the bridge, so all of
        // them show the value the bridge holds after the change.
        invoke(QStringLiteral("setVolume"), {{QStringLiteral("volume"), bridge->volume()}});
        bridge->refreshMiniPanelChrome();
        bridge->refreshTouchBarChrome();
        setVolumeSilently(bridge->volume());
        return true;
    }
    return false;
}

void StatusBarPlayerController::updateQueue(const QVariantList &queue, qint64 index, const QString &lyric)
{
    // The whole queue is kept, not just the rows shown, because queueMoveDown() needs its real
    // length.
    m_queueRows = queue;
    m_queueIndex = index;
    setLyric(lyric);
    rebuildQueueRows();
}

QList<StatusPopover::RowContent> StatusBarPlayerController::queueRowContents(const QVariantList &queue, qint64 index)
{
    QList<StatusPopover::RowContent> rows;
    const qsizetype count = std::min<qsizetype>(queue.size(), kMaxQueueRows);
    for (qsizetype i = 0; i < count; ++i) {
        const QVariant &value = queue.at(i);
        // An entry that is not a map is treated as an empty one. It still takes a row, labelled
        // "Track", so row numbers keep matching queue positions.
        const QVariantMap entry = value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
        auto text = [&entry](const char *key) -> std::optional<QString> {
            const QVariant v = entry.value(QString::fromLatin1(key));
            if (v.typeId() == QMetaType::QString)
                return v.toString();
            return std::nullopt;
        };
        const QString title = text("title").value_or(QStringLiteral("Track"));
        const QString artist = text("artist").value_or(QString());
        const QVariant active = entry.value(QStringLiteral("active"));
        StatusPopover::RowContent row;
        row.label = artist.isEmpty() ? title : title + QStringLiteral(" — ") + artist;
        // A real bool in the entry decides, even when it is false at the current index. Anything
        // else, or no value, falls back to comparing with the index.
        row.active = active.typeId() == QMetaType::Bool ? active.toBool() : i == index;
        row.canMoveUp = i > 0;
        // Compared with the full queue, not the shown rows: in a queue of 41 the last visible row,
        // index 39, can still move down.
        row.canMoveDown = i + 1 < queue.size();
        rows.append(row);
    }
    return rows;
}

void StatusBarPlayerController::rebuildQueueRows()
{
    if (m_popover)
        m_popover->setRows(queueRowContents(m_queueRows, m_queueIndex));
}

StatusBarPlayerController::QualityLabel StatusBarPlayerController::qualityLabel(bool hiRes,
                                                                                std::optional<qint64> sampleRate)
{
    // A missing, zero or negative rate counts as unknown. With 96000, hi-res gives "Hi-Res · 96000
    // Hz"; with 44100 and no hi-res the text is "44100 Hz"; with neither, the text is empty and no
    // colour is given.
    const bool known = sampleRate && *sampleRate >= 1;
    const QString rate = known ? QString::number(*sampleRate) : QString();
    if (hiRes)
        return {known ? QStringLiteral("Hi-Res · ") + rate + QStringLiteral(" Hz") : QStringLiteral("Hi-Res"),
                StatusPopover::kTeal};
    if (known)
        return {rate + QStringLiteral(" Hz"), StatusPopover::kTertiaryText};
    return {QString(), std::nullopt};
}

void StatusBarPlayerController::updateHiRes(bool hiRes, std::optional<qint64> sampleRate)
{
    m_hiRes = hiRes;
    m_sampleRate = sampleRate;
    const QualityLabel label = qualityLabel(hiRes, sampleRate);
    // A label without a colour keeps the previous one. The member therefore always holds a usable
    // colour for a popup built later.
    if (label.colour)
        m_qualityColour = *label.colour;
    applyQuality();
}

void StatusBarPlayerController::applyQuality()
{
    if (!m_popover)
        return;
    m_popover->hiResField()->setFullText(qualityLabel(m_hiRes, m_sampleRate).text);
    m_popover->setHiResColour(m_qualityColour);
}

void StatusBarPlayerController::setLyric(const QString &lyric)
{
    if (!m_popover)
        return;
    m_popover->lyricField()->setFullText(lyric);
    m_popover->lyricField()->setToolTip(plainToolTip(lyric));
}

void StatusBarPlayerController::setPlaySymbol(bool playing)
{
    const QString name = playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
    // The button shows what a press will do, hence pause while playing. The name is not recorded
    // while there is no popup; otherwise a popup built later would find it unchanged and get no
    // icon.
    if (!m_popover || name == m_playSymbol)
        return;
    m_playSymbol = name;
    m_popover->playButton()->setIcon(TouchBarModel::symbol(name));
}

void StatusBarPlayerController::setPosition(double positionSec, double durationSec)
{
    // While the user drags, incoming positions would pull the handle away, so they are ignored
    // until commitScrub() or the popup's closing clears the flag.
    if (!m_popover || m_scrubbing)
        return;
    // An unknown or zero length becomes 0.1 s for the slider alone, and its maximum is at least 1,
    // so the range is never empty. The remaining time below uses the unpadded length: 200 s at
    // position 30 shows 170 s left.
    const double duration = std::max(0.1, finiteOr(durationSec, 0));
    const double position = std::max(0.0, finiteOr(positionSec, 0));
    {
        // Without the blocker, each playback update would look like a drag in scrubChanged() and
        // end in a seek. The range is set before the value because a slider clamps its value to
        // the current range.
        const QSignalBlocker blocker(m_popover->scrubber());
        m_popover->scrubber()->setRange(0, std::max(1, steps(duration, StatusPopover::kPositionSteps)));
        m_popover->scrubber()->setValue(steps(position, StatusPopover::kPositionSteps));
    }
    m_popover->elapsedField()->setText(MediaControlsBridge::formatTime(position));
    m_popover->remainingField()->setText(QStringLiteral("-") +
                                         MediaControlsBridge::formatTime(std::max(0.0, finiteOr(durationSec, 0) - position)));
}

void StatusBarPlayerController::setVolumeSilently(double volume)
{
    if (!m_popover)
        return;
    // Blocked for the same reason as the scrubber: showing a volume must not send it back as a new
    // command.
    const QSignalBlocker blocker(m_popover->volumeSlider());
    m_popover->volumeSlider()->setValue(steps(std::clamp(finiteOr(volume, 0), 0.0, 1.0), StatusPopover::kVolumeSteps));
}

void StatusBarPlayerController::refreshUI(const Values &values)
{
    if (!m_popover)
        return;
    const MediaControlsBridge *bridge = m_bridge.data();
    // Each field is chosen in the same order: the value passed in, then the bridge's, then a fixed
    // default. An empty string passed in counts as a value, so it is not replaced by the bridge's.
    const QString title = values.title.value_or(bridge ? bridge->title() : QString::fromLatin1(kProductTitle));
    const QString artist = values.artist.value_or(bridge ? bridge->artist() : QString());
    const QString album = values.album.value_or(bridge ? bridge->album() : QString());
    const bool playing = values.playing.value_or(bridge && bridge->playing());
    const double position = values.positionSec.value_or(bridge ? bridge->positionSec() : 0.0);
    const double duration = values.durationSec.value_or(bridge ? bridge->durationSec() : 0.0);
    const double volume = values.volume.value_or(bridge ? bridge->volume() : 0.85);
    const QImage artwork = values.artwork.value_or(bridge ? bridge->artworkImage() : QImage());

    StatusPopover &popover = *m_popover;
    const QString shownArtist = artist.isEmpty() ? QString::fromLatin1(kProductTitle) : artist;
    popover.titleField()->setFullText(title);
    popover.titleField()->setToolTip(plainToolTip(title));
    popover.artistField()->setFullText(shownArtist);
    popover.artistField()->setToolTip(plainToolTip(shownArtist));
    popover.albumField()->setFullText(album);
    popover.albumField()->setToolTip(plainToolTip(album));
    popover.setCover(artwork);
    setPlaySymbol(playing);
    setPosition(position, duration);
    setVolumeSilently(volume);
}

void StatusBarPlayerController::refreshProgress(bool playing, double positionSec, double durationSec, double volume)
{
    // The icon is visible even when the popup is not, so it is updated before the early return.
    setItemIcon(playing);
    if (!popoverShown())
        return;
    setPosition(positionSec, durationSec);
    setVolumeSilently(volume);
    setPlaySymbol(playing);
}

void StatusBarPlayerController::scrubChanged(int value)
{
    if (!m_popover)
        return;
    // Set on every movement, including keyboard and wheel, since all of them arrive as value
    // changes. It holds off setPosition() until the seek is sent.
    m_scrubbing = true;
    const double seconds = double(value) / StatusPopover::kPositionSteps;
    // The length is taken from the slider's own range, so both time labels agree with the handle
    // during the drag. The cast to double avoids integer division, which would lose fractions of a
    // second.
    const double maximum = double(m_popover->scrubber()->maximum()) / StatusPopover::kPositionSteps;
    m_popover->elapsedField()->setText(MediaControlsBridge::formatTime(seconds));
    m_popover->remainingField()->setText(QStringLiteral("-") + MediaControlsBridge::formatTime(std::max(0.0, maximum - seconds)));
    m_scrubCommit = Scheduler::instance().singleShot(kScrubCommitMs, [this] { commitScrub(); });
}

void StatusBarPlayerController::commitScrub()
{
    // Cleared before the seek, so a position update that the seek itself causes can already move
    // the slider. It is cleared without a bridge too, or the slider would stay frozen.
    m_scrubbing = false;
    if (m_popover && m_bridge)
        m_bridge->seekFromStatus(double(m_popover->scrubber()->value()) / StatusPopover::kPositionSteps);
}

void StatusBarPlayerController::volumeChanged(int)
{
    // The value passed in is not needed: commitVolume() reads the slider when the timer fires, so
    // it sends the position reached by then.
    m_volumeCommit = Scheduler::instance().singleShot(kVolumeCommitMs, [this] { commitVolume(); });
}

void StatusBarPlayerController::commitVolume()
{
    MediaControlsBridge *bridge = m_bridge.data();
    if (!m_popover || !bridge)
        return;
    const double volume =
        std::clamp(double(m_popover->volumeSlider()->value()) / StatusPopover::kVolumeSteps, 0.0, 1.0);
    // The bridge's own volume is changed before the command goes out and before the mini panel and
    // touch bar are refreshed, the same order as in scroll().
    bridge->setVolumeFromView(volume);
    invoke(QStringLiteral("setVolume"), {{QStringLiteral("volume"), volume}});
    bridge->refreshMiniPanelChrome();
    bridge->refreshTouchBarChrome();
}
