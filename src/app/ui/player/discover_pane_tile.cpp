/*
 * Draws one track as a card and turns pointer and keyboard input into two callbacks, play and
 * enqueue. A left press starts a timer; whichever comes first, the timer or the release, decides
 * between queueing and playing, with m_pressed and m_longPressed carrying the state between the
 * handlers. Colours are either pushed into the children by restyle(), which also runs on a change
 * of style, or read while painting.
 */
#include "ui/player/discover_pane_tile.h"

#include "ui/kit/clm_colors.h"
#include "ui/kit/icons.h"
#include "ui/kit/network_image.h"
#include "ui/kit/painted_widget.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/player_style.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <utility>

namespace {
constexpr qreal kCardRadius = 14;
constexpr qreal kCoverRadius = 8;
} // namespace

DiscoverPaneTile::DiscoverPaneTile(const Track &track, const QString &coverUrl, std::function<void()> play,
                                   std::function<void()> enqueue, QWidget *parent)
    : QWidget(parent), m_track(track), m_play(std::move(play)), m_enqueue(std::move(enqueue))
{
    setObjectName(QStringLiteral("discoverPaneTile"));
    setFocusPolicy(Qt::StrongFocus);
    // Makes Qt repaint the card when the pointer enters or leaves, which the hover tint in
    // paintEvent() relies on.
    setAttribute(Qt::WA_Hover);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 8, 8);
    row->setSpacing(12);

    m_cover = new NetworkImage(this);
    m_cover->setObjectName(QStringLiteral("tileCover"));
    m_cover->setFixedSize(kCover, kCover);
    m_cover->setRadius(kCoverRadius);
    // Three times the shown side, 144 pixels, which keeps the cover sharp on dense screens without
    // holding the full picture.
    m_cover->setDecodeMaxSide(kCover * 3);
    // The painter reads the colours when it runs; m_noteBox is kept so that restyle() can ask for
    // that repaint.
    m_noteBox = new PaintedWidget([](QPainter &p, const QRect &r) {
        p.fillPath(Painting::roundedRect(QRectF(r), kCoverRadius), ClmColors::secondary);
        const QRectF glyph(r.center().x() - 12 + 0.5, r.center().y() - 12 + 0.5, 24, 24);
        Icons::paint(p, glyph, Icons::MusicNote, ClmColors::onSurfaces(ClmColors::fg));
    });
    m_noteBox->setObjectName(QStringLiteral("tileNoteBox"));
    m_cover->setFallback(m_noteBox);
    m_cover->setUrl(coverUrl);
    row->addWidget(m_cover);

    auto *texts = new QVBoxLayout();
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    m_title = new PlainLabel(track.title, this);
    m_title->setObjectName(QStringLiteral("tileTitle"));
    m_title->setElideMode(Qt::ElideRight);
    m_artist = new PlainLabel(track.artistName, this);
    m_artist->setObjectName(QStringLiteral("tileArtist"));
    m_artist->setElideMode(Qt::ElideRight);
    texts->addStretch();
    texts->addWidget(m_title);
    texts->addWidget(m_artist);
    texts->addStretch();
    row->addLayout(texts, 1);

    m_queue = new ClmButton(Icons::Add, this);
    m_queue->setObjectName(QStringLiteral("tileQueueButton"));
    m_queue->setToolTip(QStringLiteral("Add to queue"));
    // Reachable with Tab, but a click on it does not move the keyboard focus.
    m_queue->setFocusPolicy(Qt::TabFocus);
    row->addWidget(m_queue);
    connect(m_queue, &QAbstractButton::clicked, this, [this]() {
        if (m_enqueue)
            m_enqueue();
    });

    // Has to come after the children are made, as restyle() uses the labels, the button and the
    // note box.
    restyle();
    Restyle::follow(this, [this]() { restyle(); });
}

DiscoverPaneTile::~DiscoverPaneTile() = default;

QString DiscoverPaneTile::titleText() const { return m_title->text(); }

QString DiscoverPaneTile::artistText() const { return m_artist->text(); }

// The labels and the button hold their fonts and colours, so these are set again; the note box and
// the card look theirs up while painting and need just an update.
void DiscoverPaneTile::restyle()
{
    m_title->setFont(PlayerStyle::font(14, QFont::DemiBold));
    m_artist->setFont(PlayerStyle::font(12));
    PlayerStyle::setInk(m_title, ClmColors::fg);
    PlayerStyle::setInk(m_artist, ClmColors::mutedInk());
    m_queue->setColor(ClmColors::accent);
    m_noteBox->update();
    update();
}

void DiscoverPaneTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = Painting::roundedRect(box, kCardRadius);
    p.fillPath(shape, ClmColors::card);
    // A press wins over hovering: 8 % of the foreground colour instead of 4 %.
    if (underMouse() || m_pressed)
        p.fillPath(shape, Painting::withAlpha(ClmColors::fg, m_pressed ? 0.08 : 0.04));
    if (hasFocus()) {
        // The 2 px pen straddles its path, so an inset of 1 keeps the ring within the card, and
        // the radius of 13 makes its outer edge follow the card's 14.
        p.setPen(QPen(ClmColors::accent, 2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(Painting::roundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kCardRadius - 1));
    }
}

void DiscoverPaneTile::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressed = true;
    m_longPressed = false;
    update();
    // The timer can fire after the card is gone, for example when the list was rebuilt during the
    // press; the guarded pointer is then null and the callback does nothing.
    QPointer<DiscoverPaneTile> self(this);
    m_longPress = Scheduler::instance().singleShot(kLongPressMs, [self]() {
        if (!self || !self->m_pressed)
            return;
        // The state is settled before the track is queued, so the release that follows finds
        // m_pressed false and does not play it as well.
        self->m_longPressed = true;
        self->m_pressed = false;
        self->update();
        if (self->m_enqueue)
            self->m_enqueue();
    });
    event->accept();
}

void DiscoverPaneTile::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    // Let go after 200 ms, the card plays and the timer never queues. Held for 600 ms, it queued
    // at 500 and the release does nothing more.
    m_longPress.cancel();
    // Worked out before the flags are cleared below, since it depends on both.
    const bool tap = m_pressed && !m_longPressed && rect().contains(event->position().toPoint());
    m_pressed = false;
    m_longPressed = false;
    update();
    // A release outside the card (a drag of the pager took the pointer) is
    // no tap.
    if (tap && m_play)
        m_play();
    event->accept();
}

void DiscoverPaneTile::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        if (m_play)
            m_play();
        // The base handler is skipped, so the key counts as handled and does not travel on to the
        // parent. Space plays just as Return and Enter do.
        return;
    }
    QWidget::keyPressEvent(event);
}

void DiscoverPaneTile::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    update();
}

void DiscoverPaneTile::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}
