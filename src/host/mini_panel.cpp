/*
 * Shows the bridge's now-playing record in a small fixed-size window and sends the user's input
 * back through the bridge. The refresh methods copy the bridge's values into the widgets made by
 * build(), with slider signals blocked so that showing a value does not send it back. Button
 * clicks become invoke() calls at once, while slider moves update the bridge first and send their
 * command after a short one-shot delay. The mouse handlers move the window when its background is
 * dragged.
 */
#include "mini_panel.h"

#include "cover_image.h"
#include "elided_line.h"
#include "media_controls_bridge.h"
#include "touch_bar_model.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QWindow>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {
constexpr qint64 kScrubCommitMs = 120;
constexpr qint64 kVolumeCommitMs = 50;
constexpr int kCover = 72;
constexpr int kMargin = 12;

const QColor kCard(0x1c, 0x1c, 0x22, 236);
const QColor kPrimaryText(0xf4, 0xf4, 0xf8);
const QColor kSecondaryText(0xb4, 0xb4, 0xc0);

// Turns a value into whole slider steps, rounding down: 2.5 seconds at 1000 steps per second give
// 2500. Zero, negative, NaN and infinite values give 0.
int steps(double value, int perUnit)
{
    if (!std::isfinite(value) || value <= 0)
        return 0;
    // The cap is applied while the number is still a double, because converting a double beyond
    // int's range is undefined.
    return int(std::min(std::floor(value * perUnit), double(INT_MAX)));
}

QString playSymbolName(bool playing)
{
    // The icon shows what a click will do, so playing gives the pause symbol.
    return playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
}

QToolButton *controlButton(QWidget *parent, int side, const QString &symbolName, const QString &tip)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFixedSize(side, side);
    button->setIconSize(QSize(side - 8, side - 8));
    button->setIcon(TouchBarModel::symbol(symbolName));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}


} // namespace

