/*
 * Builds and runs a small card window with the current track, transport buttons, position and
 * volume sliders and the queue. The constructor creates the fixed parts once; only the queue rows
 * are thrown away and rebuilt, by setRows(). Clicks in a row leave as signals carrying its index,
 * and the list itself changes only through the next setRows(). placeAt() puts the card near a
 * click, and hiding it, by whatever route, ends in closed().
 */
#include "status_popover.h"

#include "elided_line.h"
#include "cover_image.h"
#include "touch_bar_model.h"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// The style sheet kStyle spells kPrimaryText (#f4f4f8) and kYellow (#ffd60a) out as text, so a
// change here must be repeated there.
const QColor StatusPopover::kTeal(0x40, 0xc8, 0xe0);
const QColor StatusPopover::kYellow(0xff, 0xd6, 0x0a);
const QColor StatusPopover::kPrimaryText(0xf4, 0xf4, 0xf8);
const QColor StatusPopover::kSecondaryText(0xb4, 0xb4, 0xc0);
const QColor StatusPopover::kTertiaryText(0x86, 0x86, 0x94);

namespace {
// An alpha of 242 out of 255 lets about 5 percent of the desktop through.
const QColor kCard(0x1c, 0x1c, 0x22, 242);
// Between the click and the card.
constexpr int kGap = 8;
constexpr int kMargin = 12;
// The queue's document is this wide; its rows 22 points high.
constexpr int kQueueWidth = 288;
constexpr int kRowHeight = 22;
constexpr int kMoveButton = 22;

// The card's look: the same dark, fixed colours as the floating mini panel,
// and a yellow ring on whatever has the keyboard focus.
const char *const kStyle =
    "QToolButton { background: transparent; border: 1px solid transparent; border-radius: 6px;"
    "  color: #f4f4f8; }"
    "QToolButton:hover { background: rgba(255,255,255,0.09); }"
    "QToolButton:pressed { background: rgba(255,255,255,0.18); }"
    "QToolButton:disabled { color: rgba(244,244,248,0.28); }"
    "QToolButton:focus, QPushButton:focus { border: 1px solid #ffd60a; }"
    "QPushButton#openApp { background: rgba(255,255,255,0.12); border-radius: 9px; padding: 1px 10px;"
    "  color: #f4f4f8; font-size: 11px; }"
    "QPushButton#openApp:hover { background: rgba(255,255,255,0.2); }"
    "QPushButton#openApp:focus { border: 1px solid #ffd60a; }"
    "QPushButton[queueEntry=\"true\"] { text-align: left; background: transparent;"
    "  border: 1px solid transparent; border-radius: 4px; padding: 0px 4px; color: #f4f4f8;"
    "  font-size: 11px; }"
    "QPushButton[queueEntry=\"true\"][active=\"true\"] { color: #ffd60a; font-weight: 600; }"
    "QPushButton[queueEntry=\"true\"]:hover { background: rgba(255,255,255,0.08); }"
    "QPushButton[queueEntry=\"true\"]:pressed { background: rgba(255,255,255,0.16); }"
    "QPushButton[queueEntry=\"true\"]:focus { border: 1px solid #ffd60a; }"
    "QSlider { min-height: 18px; }"
    "QSlider::groove:horizontal { height: 4px; background: rgba(255,255,255,0.18); border-radius: 2px; }"
    "QSlider::sub-page:horizontal { background: #e6e6ee; border-radius: 2px; }"
    "QSlider::handle:horizontal { width: 12px; height: 12px; margin: -4px 0; border-radius: 6px;"
    "  background: #f4f4f8; }"
    "QSlider::handle:horizontal:focus { background: #ffd60a; }"
    "QScrollArea, QWidget#queueStack { background: transparent; border: none; }"
    "QScrollBar:vertical { width: 6px; background: transparent; margin: 0; }"
    "QScrollBar::handle:vertical { background: rgba(255,255,255,0.28); border-radius: 3px; min-height: 24px; }"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }";

// QColor::name() gives "#rrggbb" without alpha, so a translucent colour would come out opaque.
// kTeal becomes "color: #40c8e0;".
QString colourRule(const QColor &colour)
{
    return QStringLiteral("color: %1;").arg(colour.name());
}

