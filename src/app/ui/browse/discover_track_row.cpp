/*
 * Draws one track line and turns mouse and key input into two callbacks, play and toggle, supplied
 * by the owner. Taps and keys meet in tap(), which picks the callback by whether the row is
 * selectable; a double click undoes the first tap where needed and plays. Input does not change
 * m_selected here: the owner updates its own record and calls setSelected(), which brings the
 * checkbox and the tint into line.
 */
#include "ui/browse/discover_track_row.h"

#include "ui/browse/discover_feed.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/player_style.h"
#include "ui/widgets/song_select.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <utility>

DiscoverTrackRow::DiscoverTrackRow(int number, const JsonMap &track, bool selected, bool selectable,
                                   std::function<void()> play, std::function<void()> toggle, QWidget *parent)
    : QWidget(parent), m_selected(selected), m_selectable(selectable), m_playAction(std::move(play)),
      m_toggle(std::move(toggle))
{
    setObjectName(QStringLiteral("discoverTrackRow"));
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(52);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(12);
    if (m_selectable) {
        m_check = songSelectCheckbox([this]() {
            if (m_toggle)
                m_toggle();
        }, selected, this);
        // Neither the box nor the play button takes focus, so the row is a single Tab stop and its
        // keyPressEvent() receives Enter and Space.
        m_check->setFocusPolicy(Qt::NoFocus);
        row->addWidget(m_check);
    } else {
        m_number = new PlainLabel(QString::number(number), this);
        m_number->setFixedWidth(28);
        m_number->setAlignment(Qt::AlignCenter);
        row->addWidget(m_number);
    }
    auto *middle = new QVBoxLayout();
    middle->setSpacing(2);
    m_title = new PlainLabel(DiscoverFeed::text(track.value(QLatin1String("title"))), this);
    m_title->setElideMode(Qt::ElideRight);
    m_title->setFont(PlayerStyle::font(14, QFont::DemiBold));
    m_artist = new PlainLabel(DiscoverFeed::text(track.value(QLatin1String("artist_name"))), this);
    m_artist->setElideMode(Qt::ElideRight);
    m_artist->setFont(PlayerStyle::font(12));
    middle->addWidget(m_title);
    middle->addWidget(m_artist);
    row->addLayout(middle, 1);
    m_play = new ClmButton(Icons::PlayCircle, this);
    m_play->setObjectName(QStringLiteral("discoverRowPlay"));
    m_play->setGlyphSize(32);
    m_play->setFocusPolicy(Qt::NoFocus);
    row->addWidget(m_play);
    connect(m_play, &QAbstractButton::clicked, this, [this]() {
        if (m_playAction)
            m_playAction();
    });
    restyle();
    Restyle::follow(this, [this]() { restyle(); });
}

QString DiscoverTrackRow::titleText() const { return m_title->text(); }

void DiscoverTrackRow::setSelected(bool selected)
{
    m_selected = selected;
    if (m_check) {
        // Setting the box from the owner's state must not pass for a click: with its signals
        // blocked, no listener hears toggled() and flips the selection again.
        const QSignalBlocker block(m_check);
        m_check->setChecked(selected);
    }
    update();
}

// A selectable row without a toggle callback does nothing; it does not fall through to playing.
void DiscoverTrackRow::tap()
{
    if (m_selectable) {
        if (m_toggle)
            m_toggle();
    } else if (m_playAction) {
        m_playAction();
    }
}

// A tap counts on release and only inside the row, so pressing and then dragging off cancels it.
void DiscoverTrackRow::mouseReleaseEvent(QMouseEvent *event)
{
    // The release that ends a double tap is not a tap of its own.
    const bool afterDouble = std::exchange(m_doubleTapped, false);
    if (!afterDouble && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tap();
    QWidget::mouseReleaseEvent(event);
}

// Qt sends press, release, double click, release. On an unselected selectable row the first
// release selects it, this handler toggles it back and plays, and the flag swallows the last
// release. On a numbered row the first release has played, and the flag keeps the second one from
// playing again.
void DiscoverTrackRow::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseDoubleClickEvent(event);
    // The first click of the pair toggled a selectable row: a double tap
    // plays and leaves the selection as it was.
    m_doubleTapped = true;
    // A numbered row played on the first tap already.
    if (!m_selectable)
        return;
    if (m_toggle)
        m_toggle();
    if (m_playAction)
        m_playAction();
}

void DiscoverTrackRow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        tap();
        return;
    }
    QWidget::keyPressEvent(event);
}

void DiscoverTrackRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_selected) {
        QColor fill = ClmColors::accent;
        fill.setAlphaF(0.08);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(rect(), 10, 10);
    }
    if (hasFocus()) {
        p.setPen(QPen(ClmColors::accent, 2));
        p.setBrush(Qt::NoBrush);
        // The pen is 2 wide and centred on its path, so the rectangle is pulled in by 1 on each
        // side to keep the ring inside the row.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
    }
}

void DiscoverTrackRow::restyle()
{
    PlayerStyle::setInk(m_title, ClmColors::fg);
    PlayerStyle::setInk(m_artist, ClmColors::mutedInk());
    // The number label exists only on rows that are not selectable.
    if (m_number)
        PlayerStyle::setInk(m_number, ClmColors::mutedInk());
    m_play->setColor(ClmColors::accent);
    update();
}