MiniPanel::MiniPanel(MediaControlsBridge &bridge, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_bridge(bridge)
{
    setWindowTitle(QStringLiteral("Calimora Music"));
    setAttribute(Qt::WA_TranslucentBackground);
    // Hidden, never destroyed, when closed.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Closing the panel must not count as closing the program's last window.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedSize(kWidth, kHeight);
    build();
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // Must follow build(), since the refresh methods use the child widgets without testing them
    // for null.
    refresh();
}

void MiniPanel::build()
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, kPrimaryText);
    palette.setColor(QPalette::ButtonText, kPrimaryText);
    palette.setColor(QPalette::Text, kPrimaryText);
    setPalette(palette);

    m_art = new QLabel(this);
    m_art->setGeometry(kMargin, kMargin, kCover, kCover);
    m_art->setAlignment(Qt::AlignCenter);

    const int textLeft = kMargin + kCover + 12;
    // With the text starting at x = 96, the title is 320 - 96 - 12 - 20 = 192 wide. The 20 keeps
    // it clear of the close button, which starts at x = 294.
    const int textWidth = kWidth - textLeft - kMargin - 20;
    auto *title = new ElidedLine(this);
    QFont titleFont = font();
    titleFont.setPointSizeF(13);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setGeometry(textLeft, kMargin - 2, textWidth, 20);
    m_title = title;

    auto *artist = new ElidedLine(this);
    QFont smallFont = font();
    smallFont.setPointSizeF(11);
    artist->setFont(smallFont);
    QPalette secondary = artist->palette();
    secondary.setColor(QPalette::WindowText, kSecondaryText);
    artist->setPalette(secondary);
    artist->setGeometry(textLeft, kMargin + 19, textWidth + 20, 17);
    m_artist = artist;

    // The two smaller buttons sit 4 pixels lower to share a centre line with the 36-pixel play
    // button: 56 + 14 and 52 + 18 both give 70.
    const int row = kMargin + 40;
    m_previous = controlButton(this, 28, QStringLiteral("backward.fill"), tr("Previous"));
    m_previous->move(textLeft - 4, row + 4);
    m_play = controlButton(this, 36, QStringLiteral("play.fill"), tr("Play/Pause"));
    m_play->move(textLeft + 26, row);
    m_next = controlButton(this, 28, QStringLiteral("forward.fill"), tr("Next"));
    m_next->move(textLeft + 64, row + 4);
    connect(m_previous, &QToolButton::clicked, this, [this] { m_bridge.invoke(QStringLiteral("previous")); });
    connect(m_play, &QToolButton::clicked, this, [this] { m_bridge.invoke(QStringLiteral("playPause")); });
    connect(m_next, &QToolButton::clicked, this, [this] { m_bridge.invoke(QStringLiteral("next")); });

    m_time = new QLabel(QStringLiteral("0:00"), this);
    m_time->setTextFormat(Qt::PlainText);
    // Digits of one width keep the right-aligned time from shifting as it counts.
    QFont timeFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    timeFont.setPointSizeF(11);
    m_time->setFont(timeFont);
    m_time->setPalette(secondary);
    m_time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const int timeLeft = textLeft + 96;
    m_time->setGeometry(timeLeft, row + 8, kWidth - kMargin - timeLeft, 20);

    m_position = new QSlider(Qt::Horizontal, this);
    m_position->setRange(0, kPositionSteps);
    m_position->setValue(0);
    m_position->setFocusPolicy(Qt::NoFocus);
    m_position->setAccessibleName(tr("Position"));
    m_position->setGeometry(kMargin, kMargin + kCover + 6, kWidth - 2 * kMargin, 22);
    // valueChanged fires for changes made by code as well as by the user, so code that sets the
    // slider later has to block its signals or it would start a seek.
    connect(m_position, &QSlider::valueChanged, this, &MiniPanel::miniScrub);

    auto *speaker = new QLabel(this);
    speaker->setPixmap(TouchBarModel::symbol(QStringLiteral("speaker.wave.2.fill")).pixmap(16, 16));
    const int bottom = kHeight - kMargin - 20;
    speaker->setGeometry(kMargin, bottom + 2, 16, 16);

    m_volume = new QSlider(Qt::Horizontal, this);
    m_volume->setRange(0, kVolumeSteps);
    m_volume->setFocusPolicy(Qt::NoFocus);
    m_volume->setAccessibleName(tr("Volume"));
    m_volume->setGeometry(kMargin + 24, bottom, kWidth - 2 * kMargin - 24, 20);
    connect(m_volume, &QSlider::valueChanged, this, &MiniPanel::miniVolumeChanged);

    // Frameless: a small close button in the corner; closing only hides.
    m_close = new QToolButton(this);
    m_close->setAutoRaise(true);
    m_close->setText(QStringLiteral("×"));
    m_close->setToolTip(tr("Close"));
    m_close->setAccessibleName(tr("Close"));
    m_close->setFocusPolicy(Qt::NoFocus);
    m_close->setGeometry(kWidth - 26, 6, 20, 20);
    connect(m_close, &QToolButton::clicked, this, &QWidget::hide);
}

void MiniPanel::refresh()
{
    refreshTexts();
    refreshPlay();
    refreshPosition();
    refreshVolume();
    refreshTime();
}

void MiniPanel::refreshVolume()
{
    const QSignalBlocker blocker(m_volume);
    m_volume->setValue(steps(m_bridge.volume(), kVolumeSteps));
}

void MiniPanel::refreshChrome()
{
    refreshTexts();
    refreshPlay();
    refreshTime();
}

void MiniPanel::refreshProgress()
{
    refreshPlay();
    refreshPosition();
    refreshTime();
}

void MiniPanel::refreshTexts()
{
    const QString artist = m_bridge.artist().isEmpty() ? QStringLiteral("Calimora Music") : m_bridge.artist();
    // The cast holds because build() created m_title and m_artist as ElidedLine.
    static_cast<ElidedLine *>(m_title)->setFullText(m_bridge.title());
    m_title->setToolTip(plainToolTip(m_bridge.title()));
    static_cast<ElidedLine *>(m_artist)->setFullText(artist);
    m_artist->setToolTip(plainToolTip(artist));
    const QImage &cover = m_bridge.artworkImage();
    m_showsAppIcon = cover.isNull();
    const qreal dpr = devicePixelRatioF();
    m_art->setPixmap(QPixmap::fromImage(roundedCover(cover, kCover, 8, dpr)));
}