// Sizes are in pixels, not points, because the card and its queue rows have fixed pixel sizes that
// a larger font setting would overflow.
QFont pixelFont(const QFont &base, int pixels, QFont::Weight weight = QFont::Normal)
{
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

ElidedLine *line(QWidget *parent, const QFont &font, const QColor &colour)
{
    auto *label = new ElidedLine(parent);
    label->setFont(font);
    label->setStyleSheet(colourRule(colour));
    // With the Ignored policy the text's length makes no demand on the layout, so a long title
    // cannot push the cover or the card's edge.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // The height comes from the font alone, so a line without text takes as much room as one with
    // text.
    label->setFixedHeight(QFontMetrics(font).height() + 1);
    return label;
}

QToolButton *iconButton(QWidget *parent, const QString &symbolName, QSize size, const QString &name)
{
    auto *button = new QToolButton(parent);
    button->setFixedSize(size);
    // The icon is the shorter side less 12 pixels: a 36 x 32 button gets a 20 pixel icon, a 44 x
    // 40 one gets 28.
    const int side = std::min(size.width(), size.height()) - 12;
    button->setIconSize(QSize(side, side));
    button->setIcon(TouchBarModel::symbol(symbolName));
    button->setToolTip(name);
    // The button has no text, so the name given here is all that a screen reader can announce.
    button->setAccessibleName(name);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QLabel *timeLabel(QWidget *parent, Qt::Alignment alignment)
{
    auto *label = new QLabel(QStringLiteral("0:00"), parent);
    label->setTextFormat(Qt::PlainText);
    // Fixed-pitch digits and a fixed width keep the slider between the two labels from shifting as
    // the time runs.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(10);
    label->setFont(font);
    label->setStyleSheet(colourRule(StatusPopover::kSecondaryText));
    label->setAlignment(alignment | Qt::AlignVCenter);
    label->setFixedWidth(44);
    return label;
}

} // namespace

StatusPopover::StatusPopover(QWidget *parent) : QWidget(parent)
{
    // A popup closes on a click anywhere else. Wayland has no popup without
    // a parent window: there the card is a tool window that closes when it
    // loses the focus.
    m_closesOnDeactivate = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    setWindowFlags(m_closesOnDeactivate ? Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                        : Qt::Popup | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Calimora Music"));
    // Leaves the corners outside the rounded card clear; paintEvent() draws all of the background
    // there is.
    setAttribute(Qt::WA_TranslucentBackground);
    // Closing only hides the card, so the same widget and its contents can be shown again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The card does not count as a main window: closing it as the last visible one must not end
    // the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedSize(kWidth, kHeight);
    setStyleSheet(QString::fromLatin1(kStyle));
    build();
}

void StatusPopover::build()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    outer->setSpacing(6);
    buildHeader(outer);
    buildControls(outer);
    buildQueue(outer);
    // Puts the "Queue empty" line in place. It must come after buildQueue(), which creates the
    // stack and the layout that setRows() fills.
    setRows({});
}

void StatusPopover::buildHeader(QVBoxLayout *outer)
{
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    m_art = new QLabel(this);
    m_art->setTextFormat(Qt::PlainText);
    m_art->setFixedSize(kCover, kCover);
    m_art->setAlignment(Qt::AlignCenter);
    header->addWidget(m_art, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    const QFont base = font();
    m_title = line(this, pixelFont(base, 14, QFont::DemiBold), kPrimaryText);
    m_artist = line(this, pixelFont(base, 12), kSecondaryText);
    m_album = line(this, pixelFont(base, 11), kTertiaryText);
    m_lyric = line(this, pixelFont(base, 11, QFont::Medium), kYellow);
    m_hiRes = line(this, pixelFont(base, 10, QFont::Bold), kTeal);
    // Kept beside the style sheet so that hiResColour() can return it; setHiResColour() updates
    // both.
    m_hiRes->setProperty("colour", kTeal);
    for (ElidedLine *field : {m_title, m_artist, m_album, m_lyric, m_hiRes})
        texts->addWidget(field);
    // The stretch takes the spare height, which keeps the text lines together at the top and the
    // button at the bottom.
    texts->addStretch(1);
    m_openApp = new QPushButton(QStringLiteral("Open App"), this);
    m_openApp->setObjectName(QStringLiteral("openApp"));
    m_openApp->setFixedHeight(20);
    m_openApp->setCursor(Qt::PointingHandCursor);
    m_openApp->setFocusPolicy(Qt::StrongFocus);
    texts->addWidget(m_openApp, 0, Qt::AlignRight);
    header->addLayout(texts, 1);
    outer->addLayout(header);
}

void StatusPopover::buildControls(QVBoxLayout *outer)
{
    auto *transport = new QHBoxLayout;
    transport->setSpacing(10);
    m_previous = iconButton(this, QStringLiteral("backward.fill"), QSize(36, 32), QStringLiteral("Previous"));
    m_play = iconButton(this, QStringLiteral("play.fill"), QSize(44, 40), QStringLiteral("Play/Pause"));
    m_next = iconButton(this, QStringLiteral("forward.fill"), QSize(36, 32), QStringLiteral("Next"));
    // Equal stretches on both sides keep the three buttons centred.
    transport->addStretch(1);
    transport->addWidget(m_previous);
    transport->addWidget(m_play);
    transport->addWidget(m_next);
    transport->addStretch(1);
    outer->addLayout(transport);

    auto *position = new QHBoxLayout;
    position->setSpacing(6);
    m_elapsed = timeLabel(this, Qt::AlignLeft);
    m_scrubber = new QSlider(Qt::Horizontal, this);
    // An empty range holds the handle at 0 until a real length is set.
    m_scrubber->setRange(0, 0);
    m_scrubber->setAccessibleName(QStringLiteral("Position"));
    m_scrubber->setFocusPolicy(Qt::StrongFocus);
    m_remaining = timeLabel(this, Qt::AlignRight);
    m_remaining->setText(QStringLiteral("-0:00"));
    position->addWidget(m_elapsed);
    position->addWidget(m_scrubber, 1);
    position->addWidget(m_remaining);
    outer->addLayout(position);

    auto *volume = new QHBoxLayout;
    volume->setSpacing(8);
    auto *speaker = new QLabel(this);
    speaker->setTextFormat(Qt::PlainText);
    speaker->setFixedSize(16, 16);
    speaker->setPixmap(TouchBarModel::symbol(QStringLiteral("speaker.wave.2.fill")).pixmap(16, 16));
    m_volume = new QSlider(Qt::Horizontal, this);
    m_volume->setRange(0, kVolumeSteps);
    // Starts at 85 percent of the range, cut to a whole step. The range has to be set first: a new
    // slider ends at 99 and would clamp a larger value.
    m_volume->setValue(int(0.85 * kVolumeSteps));
    m_volume->setAccessibleName(QStringLiteral("Volume"));
    m_volume->setFocusPolicy(Qt::StrongFocus);
    volume->addWidget(speaker);
    volume->addWidget(m_volume, 1);
    outer->addLayout(volume);
}

void StatusPopover::buildQueue(QVBoxLayout *outer)
{
    auto *heading = new QLabel(QStringLiteral("Up Next"), this);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(pixelFont(font(), 11, QFont::DemiBold));
    heading->setStyleSheet(colourRule(kSecondaryText));
    outer->addSpacing(2);
    outer->addWidget(heading);

    m_queueScroll = new QScrollArea(this);
    m_queueScroll->setFrameShape(QFrame::NoFrame);
    // Nothing can be scrolled sideways, so what does not fit would be cut off; setRows() shortens
    // each label to the room it has.
    m_queueScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_queueScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Lets the stack follow the width of the view and grow with its rows. Otherwise it would keep
    // its own size when rows are added later.
    m_queueScroll->setWidgetResizable(true);
    m_queueScroll->setMinimumHeight(160);
    // Tab goes straight to the buttons in the rows instead of stopping at the scroll area first.
    m_queueScroll->setFocusPolicy(Qt::NoFocus);
    m_queueScroll->viewport()->setAutoFillBackground(false);
    // It has no parent yet: setWidget() below takes ownership. The layout is installed before that
    // call, as QScrollArea requires.
    m_queueStack = new QWidget;
    m_queueStack->setObjectName(QStringLiteral("queueStack"));
    m_queueStack->setAutoFillBackground(false);
    m_queueLayout = new QVBoxLayout(m_queueStack);
    m_queueLayout->setContentsMargins(0, 0, 2, 4);
    m_queueLayout->setSpacing(2);
    // Keeps a short queue packed at the top instead of spreading its rows over the whole height.
    m_queueLayout->setAlignment(Qt::AlignTop);
    m_queueScroll->setWidget(m_queueStack);
    outer->addWidget(m_queueScroll, 1);
}

void StatusPopover::clearRows()
{
    // Deleting the row's widget also deletes its three buttons, ends their connections and takes
    // the row out of the layout. It happens at once, so old and new rows never stand in the layout
    // together.
    for (const Row &row : std::as_const(m_rows))
        delete row.row;
    m_rows.clear();
    delete m_emptyLine;
    // Without the reset, the next call would delete the same label twice; deleting null does
    // nothing.
    m_emptyLine = nullptr;
}

// Replaces the whole list. The index in the row signals is the position in the list passed here
// last, so a receiver must apply it to that same order.
void StatusPopover::setRows(const QList<RowContent> &rows)
{
    clearRows();
    if (rows.isEmpty()) {
        m_emptyLine = new QLabel(m_queueStack);
        m_emptyLine->setTextFormat(Qt::PlainText);
        m_emptyLine->setFont(pixelFont(font(), 11));
        m_emptyLine->setStyleSheet(colourRule(kTertiaryText));
        const QString text = QStringLiteral("Queue empty — play from Search or Library");
        // The sentence is cut to 280 pixels (288 - 8); the tool tip holds it in full.
        m_emptyLine->setText(
            QFontMetrics(m_emptyLine->font()).elidedText(text, Qt::ElideRight, kQueueWidth - 8));
        m_emptyLine->setToolTip(text);
        m_queueLayout->addWidget(m_emptyLine);
        return;
    }
    const QFont moveFont = pixelFont(font(), 10);
    for (int i = 0; i < rows.size(); ++i) {
        const RowContent &content = rows.at(i);
        Row row;
        row.label = content.label;
        row.active = content.active;
        row.row = new QWidget(m_queueStack);
        row.row->setFixedHeight(kRowHeight);
        auto *layout = new QHBoxLayout(row.row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(2);
        // Each call also appends its button to the row's layout, so the order of the calls is the
        // order on screen: up, down, then the entry.
        auto move = [&](const QString &arrow, const QString &tip, bool enabled) {
            auto *button = new QToolButton(row.row);
            button->setText(arrow);
            button->setFont(moveFont);
            button->setToolTip(tip);
            button->setAccessibleName(tip);
            button->setEnabled(enabled);
            button->setFixedSize(kMoveButton, kRowHeight - 2);
            button->setFocusPolicy(Qt::StrongFocus);
            layout->addWidget(button, 0, Qt::AlignVCenter);
            return button;
        };
        // A move that is not possible disables its button but leaves it in place, so the entries
        // of all rows begin at the same point.
        row.up = move(QStringLiteral("↑"), QStringLiteral("Move up"), content.canMoveUp);
        row.down = move(QStringLiteral("↓"), QStringLiteral("Move down"), content.canMoveDown);

        row.entry = new QPushButton(row.row);
        // These two properties are what the [queueEntry="true"] and [active="true"] rules of
        // kStyle match. A style sheet does not notice a property that changes after the widget has
        // been styled, but rows are rebuilt on each change, so setting them here is enough.
        row.entry->setProperty("queueEntry", true);
        row.entry->setProperty("active", content.active);
        row.entry->setMinimumWidth(180);
        row.entry->setFixedHeight(kRowHeight - 2);
        row.entry->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        row.entry->setFocusPolicy(Qt::StrongFocus);
        row.entry->setCursor(Qt::PointingHandCursor);
        row.entry->setToolTip(plainToolTip(content.label));
        row.entry->setAccessibleName(content.label);
        const QString prefix = content.active ? QStringLiteral("▶ ") : QStringLiteral("   ");
        const QFont entryFont = pixelFont(font(), 11, content.active ? QFont::DemiBold : QFont::Normal);
        // The room left for the label: 288 less two buttons of 22, two gaps of 2 and another 14
        // gives 226 pixels, less the width of the prefix. The prefix is measured in the entry's
        // own font, because the active row is bolder.
        const int room = kQueueWidth - 2 * kMoveButton - 2 * 2 - 14 - QFontMetrics(entryFont).horizontalAdvance(prefix);
        QString shown = content.label;
        // A line break would make the button draw several lines in a height of 20 pixels.
        shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
        // "&" would mark a shortcut letter on a button.
        shown = QFontMetrics(entryFont).elidedText(shown, Qt::ElideRight, room);
        // Doubling comes after the shortening, so the width is measured on the text as seen and a
        // cut cannot fall between the two signs. "R&B" is set as "R&&B" and appears as "R&B".
        row.entry->setText(prefix + shown.replace(QLatin1Char('&'), QStringLiteral("&&")));
        layout->addWidget(row.entry, 1, Qt::AlignVCenter);

        // The index is captured by value: the loop variable is gone by the time a button is
        // clicked.
        connect(row.up, &QToolButton::clicked, this, [this, i] { Q_EMIT moveUpClicked(i); });
        connect(row.down, &QToolButton::clicked, this, [this, i] { Q_EMIT moveDownClicked(i); });
        connect(row.entry, &QPushButton::clicked, this, [this, i] { Q_EMIT rowClicked(i); });
        m_queueLayout->addWidget(row.row);
        m_rows.append(row);
    }
}

void StatusPopover::setCover(const QImage &cover)
{
    // Remembers that no cover was given; the null image still goes to roundedCover() below.
    m_showsAppIcon = cover.isNull();
    const qreal dpr = devicePixelRatioF();
    m_art->setPixmap(QPixmap::fromImage(roundedCover(cover, kCover, 10, dpr)));
}

void StatusPopover::setHiResColour(const QColor &colour)
{
    // The property alone would not repaint the line, and the style sheet alone could not be read
    // back as a colour, so both are set.
    m_hiRes->setProperty("colour", colour);
    m_hiRes->setStyleSheet(colourRule(colour));
}

QColor StatusPopover::hiResColour() const
{
    return m_hiRes->property("colour").value<QColor>();
}

// Centres the card under the click, turns it above when only that side has room, then pushes it
// inside the available area. For a 300 x 400 card on a 1920 x 1040 area at 0, 0, a click at (960,
// 10) gives (810, 18). A click at (1900, 1030) would reach down to 1438, so the card goes above at
// y = 622, and x = 1750 is pulled back to 1620.
QPoint StatusPopover::placement(QPoint click, QSize size, QRect available)
{
    int x = click.x() - size.width() / 2;
    int y = click.y() + kGap;
    const int above = click.y() - kGap - size.height();
    // Over the click when there is no room below but room above.
    if (y + size.height() > available.bottom() + 1 && above >= available.top())
        y = above;
    // QRect::right() is left + width - 1, hence the + 1. The inner max keeps the upper limit from
    // falling below the lower one, which std::clamp does not allow; a card wider than the area
    // then sits at its left edge.
    x = std::clamp(x, available.left(), std::max(available.left(), available.right() + 1 - size.width()));
    y = std::clamp(y, available.top(), std::max(available.top(), available.bottom() + 1 - size.height()));
    return {x, y};
}

void StatusPopover::placeAt(QPoint click)
{
    // A point outside every screen gives null; the primary screen stands in, and without any
    // screen the card stays where it is.
    QScreen *screen = QGuiApplication::screenAt(click);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    move(placement(click, size(), screen->availableGeometry()));
}

void StatusPopover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(255, 255, 255, 28));
    painter.setBrush(kCard);
    // Half a pixel inwards on each side puts the one-pixel outline on whole pixels and keeps the
    // window's edge from cutting it.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

void StatusPopover::keyPressEvent(QKeyEvent *event)
{
    // Keys arrive here when the focused child has not accepted them, so Escape works from any
    // control that lets it pass.
    if (event->key() == Qt::Key_Escape) {
        hide();
        event->accept();
        return;
    }
    // Enter presses the focused button, as Space does.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
        // With a slider in focus the cast gives null and the key goes on to the base class.
        // Auto-repeat is left out above, so holding Enter clicks once.
        if (auto *button = qobject_cast<QAbstractButton *>(focusWidget()); button && button->isEnabled()) {
            button->click();
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void StatusPopover::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Escape, a click elsewhere and the loss of focus all end in a hide, so this one place reports
    // each of them.
    Q_EMIT closed();
}

bool StatusPopover::event(QEvent *event)
{
    // Needed only where the card is a tool window; a Qt::Popup closes by itself. hide() runs
    // hideEvent() before it returns, so closed() goes out before the base class handles the
    // deactivation.
    if (event->type() == QEvent::WindowDeactivate && m_closesOnDeactivate && isVisible())
        hide();
    return QWidget::event(event);
}
