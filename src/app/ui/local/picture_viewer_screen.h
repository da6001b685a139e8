#pragma once
#include "platform/scheduler.h"
#include "ui/local/picture_fullscreen_dialog.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class ClmButton;
class PictureEmptyState;
class PictureGrid;
class PictureImageView;
class PlainLabel;
class QLabel;
class QStackedWidget;
class QThreadPool;

// A viewer for local pictures: a folder (with its subfolders) or a choice of
// files is shown as a grid of thumbnails; a tile opens the picture over the
// whole window (zoomable), and a slideshow steps through the pictures every
// kSlideshowMs. Nothing is kept between visits.
//
// Keys: Left and Right step back and forward, Space starts or stops the
// slideshow, Enter opens the grid's current tile; Escape closes the
// full-screen picture.
class PictureViewerScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kSlideshowMs = 2500;
    static constexpr qint64 kScanPauseMs = 30;

    explicit PictureViewerScreen(QWidget *parent = nullptr);
    ~PictureViewerScreen() override;

    const QStringList &pictures() const { return m_pictures; }
    int index() const { return m_index; }
    bool isScanning() const { return m_scanning; }
    bool isSlideshowOn() const { return m_slideshow; }
    bool slideshowTimerActive() const { return m_timer.isActive(); }
    std::optional<QString> status() const { return m_status; }

    // The user's actions.
    QCoro::Task<> pickFolder();
    QCoro::Task<> pickImages();
    void next();
    void prev();
    void toggleSlideshow();
    void openFullscreen(int position);

    // Parts, for tests.
    ClmButton *backButton() const { return m_back; }
    ClmButton *folderButton() const { return m_folderButton; }
    ClmButton *imagesButton() const { return m_imagesButton; }
    ClmButton *prevButton() const { return m_prev; }
    ClmButton *nextButton() const { return m_next; }
    ClmButton *slideshowButton() const { return m_slideshowButton; }
    PictureEmptyState *emptyState() const { return m_empty; }
    PictureGrid *grid() const { return m_grid; }
    PictureImageView *slideView() const { return m_slide; }
    PlainLabel *statusLabel() const { return m_statusLabel; }
    PictureFullscreenDialog *fullscreen() const { return m_fullscreen; }

    // The pool folder scans run on (tests wait on it).
    static QThreadPool &scanPool();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Replaces the pictures (index back to 0; a running slideshow goes on).
    void setPictures(const QStringList &paths);
    void setScanning(bool scanning);
    // Shows the state.
    void sync();
    void restyle();
    bool handleKey(QWidget *target, QKeyEvent *key);

    QStringList m_pictures;
    bool m_scanning = false;
    std::optional<QString> m_status;
    int m_index = 0;
    bool m_slideshow = false;
    Timer m_timer;
    // Bumped by every new load: a scan that finishes after a newer load is dropped.
    int m_scanGeneration = 0;

    ClmButton *m_back = nullptr;
    QLabel *m_title = nullptr;
    ClmButton *m_folderButton = nullptr;
    ClmButton *m_imagesButton = nullptr;
    QStackedWidget *m_body = nullptr;
    PictureEmptyState *m_empty = nullptr;
    QWidget *m_gridPage = nullptr;
    PlainLabel *m_statusLabel = nullptr;
    ClmButton *m_prev = nullptr;
    ClmButton *m_slideshowButton = nullptr;
    ClmButton *m_next = nullptr;
    QStackedWidget *m_content = nullptr;
    PictureGrid *m_grid = nullptr;
    PictureImageView *m_slide = nullptr;
    QPointer<PictureFullscreenDialog> m_fullscreen;
};