void MiniPanel::refreshPlay()
{
    const QString name = playSymbolName(m_bridge.playing());
    // Skips setting the same icon again on progress updates. m_playSymbol starts empty, so the
    // first call does set it.
    if (name == m_playSymbol)
        return;
    m_playSymbol = name;
    m_play->setIcon(TouchBarModel::symbol(name));
}

void MiniPanel::refreshPosition()
{
    if (m_bridge.scrubbingTouch())
        return;
    const QSignalBlocker blocker(m_position);
    // A zero, NaN or infinite duration counts as 0.1 s, which leaves a range of 0 to 100 instead
    // of an empty one.
    const double duration = std::isfinite(m_bridge.durationSec()) ? std::max(0.1, m_bridge.durationSec()) : 0.1;
    // The range comes before the value because a slider clamps its value to the current range: a
    // position of 200 s would be cut off by the range of a shorter previous track.
    m_position->setRange(0, std::max(1, steps(duration, kPositionSteps)));
    m_position->setValue(steps(m_bridge.positionSec(), kPositionSteps));
}

void MiniPanel::refreshTime()
{
    m_time->setText(MediaControlsBridge::formatTime(m_bridge.positionSec()) + QStringLiteral(" / ") +
                    MediaControlsBridge::formatTime(m_bridge.durationSec()));
}

// Runs on each user change of the position slider; a value of 83500 becomes 83.5 s. The flag is
// set first so that refreshPosition() does not pull the handle away before commitMiniScrub()
// clears it.
void MiniPanel::miniScrub(int value)
{
    m_bridge.setScrubbingTouch(true);
    m_bridge.setDraggedPosition(double(value) / kPositionSteps);
    refreshTime();
    m_scrubCommit = Scheduler::instance().singleShot(kScrubCommitMs, [this] { commitMiniScrub(); });
}

void MiniPanel::commitMiniScrub()
{
    m_bridge.setScrubbingTouch(false);
    const double position = m_bridge.positionSec();
    // A position that is not finite becomes 0. The limit of 9.0e15 is below 2^53, so whole
    // milliseconds are exact in a double and fit a qint64; 12.3456 s is sent as 12345.
    const double ms = std::isfinite(position) ? std::trunc(std::clamp(position * 1000.0, 0.0, 9.0e15)) : 0.0;
    m_bridge.invoke(QStringLiteral("seek"), {{QStringLiteral("positionMs"), qint64(ms)}});
}

void MiniPanel::miniVolumeChanged(int value)
{
    m_bridge.setVolumeFromView(double(value) / kVolumeSteps);
    m_volumeCommit = Scheduler::instance().singleShot(kVolumeCommitMs, [this] { commitMiniVolume(); });
}

void MiniPanel::commitMiniVolume()
{
    // Reads the volume when the timer fires, so the command carries the bridge's current value and
    // not the one that started the timer.
    m_bridge.invoke(QStringLiteral("setVolume"), {{QStringLiteral("volume"), m_bridge.volume()}});
}

QString MiniPanel::titleText() const
{
    return static_cast<ElidedLine *>(m_title)->fullText();
}

QString MiniPanel::artistText() const
{
    return static_cast<ElidedLine *>(m_artist)->fullText();
}

QString MiniPanel::timeText() const
{
    return m_time->text();
}

QImage MiniPanel::coverImage() const
{
    return m_art->pixmap().toImage();
}

void MiniPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(255, 255, 255, 28));
    painter.setBrush(kCard);
    // The half-pixel inset puts the one-pixel outline on the outermost pixels: 0 to 320 becomes
    // 0.5 to 319.5. Without it, half the line would fall outside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

void MiniPanel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // The window manager moves it where it can; otherwise it follows the pointer
    // here.
    if (QWindow *window = windowHandle(); window && window->startSystemMove()) {
        // The window manager now does the moving, so m_dragging stays false and mouseMoveEvent()
        // leaves the window alone.
        event->accept();
        return;
    }
    m_dragging = true;
    // Keeps the grabbed point under the pointer. A press at (500, 300) on a window at (400, 250)
    // stores (100, 50); moving to (520, 310) then puts the window at (420, 260).
    m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    event->accept();
}

void MiniPanel::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return QWidget::mouseMoveEvent(event);
    move(event->globalPosition().toPoint() - m_dragOffset);
    event->accept();
}

void MiniPanel::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}
