#pragma once
#include "platform/scheduler.h"
#include "status_notifier_item.h"
#include "status_popover.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>

class MediaControlsBridge;

// The tray player: the icon in the desktop's tray (whether music plays, and
// which track beside it where the tray shows text), its popup player, its
// context menu and the mouse wheel over it. It shows the bridge's
// now-playing record plus the queue and quality that each full update hands
// over, and sends every command through the bridge. The bridge creates the
// one instance at attach; it refers to the bridge weakly.
class StatusBarPlayerController : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxQueueRows = 40;
    static constexpr qint64 kScrubCommitMs = 120;
    static constexpr qint64 kVolumeCommitMs = 50;
    static constexpr qint64 kSkipWindowMs = 450;
    // A click on the icon that closed the popup (a click elsewhere) comes
    // back as an activation right after: within this time it does not reopen it.
    static constexpr qint64 kReopenGuardMs = 300;
    static constexpr double kVolumeStep = 0.04;

    explicit StatusBarPlayerController(MediaControlsBridge *bridge, QObject *parent = nullptr);
    ~StatusBarPlayerController() override;

    // The item in the tray, handed over by attach; null where the session
    // has no bus. Its clicks and wheel steps come here from then on.
    void setStatusItem(StatusNotifierItem *item);
    StatusNotifierItem *statusItem() const { return m_statusItem; }

    // A click on the icon at `at` (screen coordinates; null when the tray
    // does not say): the context menu for a context click or with Control
    // held, else the popup opens or closes.
    enum class Click { Activate, ContextMenu };
    void statusItemClicked(Click click, QPoint at);

    // Builds the popup when needed, fills it from the bridge and shows it
    // next to the icon's last click (the screen's top right corner before any).
    void showPopover();
    // Closes the popup when it is shown, else showPopover().
    void togglePopover();
    bool popoverShown() const;
    // Builds the popup when needed (it stays hidden).
    StatusPopover &ensurePopover();
    StatusPopover *popover() const { return m_popover.data(); }

    // The icon: the symbol name the model reports ("play.circle.fill" while
    // playing, "music.note" otherwise), the desktop's icon name for it and
    // our own drawings of it at a few sizes.
    static QString menuBarIcon(bool playing);
    static QString menuBarIconName(bool playing);
    static const QList<QImage> &menuBarImages(bool playing);

    // What the icon shows: its image, the text beside it (" " + the short
    // title, or empty) and its tool tip.
    void setItemLook(bool playing, const QString &buttonTitle, const QString &toolTip);
    void setItemIcon(bool playing);
    const QString &itemSymbol() const { return m_itemSymbol; }
    const QString &itemTitle() const { return m_itemTitle; }
    const QString &itemToolTip() const { return m_itemToolTip; }

    // A title of more than 18 characters as the user sees them (grapheme
    // clusters) becomes its first 16 and "…".
    static QString shortTitle(const QString &title);

    // After every full update.
    void updateQueue(const QVariantList &queue, qint64 index, const QString &lyric);
    void updateHiRes(bool hiRes, std::optional<qint64> sampleRate);
    const QVariantList &queueRows() const { return m_queueRows; }
    qint64 queueIndex() const { return m_queueIndex; }

    // The sound-quality label: its text, and its colour (none: left as it was).
    struct QualityLabel {
        QString text;
        std::optional<QColor> colour;
    };
    static QualityLabel qualityLabel(bool hiRes, std::optional<qint64> sampleRate);
    // The rows the popup shows for a queue (at most 40).
    static QList<StatusPopover::RowContent> queueRowContents(const QVariantList &queue, qint64 index);

    // Every progress-only update: the icon always, the popup only while shown.
    void refreshProgress(bool playing, double positionSec, double durationSec, double volume);
    // Fills the popup when built; a missing value is the bridge's.
    struct Values {
        std::optional<QString> title;
        std::optional<QString> artist;
        std::optional<QString> album;
        std::optional<bool> playing;
        std::optional<double> positionSec;
        std::optional<double> durationSec;
        std::optional<double> volume;
        std::optional<QImage> artwork;
    };
    void refreshUI(const Values &values = {});
    // The current lyric line, on the popup's lyric field when built.
    void setLyric(const QString &lyric);

    // One scroll step over the icon with these deltas (dx > 0 to the left
    // of a sideways swipe: "previous"; dy > 0 up: louder). True when the
    // step was taken (also inside the skip window); false when it passes on.
    bool scroll(double dx, double dy);

    // A new context menu at `at`, open until chosen from or dismissed.
    QMenu *showContextMenu(QPoint at);
    QMenu *contextMenu() const { return m_menu.data(); }

    // The popup's and the menu's actions.
    void openMainWindow();
    void menuPlayPause();
    void menuNext();
    void menuPrevious();
    void menuMiniPlayer();
    void queueRowClicked(int index);
    void queueMoveUp(int index);
    void queueMoveDown(int index);
    // Each movement of the popup's sliders (in slider steps).
    void scrubChanged(int value);
    void volumeChanged(int value);
    bool scrubbing() const { return m_scrubbing; }
    // The symbol name the popup's play/pause button shows.
    const QString &playSymbol() const { return m_playSymbol; }

    // Seams: the keys held now, and how "Quit Calimora Music" ends the program.
    std::function<Qt::KeyboardModifiers()> keyboardModifiers;
    std::function<void()> quit;

private:
    void commitScrub();
    void commitVolume();
    void rebuildQueueRows();
    void applyQuality();
    void setPlaySymbol(bool playing);
    void setPosition(double positionSec, double durationSec);
    void setVolumeSilently(double volume);
    void hidePopover();
    void popoverClosed();
    QPoint popoverAnchor() const;
    void invoke(const QString &method, const QVariantMap &arguments = {});

    QPointer<MediaControlsBridge> m_bridge;
    QPointer<StatusNotifierItem> m_statusItem;
    QPointer<StatusPopover> m_popover;
    QPointer<QMenu> m_menu;
    bool m_scrubbing = false;
    std::optional<qint64> m_lastSkipAt;
    QVariantList m_queueRows;
    qint64 m_queueIndex = 0;
    bool m_hiRes = false;
    std::optional<qint64> m_sampleRate;
    QColor m_qualityColour = StatusPopover::kTeal;
    QString m_itemSymbol;
    QString m_itemTitle;
    QString m_itemToolTip = QStringLiteral("Calimora Music");
    QString m_playSymbol;
    std::optional<QPoint> m_lastClick;
    bool m_hidingOnPurpose = false;
    std::optional<qint64> m_closedElsewhereAt;
    Timer m_scrubCommit;
    Timer m_volumeCommit;
};
