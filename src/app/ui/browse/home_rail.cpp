/*
 * Builds a scrolling column of three panels: the current track, a few stations to start and a list
 * of keyboard shortcuts. The constructor creates the widgets once; after that only their texts,
 * styles and visibility change. Each change of the player runs syncNowPlaying, while restyle
 * reloads the strings and styles and then ends in the same method, so both paths leave the first
 * panel up to date. Clicks go out to the player, to the player screen or to the onPlay callback.
 */
#include "ui/browse/home_rail.h"

#include "domain/api/api_client.h"
#include "platform/fire_and_forget.h"
#include "state/locale_state.h"
#include "state/player_state.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/navigator.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/player/player_screen.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/player_style.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

// Stacks a heading over an empty inner layout. Owners add their widgets to that inner layout
// through content(), so the heading stays on top.
DeskPanel::DeskPanel(QWidget *parent) : QWidget(parent), m_heading(new PlainLabel(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(10);
    m_heading->setObjectName(QStringLiteral("panelHeading"));
    layout->addWidget(m_heading);
    m_content = new QVBoxLayout();
    m_content->setSpacing(0);
    layout->addLayout(m_content);
}

// The text goes in before restyle because the heading's font is chosen from the text. Setting a
// heading therefore also refreshes the panel's font and colours.
void DeskPanel::setHeading(const QString &heading)
{
    m_heading->setText(heading);
    restyle();
}

void DeskPanel::restyle()
{
    m_heading->setFont(PlayerStyle::display(16, m_heading->text()));
    PlayerStyle::setInk(m_heading, ClmColors::fg);
    update();
}

void DeskPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel of inset centres the 1 pixel border on whole pixels, which keeps it sharp and
    // within the widget.
    const QPainterPath shape = Painting::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18);
    p.fillPath(shape, Painting::withAlpha(ClmColors::elevated, 0.92));
    p.setPen(QPen(ClmColors::border, 1));
    p.drawPath(shape);
}

