#pragma once
#include <QString>
#include <QWidget>

class BusyButton;
class NetworkImage;
class PlainLabel;
class QStackedLayout;

// The top of the album page, scrolling with the tracks: the cover (or an
// album mark on the elevated colour when there is none), the title, the
// "n tracks · @owner" line, the Play / Queue / Cache buttons that wrap when
// narrow, and, while tracks are being selected, how many are. All texts are
// fixed English texts.
class AlbumHeader : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCoverSide = 112;
    static constexpr int kCoverRadius = 16;

    explicit AlbumHeader(QWidget *parent = nullptr);

    // `coverUrl` is already absolute; empty shows the album mark.
    void setAlbum(const QString &coverUrl, const QString &title, const QString &countLine);
    // The button texts of selection mode and the count line under them.
    void setSelecting(bool selecting, int selectedCount);

    BusyButton *playButton() const { return m_play; }
    BusyButton *queueButton() const { return m_queue; }
    BusyButton *cacheButton() const { return m_cache; }
    PlainLabel *titleLabel() const { return m_title; }
    PlainLabel *countLabel() const { return m_count; }
    PlainLabel *selectedLabel() const { return m_selected; }
    // The cover image; null while the album has no cover URL.
    NetworkImage *coverImage() const { return m_image; }

Q_SIGNALS:
    void playClicked();
    void queueClicked();
    void cacheClicked();

private:
    void restyle();

    QWidget *m_cover;
    QStackedLayout *m_coverStack;
    QWidget *m_mark;
    NetworkImage *m_image = nullptr;
    PlainLabel *m_title;
    PlainLabel *m_count;
    BusyButton *m_play;
    BusyButton *m_queue;
    BusyButton *m_cache;
    PlainLabel *m_selected;
};
