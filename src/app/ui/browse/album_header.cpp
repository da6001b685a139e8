/*
 * Builds the top block of an album page and keeps it in step with what the page tells it. The
 * constructor makes a fixed-size cover beside a column of title, count line and wrapping buttons,
 * with a selection line below. From then on setAlbum() fills in cover and texts, and
 * setSelecting() changes button wording and shows or hides the selection line. Button clicks leave
 * only as signals, so whoever owns the header decides what they do. Inks and marks are refreshed
 * apart from the contents, through restyle().
 */
#include "ui/browse/album_header.h"

#include "ui/kit/clm_colors.h"
#include "ui/kit/icons.h"
#include "ui/kit/network_image.h"
#include "ui/kit/painted_widget.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/player_style.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {
// The stand-in for a missing cover: the elevated colour with an album mark.
QWidget *albumMark(QWidget *parent = nullptr)
{
    auto *mark = new PaintedWidget(
        [](QPainter &p, const QRect &r) {
            p.fillPath(Painting::roundedRect(QRectF(r), AlbumHeader::kCoverRadius), ClmColors::elevated);
            // The 40 by 40 glyph is centred by stepping back half its side: in a 112 pixel square
            // the centre is (56, 56), so it spans 36 to 76 both ways. Converting to QRectF first
            // avoids the rounding of QRect::center().
            const QRectF glyph(QPointF(QRectF(r).center()) - QPointF(20, 20), QSizeF(40, 40));
            Icons::paint(p, glyph, Icons::Album, ClmColors::mutedInk());
        },
        parent);
    mark->setObjectName(QStringLiteral("albumCoverMark"));
    return mark;
}

BusyButton *headerButton(BusyButton::Kind kind, const char *name, QWidget *parent)
{
    auto *button = new BusyButton(kind, parent);
    button->setObjectName(QLatin1String(name));
    // Strong focus lets both Tab and a click give the button the keyboard focus.
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}
} // namespace

