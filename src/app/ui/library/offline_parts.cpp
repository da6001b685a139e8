/*
 * Supplies the rows of an offline page: a clickable tile with an icon and up to two lines, a thin
 * divider, an offer with a download button, and the row for one download task. The offer and
 * download rows share the label factory line(), whose labels look up their ink at each paint,
 * while the buttons take their colour once, at construction. A download row is built from the task
 * as it stands at that moment. The buttons are created here without handlers, so their clicks must
 * be connected by whoever uses the rows.
 */
#include "ui/library/offline_parts.h"

#include "ui/kit/clm_colors.h"
#include "ui/kit/ink.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/library/offline_screen.h"
#include "ui/profile/desktop_playback_parts.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/player_style.h"
#include "ui/widgets/progress_ring.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Side of the square that holds a tile's leading icon. It is reserved with or without the circle,
// so titles start at the same x in both kinds of tile.
constexpr int kAvatar = 40;

// A label that re-inks itself on every paint, so it follows the palette.
class InkedLabel : public PlainLabel {
public:
    InkedLabel(std::function<QColor()> ink, QWidget *parent) : PlainLabel(parent), m_ink(std::move(ink)) {}

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // The ink has to be set before the base class paints, or the text would be drawn in the
        // previous colour.
        Ink::set(this, m_ink());
        PlainLabel::paintEvent(event);
    }

private:
    std::function<QColor()> m_ink;
};

// Makes a one-line label that is cut with an ellipsis when the row is narrow. The ink is passed as
// a function, not a colour, so that it can be evaluated again at each paint.
PlainLabel *line(QWidget *parent, qreal size, QFont::Weight weight, std::function<QColor()> ink)
{
    auto *l = new InkedLabel(std::move(ink), parent);
    l->setFont(PlayerStyle::font(size, weight));
    l->setElideMode(Qt::ElideRight);
    // Ignoring the width hint lets the layout make the label narrower than its text. With a normal
    // policy a long title would push the row wider instead of being elided.
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // A starting ink only; the first paint replaces it with the one the function returns.
    Ink::set(l, ClmColors::fg);
    return l;
}

QColor fgInk() { return ClmColors::fg; }
QColor mutedInk() { return ClmColors::mutedInk(); }

// The mark before a download: an icon in a colour, or the spinning ring.
class StateMark : public QWidget {
public:
    // The state is fixed for the life of the mark. Only a running download gets the ring, as a
    // child widget.
    StateMark(DownloadTaskState state, QWidget *parent) : QWidget(parent), m_state(state)
    {
        setFixedSize(40, 40);
        if (state == DownloadTaskState::downloading) {
            auto *ring = new ProgressRing(this);
            ring->setObjectName(QStringLiteral("downloadRing"));
            // Centres the ring in the 40 pixel square: 8 + 24 + 8.
            ring->setGeometry(8, 8, 24, 24);
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The child ring does its own painting, so nothing is drawn beneath it.
        if (m_state == DownloadTaskState::downloading)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The clock in muted ink is the default and serves a pending task; done and error replace
        // both icon and colour.
        Icons::Name icon = Icons::Schedule;
        QColor colour = ClmColors::mutedInk();
        if (m_state == DownloadTaskState::done) {
            icon = Icons::CheckCircle;
            colour = QColor::fromRgba(DownloadTile::kDone);
        } else if (m_state == DownloadTaskState::error) {
            icon = Icons::ErrorOutline;
            colour = FormField::errorColor();
        }
        Icons::paintCentred(p, rect(), icon, colour, 18);
    }

private:
    DownloadTaskState m_state;
};
} // namespace

// ---- OfflineTile ----

OfflineTile::OfflineTile(Icons::Name icon, QString title, QString subtitle, QWidget *parent, bool avatar)
    : QAbstractButton(parent), m_icon(icon), m_title(std::move(title)), m_subtitle(std::move(subtitle)), m_avatar(avatar)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The title is painted by hand and not set as the button's text, so assistive tools need it as
    // the accessible name.
    setAccessibleName(m_title);
}

// The vertical policy is Fixed, so this height is what a layout gives the tile: 48 for a title
// alone, 60 with a subtitle. The width is only a starting hint, as the tile expands sideways.
QSize OfflineTile::sizeHint() const { return {240, m_subtitle.isEmpty() ? 48 : 60}; }

void OfflineTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (m_hovered && isEnabled())
        p.fillPath(Painting::roundedRect(r, 12), Painting::withAlpha(ClmColors::fg, 0.05));
    const QColor muted = ClmColors::mutedInk();
    int left = 8;
    const QRect lead(left, height() / 2 - kAvatar / 2, kAvatar, kAvatar);
    if (m_avatar) {
        p.setPen(Qt::NoPen);
        p.setBrush(Painting::withAlpha(ClmColors::accent, 0.2));
        p.drawEllipse(QRectF(lead));
        Icons::paintCentred(p, lead, m_icon, ClmColors::legible(ClmColors::accent, ClmColors::bg, ClmColors::kLargeRatio), 22);
    } else {
        Icons::paintCentred(p, lead, m_icon, isEnabled() ? ClmColors::fg : muted, 22);
    }
    // QRect::right() is the last pixel inside the rectangle, hence the + 1. The square covers 8 to
    // 47, so the text starts at 48 + 14 = 62.
    left = lead.right() + 1 + 14;
    // An avatar tile keeps 40 pixels free at the right for the chevron, whose box begins 36 from
    // the edge, leaving a gap of 4 after the text.
    const int right = width() - (m_avatar ? 40 : 12);
    const QFont titleFont = PlayerStyle::font(15, QFont::Medium);
    const QFont subFont = PlayerStyle::font(12);
    const QFontMetrics tm(titleFont);
    const QFontMetrics sm(subFont);
    // Title and subtitle are centred as one block with 2 pixels between them. With line heights of
    // 18 and 15 the block is 35, so in a tile 60 high it starts at 30 - 17 = 13.
    const int block = tm.height() + (m_subtitle.isEmpty() ? 0 : 2 + sm.height());
    const int top = height() / 2 - block / 2;
    p.setFont(titleFont);
    p.setPen(ClmColors::fg);
    p.drawText(QRect(left, top, right - left, tm.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               tm.elidedText(m_title, Qt::ElideRight, right - left));
    if (!m_subtitle.isEmpty()) {
        p.setFont(subFont);
        p.setPen(muted);
        p.drawText(QRect(left, top + tm.height() + 2, right - left, sm.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   sm.elidedText(m_subtitle, Qt::ElideRight, right - left));
    }
    if (m_avatar)
        Icons::paintCentred(p, QRect(width() - 36, 0, 28, height()), Icons::ChevronRight, muted, 22);
    if (hasFocus())
        PlaybackLook::paintFocusRing(p, rect(), 12);
}

void OfflineTile::keyPressEvent(QKeyEvent *event)
{
    // Return and Enter click the tile here; other keys, Space among them, go to the base class.
    // Auto-repeat is excluded so that holding the key down does not click again and again.
    if (!event->isAutoRepeat() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void OfflineTile::enterEvent(QEnterEvent *event)
{
    // paintEvent() reads this flag for the hover fill, so each change needs a repaint.
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void OfflineTile::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// ---- divider ----

OfflineDivider::OfflineDivider(QWidget *parent) : QWidget(parent)
{
    // An odd height puts the line exactly in the middle: it is drawn at y = 4, with 4 pixels above
    // and 4 below.
    setFixedHeight(9);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void OfflineDivider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(QRect(0, height() / 2, width(), 1), ClmColors::border);
}

// ---- OfferRow ----

OfferRow::OfferRow(const QString &title, const QString &subtitle, QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(0);
    m_title = line(this, 14, QFont::Normal, fgInk);
    m_title->setObjectName(QStringLiteral("offerTitle"));
    m_title->setText(title);
    m_subtitle = line(this, 12, QFont::Normal, mutedInk);
    m_subtitle->setObjectName(QStringLiteral("offerSubtitle"));
    m_subtitle->setText(subtitle);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    // The stretch gives the texts all the width the button leaves. Their own hints are ignored, so
    // they would not claim it themselves.
    row->addLayout(texts, 1);
    m_pull = new ClmButton(Icons::Download, this);
    m_pull->setObjectName(QStringLiteral("offerPull"));
    m_pull->setFocusPolicy(Qt::StrongFocus);
    m_pull->setGlyphSize(22);
    m_pull->setColor(ClmColors::legible(ClmColors::accent, ClmColors::card));
    row->addWidget(m_pull);
}

// ---- DownloadTile ----

QString DownloadTile::statusLine(const DownloadTask &task)
{
    switch (task.state) {
    case DownloadTaskState::pending:
        return QStringLiteral("Queued");
    case DownloadTaskState::downloading:
        return QStringLiteral("Downloading…");
    case DownloadTaskState::done:
        // A count below 1 leaves the size out, so the line reads just "Done".
        return task.bytes < 1 ? QStringLiteral("Done") : QStringLiteral("Done · ") + OfflineScreen::fmt(task.bytes);
    case DownloadTaskState::error:
        // An absent message and an empty one both give the bare "Failed", without a dangling
        // colon. A message "Disk full" gives "Failed: Disk full".
        return task.error && !task.error->isEmpty() ? QStringLiteral("Failed: ") + *task.error : QStringLiteral("Failed");
    }
    // Reached only if the state holds a value outside the four cases. With no default label,
    // compilers can warn when a new state is left unhandled.
    return {};
}

DownloadTile::DownloadTile(const DownloadTask &task, QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new StateMark(task.state, this));
    auto *texts = new QVBoxLayout();
    texts->setSpacing(0);
    PlainLabel *title = line(this, 14, QFont::DemiBold, fgInk);
    title->setObjectName(QStringLiteral("downloadTitle"));
    title->setText(task.track.title);
    m_status = line(this, 12, QFont::Normal, mutedInk);
    m_status->setObjectName(QStringLiteral("downloadStatus"));
    m_status->setText(statusLine(task));
    texts->addWidget(title);
    texts->addWidget(m_status);
    row->addLayout(texts, 1);
    // Only a finished or failed task gets a close button; for a pending or running one none is
    // created, so code that connects to it must allow for that.
    if (task.state == DownloadTaskState::done || task.state == DownloadTaskState::error) {
        m_close = new ClmButton(Icons::Close, this);
        m_close->setObjectName(QStringLiteral("downloadClose"));
        m_close->setFocusPolicy(Qt::StrongFocus);
        m_close->setGlyphSize(18);
        m_close->setPadding(6);
        m_close->setColor(ClmColors::mutedInk());
        row->addWidget(m_close);
    }
}

// Reads the label back, so it tells what the row was given and not the task's present state.
QString DownloadTile::status() const { return m_status->text(); }