// Shows one station as a pressable row. The subtitle and the text styles are missing until
// setFallbackSubtitle is called; the rail's restyle does that for its rows.
RailStationRow::RailStationRow(const Channel &channel, const QString &coverUrl, QWidget *parent)
    : HomeTapTarget(parent), m_channel(channel), m_cover(new HomeCover(10, this)),
      m_name(new PlainLabel(channel.name, this)), m_subtitle(new PlainLabel(this))
{
    setObjectName(QStringLiteral("railStationRow"));
    setAccessibleName(channel.name);
    // Only 48 of these 52 pixels are drawn on. The last 4 form the gap to the next row, as the
    // panel's content layout has no spacing.
    setFixedHeight(52);
    m_cover->setGlyph(HomeParts::glyphOf(channel.name), 16);
    m_cover->setUrl(coverUrl);
    for (PlainLabel *label : {m_name, m_subtitle}) {
        label->setElideMode(Qt::ElideRight);
        // Without this the labels would be under the pointer in place of the row; with it, clicks
        // on the text press the row.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

// Does the row's restyling as well as its subtitle, so it must run again after a change of
// language or colours. The given text shows only for a station with neither genre nor collection.
void RailStationRow::setFallbackSubtitle(const QString &text)
{
    m_subtitle->setText(HomeParts::subtitleOf(m_channel, text));
    m_name->setFont(PlayerStyle::font(13, QFont::Bold));
    m_subtitle->setFont(PlayerStyle::font(11));
    PlayerStyle::setInk(m_name, ClmColors::fg);
    PlayerStyle::setInk(m_subtitle, ClmColors::mutedInk());
    update();
}

// Places the children by hand within the 48 pixel row: the cover at 4, 4, the name from 5 to 25
// and the subtitle from 25 to 42.
void RailStationRow::resizeEvent(QResizeEvent *)
{
    const int rowH = height() - 4;
    m_cover->setGeometry(4, (rowH - 40) / 2, 40, 40);
    const int textX = 4 + 40 + 10;
    // Keeps 32 pixels free on the right for the play icon that paintEvent draws. A row 240 wide
    // leaves 154 for text; a very narrow one gives 0 rather than a negative width.
    const int textW = qMax(0, width() - textX - 32);
    m_name->setGeometry(textX, rowH / 2 - 19, textW, 20);
    m_subtitle->setGeometry(textX, rowH / 2 + 1, textW, 17);
}

void RailStationRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Leaves out the gap below the row, so the hover colour and the focus ring do not touch the
    // next row.
    const QRectF r = QRectF(rect()).adjusted(0, 0, 0, -4);
    if (hovered())
        p.fillPath(Painting::roundedRect(r, 12), Painting::withAlpha(ClmColors::accent, 0.10));
    // The icon starts 26 pixels from the right edge, 6 past the end of the text, and is painted
    // rather than a child, so it is part of the row's click area.
    Icons::paint(p, QRectF(r.right() - 26, r.center().y() - 9, 18, 18), Icons::Play,
                 hovered() ? ClmColors::accent : ClmColors::mutedInk());
    paintFocusRing(p, r, 12);
}

namespace {
struct ShortcutHint {
    const char *keys;
    const char *caption;
};
// Fixed English texts in every language: they do not follow the hotkey settings.
constexpr ShortcutHint kShortcuts[] = {
    {"Ctrl+Alt+Space", "Play / Pause"},
    {"Ctrl+Alt+N", "Next"},
    {"Ctrl+Alt+P", "Previous"},
};
} // namespace

// Builds the panels from the given stations and then connects them. coverOf is called here, once
// per pick, and is not kept; onPlay is copied into each pick's click handler. Both must hold a
// function when there are stations, since calling an empty one throws.
DesktopRecommendedRail::DesktopRecommendedRail(const QList<Channel> &channels,
                                               std::function<QString(const Channel &)> coverOf,
                                               std::function<void(const Channel &)> onPlay, QWidget *parent)
    : QScrollArea(parent), m_player(HomeParts::player())
{
    setObjectName(QStringLiteral("desktopRecommendedRail"));
    setFixedWidth(kWidth);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // The body is fitted to the rail's width, and long names are elided instead of scrolled
    // sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget();
    body->setObjectName(QStringLiteral("railBody"));
    body->setMinimumWidth(0);
    body->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(12);

    m_nowPanel = new DeskPanel(body);
    m_nowPanel->setObjectName(QStringLiteral("railNowPlaying"));
    m_pickHint = new PlainLabel(m_nowPanel);
    m_pickHint->setObjectName(QStringLiteral("railPickHint"));
    m_pickHint->setWordWrap(true);
    m_nowPanel->content()->addWidget(m_pickHint);
    m_nowRow = new HomeTapTarget(m_nowPanel);
    m_nowRow->setObjectName(QStringLiteral("railNowRow"));
    m_nowRow->setFixedHeight(64);
    auto *row = new QHBoxLayout(m_nowRow);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(10);
    m_nowCover = new HomeCover(10, m_nowRow);
    m_nowCover->setFixedSize(56, 56);
    // An empty glyph makes the cover fall back to its music-note icon instead of a letter.
    m_nowCover->setGlyph(QString(), 16);
    row->addWidget(m_nowCover);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(0);
    m_nowTitle = new PlainLabel(m_nowRow);
    m_nowArtist = new PlainLabel(m_nowRow);
    m_nowChannel = new PlainLabel(m_nowRow);
    m_nowChannel->setObjectName(QStringLiteral("railNowChannel"));
    for (PlainLabel *label : {m_nowTitle, m_nowArtist, m_nowChannel}) {
        label->setElideMode(Qt::ElideRight);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(label);
    }
    row->addLayout(texts, 1);
    // The button is a child of the pressable row but takes its own clicks, so pausing does not
    // also open the player screen.
    m_nowToggle = new ClmButton(Icons::Play, m_nowRow);
    m_nowToggle->setObjectName(QStringLiteral("railToggle"));
    m_nowToggle->setFixedSize(34, 34);
    m_nowToggle->setFocusPolicy(Qt::StrongFocus);
    row->addWidget(m_nowToggle);
    m_nowPanel->content()->addWidget(m_nowRow);
    column->addWidget(m_nowPanel);

    m_picksPanel = new DeskPanel(body);
    m_picksPanel->setObjectName(QStringLiteral("railQuickPicks"));
    // mid() copes with a list shorter than kQuickPicks and simply returns what there is; an empty
    // list leaves the panel with its heading alone.
    for (const Channel &channel : channels.mid(0, kQuickPicks)) {
        auto *pick = new RailStationRow(channel, coverOf(channel), m_picksPanel);
        // Captures copies of the callback and the station, because the constructor's references
        // may be gone by the time of a click.
        connect(pick, &QAbstractButton::clicked, this, [onPlay, channel]() { onPlay(channel); });
        m_picksPanel->content()->addWidget(pick);
        m_rows.append(pick);
    }
    column->addWidget(m_picksPanel);

    m_keysPanel = new DeskPanel(body);
    m_keysPanel->setObjectName(QStringLiteral("railShortcuts"));
    for (const ShortcutHint &hint : kShortcuts) {
        auto *line = new QHBoxLayout();
        line->setContentsMargins(0, 4, 0, 4);
        line->setSpacing(10);
        auto *keys = new PlainLabel(QString::fromLatin1(hint.keys), m_keysPanel);
        keys->setObjectName(QStringLiteral("shortcutKeys"));
        keys->setContentsMargins(8, 3, 8, 3);
        auto *caption = new PlainLabel(QString::fromLatin1(hint.caption), m_keysPanel);
        caption->setObjectName(QStringLiteral("shortcutCaption"));
        line->addWidget(keys);
        line->addWidget(caption, 1);
        m_keysPanel->content()->addLayout(line);
        // The pairs are kept so that restyle can reach the labels later; the fonts and colours are
        // set there, not here.
        m_keys.append(qMakePair(keys, caption));
    }
    column->addWidget(m_keysPanel);
    column->addStretch(1);
    // The body is handed over once its layout is in place, as QScrollArea expects.
    setWidget(body);

    connect(m_nowToggle, &QAbstractButton::clicked, this, [this]() {
        if (m_player)
            fireAndForget(m_player->toggle());
    });
    connect(m_nowRow, &QAbstractButton::clicked, this, [this]() { PlayerScreen::open(Navigator::of(this)); });
    if (m_player)
        connect(m_player, &Observable::changed, this, &DesktopRecommendedRail::syncNowPlaying);
    // This first call also fills the now-playing panel, as restyle ends in syncNowPlaying. Without
    // it the hint and the track row would both be visible until the player's first change.
    restyle();
    Restyle::follow(this, [this]() { restyle(); });
}

// Asks isHidden(), which tells whether the row itself was hidden, rather than isVisible(), which
// would be false whenever the rail is not on screen.
QString DesktopRecommendedRail::nowChannelText() const { return m_nowRow->isHidden() ? QString() : m_nowChannel->text(); }

// Shows either the hint or the track row, never both. Without a player it behaves as when nothing
// is playing.
void DesktopRecommendedRail::syncNowPlaying()
{
    const bool playing = m_player && m_player->nowPlaying();
    m_pickHint->setVisible(!playing);
    m_nowRow->setVisible(playing);
    // The hidden row keeps the previous track's texts, which is why nowChannelText checks for
    // hiding first. Below this point both the player and its current track are known to exist.
    if (!playing)
        return;
    const NowPlaying &now = *m_player->nowPlaying();
    m_nowCover->setUrl(HomeParts::trackCoverUrl(HomeParts::api(), now.track.coverUrl));
    m_nowTitle->setText(now.track.title);
    m_nowArtist->setText(now.track.artistName);
    m_nowChannel->setText(now.channel.name);
    // The icon follows what the player has been asked to do and shows the action a click would
    // take, so Pause appears while playing is wanted.
    m_nowToggle->setGlyph(m_player->wantPlaying() ? Icons::Pause : Icons::Play);
    m_nowToggle->setToolTip(m_player->wantPlaying() ? QStringLiteral("Pause") : QStringLiteral("Play"));
}

// Reloads every text and style that depends on language or colours. Without a locale object it
// uses a default AppStrings. It creates no widgets, so it can run as often as needed.
void DesktopRecommendedRail::restyle()
{
    LocaleState *locale = HomeParts::locale();
    m_strings = locale ? locale->s() : AppStrings();
    m_nowPanel->setHeading(m_strings.t(QStringLiteral("local.now_playing")));
    m_picksPanel->setHeading(m_strings.t(QStringLiteral("home.quick_picks")));
    m_keysPanel->setHeading(m_strings.t(QStringLiteral("home.shortcuts")));
    m_pickHint->setText(m_strings.t(QStringLiteral("home.pick_station")));
    m_pickHint->setFont(PlayerStyle::font(13));
    PlayerStyle::setInk(m_pickHint, ClmColors::mutedInk());
    m_nowTitle->setFont(PlayerStyle::font(13, QFont::Bold));
    PlayerStyle::setInk(m_nowTitle, ClmColors::fg);
    m_nowArtist->setFont(PlayerStyle::font(12));
    PlayerStyle::setInk(m_nowArtist, ClmColors::mutedInk());
    m_nowChannel->setFont(PlayerStyle::font(11));
    PlayerStyle::setInk(m_nowChannel, Painting::withAlpha(ClmColors::accent, 0.9));
    m_nowToggle->setColor(ClmColors::accent);
    const QString fallback = m_strings.t(QStringLiteral("home.channel_fallback"));
    for (RailStationRow *row : m_rows)
        row->setFallbackSubtitle(fallback);
    for (const auto &[keys, caption] : m_keys) {
        keys->setFont(PlayerStyle::font(10.5, QFont::DemiBold));
        PlayerStyle::setInk(keys, ClmColors::fg);
        // HexArgb keeps the alpha channel, which a plain colour name would drop: half-transparent
        // white becomes #80ffffff. The sheet repeats the text colour beside the background and
        // border, so the key caps carry their full look in one place.
        keys->setStyleSheet(QStringLiteral("background:%1;border:1px solid %2;border-radius:6px;color:%3;")
                                .arg(ClmColors::bg.name(QColor::HexArgb), ClmColors::border.name(QColor::HexArgb),
                                     ClmColors::fg.name(QColor::HexArgb)));
        caption->setFont(PlayerStyle::font(12));
        PlayerStyle::setInk(caption, ClmColors::mutedInk());
    }
    // Comes last so that the track row or the hint is brought up to date along with the new texts
    // and styles.
    syncNowPlaying();
}