AlbumHeader::AlbumHeader(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("albumHeader"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(12);

    auto *top = new QHBoxLayout();
    top->setSpacing(16);
    m_cover = new QWidget(this);
    m_cover->setObjectName(QStringLiteral("albumCover"));
    m_cover->setFixedSize(kCoverSide, kCoverSide);
    m_coverStack = new QStackedLayout(m_cover);
    m_coverStack->setContentsMargins(0, 0, 0, 0);
    // The mark is the first widget in the stack, which makes it the current one, so the cover area
    // is filled before setAlbum() is ever called.
    m_mark = albumMark(m_cover);
    m_coverStack->addWidget(m_mark);
    top->addWidget(m_cover, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout();
    texts->setSpacing(6);
    m_title = new PlainLabel(this);
    m_title->setObjectName(QStringLiteral("albumTitle"));
    m_title->setMaxLines(2);
    m_count = new PlainLabel(this);
    m_count->setObjectName(QStringLiteral("albumTrackCount"));
    m_count->setWordWrap(true);
    m_count->setFont(PlayerStyle::font(14));
    texts->addWidget(m_title);
    texts->addWidget(m_count);

    auto *buttons = new QWidget(this);
    buttons->setObjectName(QStringLiteral("albumButtons"));
    auto *flow = new FlowLayout(buttons, 8);
    m_play = headerButton(BusyButton::Kind::Filled, "albumPlayButton", buttons);
    m_play->setLeadingIcon(Icons::Play);
    m_queue = headerButton(BusyButton::Kind::Outlined, "albumQueueButton", buttons);
    m_cache = headerButton(BusyButton::Kind::Outlined, "albumCacheButton", buttons);
    m_cache->setText(QStringLiteral("Cache"));
    flow->addWidget(m_play);
    flow->addWidget(m_queue);
    flow->addWidget(m_cache);
    texts->addSpacing(4);
    texts->addWidget(buttons);
    // Takes up the spare height, so the texts and buttons stay together at the top when the cover
    // is taller than they are.
    texts->addStretch(1);
    top->addLayout(texts, 1);
    column->addLayout(top);

    m_selected = new PlainLabel(this);
    m_selected->setObjectName(QStringLiteral("albumSelectedCount"));
    m_selected->setFont(PlayerStyle::font(14, QFont::DemiBold));
    m_selected->hide();
    column->addWidget(m_selected);

    // Inside the list's viewport a label would take the Text role; the inks
    // below are set on WindowText.
    for (PlainLabel *label : {m_title, m_count, m_selected})
        label->setForegroundRole(QPalette::WindowText);

    connect(m_play, &QAbstractButton::clicked, this, &AlbumHeader::playClicked);
    connect(m_queue, &QAbstractButton::clicked, this, &AlbumHeader::queueClicked);
    connect(m_cache, &QAbstractButton::clicked, this, &AlbumHeader::cacheClicked);

    // Gives the play and queue buttons their first texts, which are set nowhere else; it needs all
    // buttons and labels to exist, as does restyle().
    setSelecting(false, 0);
    restyle();
    Restyle::follow(this, [this]() { restyle(); });
}

// The image widget is made on the first non-empty URL, reused for later ones and dropped when the
// URL is empty, so coverImage() is null exactly while the mark stands in.
void AlbumHeader::setAlbum(const QString &coverUrl, const QString &title, const QString &countLine)
{
    if (coverUrl.isEmpty()) {
        if (m_image) {
            // Deletion waits for the event loop, but the pointer is cleared at once, so a new URL
            // arriving before then gets a fresh image. The old one is still in the stack
            // meanwhile, hence the explicit switch to the mark.
            m_image->deleteLater();
            m_image = nullptr;
        }
        m_coverStack->setCurrentWidget(m_mark);
    } else {
        if (!m_image) {
            m_image = new NetworkImage(m_cover);
            m_image->setObjectName(QStringLiteral("albumCoverImage"));
            m_image->setRadius(kCoverRadius);
            // Three times the shown side, 112 * 3 = 336, bounds the decoded size.
            m_image->setDecodeMaxSide(kCoverSide * 3);
            // Placeholder and fallback each get a mark of their own, apart from m_mark, which
            // stays in the stack.
            m_image->setPlaceholder(albumMark());
            m_image->setFallback(albumMark());
            m_coverStack->addWidget(m_image);
        }
        m_image->setUrl(coverUrl);
        // Adding a widget to a stack that already holds one does not make it current, so the
        // switch must be made here.
        m_coverStack->setCurrentWidget(m_image);
    }
    m_title->setText(title);
    // The display font is chosen from the title itself, so it is set again with each new title.
    m_title->setFont(PlayerStyle::display(22, title));
    m_count->setText(countLine);
    updateGeometry();
}

void AlbumHeader::setSelecting(bool selecting, int selectedCount)
{
    m_play->setText(selecting ? QStringLiteral("Play selected") : QStringLiteral("Play all"));
    m_queue->setText(selecting ? QStringLiteral("Queue selected") : QStringLiteral("Queue all"));
    // The new texts differ in width, so the buttons report new size hints and the flow can wrap
    // them again.
    for (BusyButton *b : {m_play, m_queue})
        b->updateGeometry();
    // The text is set even while the line is hidden, so it is already right when it appears.
    m_selected->setText(QString::number(selectedCount) + QStringLiteral(" selected"));
    m_selected->setVisible(selecting);
    updateGeometry();
}

void AlbumHeader::restyle()
{
    PlayerStyle::setInk(m_title, ClmColors::fg);
    PlayerStyle::setInk(m_count, ClmColors::mutedInk());
    PlayerStyle::setInk(m_selected, ClmColors::legible(ClmColors::accent, ClmColors::bg));
    // The album marks read the colours while painting.
    for (QWidget *w : m_cover->findChildren<QWidget *>())
        w->update();
}
