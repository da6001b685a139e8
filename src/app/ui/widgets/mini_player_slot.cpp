/*
 * Shows the title, artist and picture of what is playing, with a button that toggles playback.
 * Both player states are watched, and a change in either runs rebuild(), which derives the whole
 * display anew from them. A local item takes precedence over a cloud track. The button changes
 * nothing here itself: it sends a toggle command, and the display follows when the player state
 * reports the change.
 */
#include "mini_player_slot.h"

#include "core/api_client.h"
#include "core/clm_colors.h"
#include "core/media_url.h"
#include "core/transport_routing.h"
#include "platform/app_scope.h"
#include "platform/fire_and_forget.h"
#include "state/local_player_state.h"
#include "state/locale_state.h"
#include "state/player_state.h"
#include "ui/kit/icons.h"
#include "ui/kit/network_image.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Starts from the application font, so the family is kept while size and weight are replaced.
QFont sized(int pixelSize, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// The mark of a local item in place of a cover.
class LocalMark : public QWidget {
public:
    explicit LocalMark(QWidget *parent) : QWidget(parent) {}
    // A plain field: whoever changes it must call update() for the other icon to appear.
    bool video = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(Painting::roundedRect(QRectF(rect()), 8), Painting::withAlpha(ClmColors::accent, 0.14));
        // The inset of 12 on each side leaves a 24 by 24 icon in the 48 by 48 mark.
        Icons::paint(p, QRectF(rect()).adjusted(12, 12, -12, -12), video ? Icons::Movie : Icons::AudioTrack, ClmColors::accent);
    }
};
} // namespace

MiniPlayerSlot::MiniPlayerSlot(QWidget *parent)
    : QWidget(parent), m_cover(new NetworkImage(this)), m_localMark(new LocalMark(this)), m_title(new PlainLabel(this)),
      m_artist(new PlainLabel(this)), m_toggle(new QToolButton(this))
{
    setObjectName(QStringLiteral("miniPlayerSlot"));
    setFixedHeight(kHeight);
    // Without a scope both player pointers stay null, and rebuild() shows the empty state.
    if (AppScope *scope = AppScope::current()) {
        m_player = scope->watch<PlayerState>(this, [this]() { rebuild(); });
        m_localPlayer = scope->watch<LocalPlayerState>(this, [this]() { rebuild(); });
    }

    auto *row = new QHBoxLayout(this);
    // The margins of 12 above and below the 48 high picture add up to kHeight, 72. Change them
    // together.
    row->setContentsMargins(20, 12, 20, 12);
    row->setSpacing(14);
    m_cover->setFixedSize(48, 48);
    m_cover->setRadius(8);
    m_cover->setDecodeMaxSide(160);
    m_cover->setPlaceholderColor(Painting::withAlpha(ClmColors::muted, 0.18));
    m_localMark->setFixedSize(48, 48);
    // Cover and mark share one place in the row: rebuild() shows one and hides the other, and a
    // hidden widget takes no room in a layout.
    row->addWidget(m_cover);
    row->addWidget(m_localMark);

    auto *texts = new QVBoxLayout();
    texts->setSpacing(2);
    // This stretch and the one after the artist keep the two labels vertically centred.
    texts->addStretch(1);
    m_title->setFont(sized(14, QFont::DemiBold));
    m_title->setElideMode(Qt::ElideRight);
    m_artist->setFont(sized(12, QFont::Normal));
    m_artist->setElideMode(Qt::ElideRight);
    QPalette titlePal = m_title->palette();
    titlePal.setColor(QPalette::WindowText, ClmColors::fg);
    m_title->setPalette(titlePal);
    QPalette artistPal = m_artist->palette();
    artistPal.setColor(QPalette::WindowText, ClmColors::muted);
    m_artist->setPalette(artistPal);
    texts->addWidget(m_title);
    texts->addWidget(m_artist);
    texts->addStretch(1);
    row->addLayout(texts, 1);

    m_toggle->setObjectName(QStringLiteral("miniPlayerToggle"));
    m_toggle->setFixedSize(40, 40);
    m_toggle->setIconSize(QSize(24, 24));
    m_toggle->setAutoRaise(true);
    m_toggle->setCursor(Qt::PointingHandCursor);
    m_toggle->setFocusPolicy(Qt::NoFocus);
    // A radius of 20 on the 40 by 40 button makes a circle. HexArgb keeps the alpha of the colours
    // in the style sheet.
    m_toggle->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 20px; background: %1; }"
                                           "QToolButton:hover { background: %2; }")
                                .arg(ClmColors::accent.name(QColor::HexArgb),
                                     ClmColors::accent.lighter(112).name(QColor::HexArgb)));
    // The players are read at the click, and the handler returns without waiting for the command
    // to finish.
    connect(m_toggle, &QToolButton::clicked, this, [this]() {
        fireAndForget(routeTransport(TransportCommand::toggle, m_player, m_localPlayer));
    });
    row->addWidget(m_toggle);
    // Fills in the present state, so the slot doesn't wait for the first change.
    rebuild();
}

QString MiniPlayerSlot::title() const { return m_title->text(); }

QString MiniPlayerSlot::artist() const { return m_artist->text(); }

// Each branch sets both texts and the visibility of cover and mark, so nothing of the previous
// item remains when the source changes.
void MiniPlayerSlot::rebuild()
{
    // The player the transport keys act on: the local one while it holds an item.
    bool playing = false;
    if (m_localPlayer && m_localPlayer->current()) {
        const LocalMediaItem &item = *m_localPlayer->current();
        m_title->setText(item.title);
        m_artist->setText(item.artist.value_or(QString()));
        // The cast holds because the constructor puts a LocalMark in m_localMark. The header
        // declares it as QWidget since the class is local to this file.
        static_cast<LocalMark *>(m_localMark)->video = item.isVideo;
        m_cover->hide();
        m_localMark->show();
        m_localMark->update();
        playing = m_localPlayer->playing();
    } else if (m_player && m_player->nowPlaying()) {
        const Track &track = m_player->nowPlaying()->track;
        m_title->setText(track.title);
        m_artist->setText(track.artistName);
        // Without an API client there is no base to resolve the cover address against, so the
        // cover is cleared.
        m_cover->setUrl(m_player->api() ? abs(*m_player->api(), track.coverUrl) : QString());
        m_localMark->hide();
        m_cover->show();
        playing = m_player->playing();
    } else {
        m_title->clear();
        m_artist->clear();
        m_cover->setUrl(QString());
        m_localMark->hide();
        m_cover->show();
    }
    m_toggle->setIcon(Icons::icon(playing ? Icons::Pause : Icons::Play, ClmColors::accentInk, 24));
    // Default strings serve when there is no scope to read the locale from.
    AppStrings strings;
    if (AppScope *scope = AppScope::current())
        strings = scope->read<LocaleState>()->s();
    m_toggle->setToolTip(playing ? strings.pause() : strings.play());
    // The button has an icon and no text, so screen readers get the tooltip as its name.
    m_toggle->setAccessibleName(m_toggle->toolTip());
}

void MiniPlayerSlot::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), ClmColors::elevated);
    // A line one pixel high along the top edge, drawn over the background.
    p.fillRect(QRect(0, 0, width(), 1), ClmColors::border);
}
