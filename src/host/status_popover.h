#pragma once
#include <QColor>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

class ElidedLine;
class QLabel;
class QPushButton;
class QScrollArea;
class QSlider;
class QToolButton;
class QVBoxLayout;

// The tray's popup player: a frameless 320 × 440 card with the cover, the
// track's lines, "Open App", the transport buttons, the position and volume
// sliders and the queue. It only holds and lays out its views; the
// status-bar controller fills them and answers their signals. Built once,
// then only hidden and shown; it closes on a click elsewhere and on Escape.
class StatusPopover : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 440;
    static constexpr int kCover = 96;
    // Slider steps per second of position; the volume slider has 1000 steps.
    static constexpr int kPositionSteps = 1000;
    static constexpr int kVolumeSteps = 1000;

    // What one queue row shows.
    struct RowContent {
        QString label;
        bool active = false;
        bool canMoveUp = false;
        bool canMoveDown = false;
    };
    // One queue row as built.
    struct Row {
        QWidget *row = nullptr;
        QToolButton *up = nullptr;
        QToolButton *down = nullptr;
        QPushButton *entry = nullptr;
        QString label;
        bool active = false;
    };

    static const QColor kTeal;
    static const QColor kYellow;
    static const QColor kPrimaryText;
    static const QColor kSecondaryText;
    static const QColor kTertiaryText;

    explicit StatusPopover(QWidget *parent = nullptr);

    // Where the card goes for a click at `click`: centred under it, or over
    // it when there is no room below (a tray at the bottom of the screen),
    // and always inside `available`.
    static QPoint placement(QPoint click, QSize size, QRect available);
    // Moves the card next to `click` on the screen under it.
    void placeAt(QPoint click);

    // The queue rows; replaces every row. An empty list shows the empty line.
    void setRows(const QList<RowContent> &rows);
    const QList<Row> &rows() const { return m_rows; }
    // The line shown when the queue is empty; null while there are rows.
    QLabel *emptyLine() const { return m_emptyLine; }

    ElidedLine *titleField() const { return m_title; }
    ElidedLine *artistField() const { return m_artist; }
    ElidedLine *albumField() const { return m_album; }
    ElidedLine *lyricField() const { return m_lyric; }
    ElidedLine *hiResField() const { return m_hiRes; }
    QLabel *artView() const { return m_art; }
    QPushButton *openAppButton() const { return m_openApp; }
    QToolButton *previousButton() const { return m_previous; }
    QToolButton *playButton() const { return m_play; }
    QToolButton *nextButton() const { return m_next; }
    QSlider *scrubber() const { return m_scrubber; }
    QSlider *volumeSlider() const { return m_volume; }
    QLabel *elapsedField() const { return m_elapsed; }
    QLabel *remainingField() const { return m_remaining; }
    QScrollArea *queueScroll() const { return m_queueScroll; }
    QWidget *queueStack() const { return m_queueStack; }

    // The cover (rounded), or the application's icon when `cover` is null.
    void setCover(const QImage &cover);
    bool showsAppIcon() const { return m_showsAppIcon; }
    void setHiResColour(const QColor &colour);
    QColor hiResColour() const;

Q_SIGNALS:
    void rowClicked(int index);
    void moveUpClicked(int index);
    void moveDownClicked(int index);
    // After the card was hidden, however that happened.
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool event(QEvent *event) override;

private:
    void build();
    void buildHeader(QVBoxLayout *outer);
    void buildControls(QVBoxLayout *outer);
    void buildQueue(QVBoxLayout *outer);
    void clearRows();

    QLabel *m_art = nullptr;
    ElidedLine *m_title = nullptr;
    ElidedLine *m_artist = nullptr;
    ElidedLine *m_album = nullptr;
    ElidedLine *m_lyric = nullptr;
    ElidedLine *m_hiRes = nullptr;
    QPushButton *m_openApp = nullptr;
    QToolButton *m_previous = nullptr;
    QToolButton *m_play = nullptr;
    QToolButton *m_next = nullptr;
    QSlider *m_scrubber = nullptr;
    QSlider *m_volume = nullptr;
    QLabel *m_elapsed = nullptr;
    QLabel *m_remaining = nullptr;
    QScrollArea *m_queueScroll = nullptr;
    QWidget *m_queueStack = nullptr;
    QVBoxLayout *m_queueLayout = nullptr;
    QLabel *m_emptyLine = nullptr;
    QList<Row> m_rows;
    bool m_showsAppIcon = true;
    // Without popup windows (Wayland) the card closes when it loses the focus.
    bool m_closesOnDeactivate = false;
};
