#pragma once
#include "platform/scheduler.h"

#include <QIcon>
#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>

class MediaControlsBridge;

// The main window's media bar: which items it has, in which order, and what
// each one shows. The host keeps the items in step with the now-playing
// record; their presses and drags go to the app through the bridge.
class TouchBarModel {
public:
    static const QString clmArtwork;
    static const QString clmTitle;
    static const QString clmPrevious;
    static const QString clmPlayPause;
    static const QString clmNext;
    static const QString clmScrubber;
    static const QString clmVolume;
    // The stretchable gap between groups of items.
    static const QString flexibleSpace;
    static const QString customizationIdentifier;

    struct Slider {
        double minimum = 0;
        double maximum = 1;
        double value = 0;
    };
    struct Artwork {
        QImage image; // the cover, or the application's icon when there is none
        bool appIcon = true;
    };

    explicit TouchBarModel(MediaControlsBridge &bridge);
    TouchBarModel(const TouchBarModel &) = delete;
    TouchBarModel &operator=(const TouchBarModel &) = delete;

    static const QStringList &defaultItems();
    static const QStringList &allowedItems();

    // Makes the item for `identifier` from the current record; false for an
    // identifier that has no item (the gaps among them).
    bool makeItem(const QString &identifier);
    // Makes every default item, as a bar shown for the first time does.
    void makeDefaultItems();

    // Play/pause image, title, both sliders (the position one only while the
    // user is not dragging) and the cover.
    void refresh();
    // Play/pause image and title only.
    void refreshChrome();
    // What changes with time: the play/pause image, the position and the title.
    void refreshProgress();
    // The volume slider's value, set without sending anything.
    void refreshVolume();

    // The items as made; none until the bar asked for them.
    const std::optional<Artwork> &artworkItem() const { return m_artwork; }
    const std::optional<QString> &titleItem() const { return m_title; }
    // The symbol name the play/pause button shows.
    const std::optional<QString> &playPauseItem() const { return m_playPause; }
    const std::optional<Slider> &scrubber() const { return m_scrubber; }
    const std::optional<Slider> &volumeItem() const { return m_volume; }

    // Button presses.
    void touchPlayPause();
    void touchNext();
    void touchPrevious();
    // Each movement of the position slider to `seconds`: one seek goes out
    // 0.15 s after the last one.
    void touchScrub(double seconds);
    // Each movement of the volume slider (0..1): one "setVolume" 0.05 s after the
    // last.
    void touchVolumeChanged(double volume);

    // The image of a system symbol name ("play.fill", "pause.fill",
    // "backward.fill", "forward.fill", "speaker.fill", "speaker.wave.2.fill",
    // "speaker.wave.3.fill"): the icon theme's, else the app's own, else an
    // empty 16 × 16 image. Never fails.
    static QIcon symbol(const QString &name);
    // The application's icon as an image of `size` pixels square.
    static QImage appIconImage(int size);

private:
    static QImage drawAppIcon(int size);
    void commitTouchScrub(double seconds);
    void commitTouchVolume();
    void refreshPlayPause();
    void refreshTitle();
    void refreshScrubber();
    void refreshArtwork();

    MediaControlsBridge &m_bridge;
    std::optional<Artwork> m_artwork;
    std::optional<QString> m_title;
    std::optional<QString> m_playPause;
    std::optional<Slider> m_scrubber;
    std::optional<Slider> m_volume;
    Timer m_scrubCommit;
    Timer m_volumeCommit;
};
