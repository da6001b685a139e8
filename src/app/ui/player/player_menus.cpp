/*
 * Builds the player's two bottom sheets and starts what their entries lead to. Both openers read
 * the app state, fill a column through addEntry and pass it to openSheet, which measures and shows
 * it. A chosen entry first closes its sheet and then runs its action, which checks a guarded
 * pointer to the screen because the screen may be gone by then. Titles and icon shapes stay as
 * they were when the sheet opened; only some icon colours follow later changes.
 */
#include "ui/player/player_menus.h"

#include "l10n/app_strings.h"
#include "platform/app_scope.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "state/audio_effects_state.h"
#include "state/eco_state.h"
#include "state/favorite_state.h"
#include "state/locale_state.h"
#include "state/player_state.h"
#include "ui/browse/album_detail_screen.h"
#include "ui/browse/browse_routes.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/navigator.h"
#include "ui/kit/restyle.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/player/pending_page.h"
#include "ui/player/play_tracks.h"
#include "ui/player/player_menu_entry.h"
#include "ui/player/player_screen.h"

#include <QPointer>
#include <QVBoxLayout>

namespace {
const QColor kEcoGreen = QColor::fromRgba(0xFF3DDC97);
const QColor kHeartRed = QColor::fromRgba(0xFFE11D48);
constexpr qint64 kSnackMs = 4000;

// Pushes `page` on the navigator of `screen`; a missing page (an opener that
// gave none) pushes the pending page named `title`.
void pushOn(QWidget *screen, QWidget *page, const QString &title)
{
    Navigator *nav = Navigator::of(screen);
    if (!nav) {
        // Without a navigator nobody takes the page over, so it is deleted here. Deleting null is
        // fine when the opener gave none.
        delete page;
        return;
    }
    fireAndForget(nav->push(page ? page : new PendingPage(title)));
}

// Opens one of the screens of the more sheet, or its pending page.
void openPage(QWidget *screen, const std::function<QWidget *()> &opener, const QString &title)
{
    // Calling an empty std::function throws, so it is tested first. The null passed on instead
    // makes pushOn create the pending page.
    pushOn(screen, opener ? opener() : nullptr, title);
}

// A column of entries on the elevated surface, sized to its content.
QWidget *sheetColumn(const QString &name)
{
    // Created without a parent: the column belongs to nobody until openSheet hands it to the
    // sheet.
    auto *content = new QWidget();
    content->setObjectName(name);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(8, 12, 8, 16);
    layout->setSpacing(0);
    return content;
}

// Adds an entry that, when chosen, closes the sheet and then runs `act`.
PlayerMenuEntry *addEntry(QWidget *content, const QString &name, Icons::Name glyph, const QString &title,
                          std::function<void()> act)
{
    auto *entry = new PlayerMenuEntry(glyph, title, content);
    entry->setObjectName(name);
    content->layout()->addWidget(entry);
    // An entry without an action, such as the information line, gets no connection, so a click on
    // it would not close the sheet either.
    if (act) {
        QObject::connect(entry, &QAbstractButton::clicked, content, [entry, act = std::move(act)]() {
            // The sheet is looked up from the entry when it is clicked, since the column is not
            // yet in a sheet when the entry is added. The action runs even if no sheet is found,
            // and the entry is not used after close().
            if (BottomSheet *sheet = BottomSheet::of(entry))
                sheet->close();
            act();
        });
    }
    return entry;
}

// Comes last, after all entries are in, because the height is measured from the column as it
// stands. The column must have the QVBoxLayout that sheetColumn gives it, as the cast is not
// checked.
void openSheet(PlayerScreen *screen, QWidget *content)
{
    // Takes up the height left over when the sheet is taller than its entries, so the rows stay
    // packed at the top.
    static_cast<QVBoxLayout *>(content->layout())->addStretch(1);
    BottomSheet::Options options;
    options.background = ClmColors::elevated;
    options.radius = 20;
    // The entries and the sheet's handle area.
    const int wanted = content->sizeHint().height() + 40;
    const int windowHeight = screen->window() ? qMax(1, screen->window()->height()) : 600;
    // The seven rows of the more sheet need 6 * 56 + 68 + 28 of margins = 432, with the handle
    // 472, which is 0.59 of a window 800 high. In a window 400 high the 1.18 is cut to 0.95. The
    // window height is kept at 1 or more so the division holds.
    options.heightFactor = qBound(0.2, double(wanted) / windowHeight, 0.95);
    BottomSheet::open(screen, content, options);
}

AudioEffectsState *effectsState()
{
    // A failed read must not keep the sheet from opening: it is logged, and the null result leaves
    // the effects icon in the default ink.
    try {
        return AppScope::current()->read<AudioEffectsState>();
    } catch (...) {
        logSetAside(lcUi(), "reading the audio effects for the player's more sheet");
        return nullptr;
    }
}
} // namespace

namespace PlayerMenus {

// One shared set, handed out by reference. The entries look into it when they are chosen, so an
// opener assigned while a sheet is open already counts.
Pages &pages()
{
    static Pages p;
    return p;
}


QString infoSubtitle(const Track &track, const AppStrings &strings)
{
    // Each part brings its own leading dot, so a missing one leaves no gap. A duration of 65
    // seconds gives 1:05, and 3725 gives 62:05, as minutes are not split into hours. A duration or
    // count below 1 is left out.
    QString out = track.artistName;
    const QString dot = QStringLiteral(" · ");
    if (track.durationSec >= 1)
        out += dot + QString::number(track.durationSec / 60) + QLatin1Char(':')
               + QStringLiteral("%1").arg(track.durationSec % 60, 2, 10, QLatin1Char('0'));
    if (track.playCount >= 1)
        out += dot + strings.t(QStringLiteral("dl.plays")).replace(QStringLiteral("{n}"), QString::number(track.playCount));
    if (track.downloadCount >= 1)
        out += dot
               + strings.t(QStringLiteral("dl.downloads")).replace(QStringLiteral("{n}"), QString::number(track.downloadCount));
    return out;
}

void _openArtistFor(PlayerScreen *screen, Track track)
{
    // The artist page is built only once a navigator is found, so it is not left without an owner.
    if (Navigator *nav = Navigator::of(screen))
        fireAndForget(nav->push(BrowseRoutes::artistPageFor(track)));
}

void openMoreSheet(PlayerScreen *screen)
{
    if (!screen)
        return;
    // The actions capture this pointer instead of the raw one: it turns null when the screen is
    // destroyed, and each action tests it before use.
    QPointer<PlayerScreen> self(screen);
    AppScope *scope = AppScope::current();
    PlayerState *player = scope->read<PlayerState>();
    // Eco mode and the sleep timer are read once, so the entries on offer and their icon shapes
    // hold for as long as this sheet is open.
    const bool eco = scope->read<EcoState>()->enabled();
    const bool sleeping = player->sleepEndsAt().has_value();

    QWidget *content = sheetColumn(QStringLiteral("moreSheet"));
    addEntry(content, QStringLiteral("karaokeEntry"), Icons::Mic, QStringLiteral("Stem Karaoke"), [self]() {
        if (self)
            openPage(self, pages().karaoke, QStringLiteral("Stem Karaoke"));
    });
    PlayerMenuEntry *staff =
        addEntry(content, QStringLiteral("staffExportEntry"), Icons::MusicNote, QStringLiteral("AI Staff Export"), [self]() {
            if (!self)
                return;
            // Read when the entry is chosen, not when the sheet opens: the player may have moved
            // to another track or stopped in between.
            const std::optional<NowPlaying> &np = AppScope::current()->read<PlayerState>()->nowPlaying();
            if (!np)
                return;
            const Track track = np->track;
            pushOn(self, pages().staffExport ? pages().staffExport(track) : nullptr, QStringLiteral("AI Staff Export"));
        });
    staff->setSubtitle(QStringLiteral("Analyse audio → printable score PDF"));
    PlayerMenuEntry *ecoEntry = addEntry(content, QStringLiteral("ecoEntry"), Icons::Eco,
                                         eco ? QStringLiteral("Eco-Streaming · on") : QStringLiteral("Eco-Streaming"), [self]() {
                                             if (self)
                                                 openPage(self, pages().eco, QStringLiteral("Eco-Streaming"));
                                         });
    if (eco)
        ecoEntry->setIconColor(kEcoGreen);
    addEntry(content, QStringLiteral("waveEntry"), Icons::PhoneLink, QStringLiteral("Wave Transfer"), [self]() {
        if (self)
            openPage(self, pages().wave, QStringLiteral("Wave Transfer"));
    });
    // In eco mode the switch is not offered at all; the screen's own flag keeps its value.
    if (!eco) {
        const bool shown = screen->showVisualizer();
        PlayerMenuEntry *viz = addEntry(content, QStringLiteral("visualizerEntry"), Icons::Equalizer,
                                        shown ? QStringLiteral("Hide visualizer") : QStringLiteral("Show visualizer"),
                                        [self]() {
                                            // Flips the value the screen has now, which may differ
                                            // from the one the title was made from.
                                            if (self)
                                                self->setShowVisualizer(!self->showVisualizer());
                                        });
        viz->setGlyph(Icons::Equalizer, shown);
    }
    PlayerMenuEntry *effects = addEntry(content, QStringLiteral("effectsEntry"), Icons::Headphones, QStringLiteral("Live Effects"),
                                        [self]() {
                                            if (self)
                                                openPage(self, pages().audioEffects, QStringLiteral("Live Effects"));
                                        });
    PlayerMenuEntry *sleep =
        addEntry(content, QStringLiteral("sleepEntry"), Icons::Timer, QStringLiteral("Sleep & Wake"), [self]() {
            if (self)
                openPage(self, pages().sleepWake, QStringLiteral("Sleep & Wake"));
        });
    // Entries start out filled, so this is what gives the timer an outlined icon while no sleep is
    // set.
    sleep->setGlyph(Icons::Timer, sleeping);

    // The colours that come from the palette's accent follow it; the effects
    // icon also follows the effect switches while the sheet is open.
    QPointer<AudioEffectsState> fx(effectsState());
    // The entries are held as bare pointers. They are children of the column, which is also the
    // context object of the signal connection below, so that connection ends together with them.
    auto recolour = [effects, sleep, fx, sleeping]() {
        const bool live = fx && (fx->acoustic() || fx->spatial());
        // An invalid colour puts the entry back to the default ink.
        effects->setIconColor(live ? ClmColors::accent : QColor());
        sleep->setIconColor(sleeping ? ClmColors::accent : QColor());
    };
    // Run once by hand, because the two followers below only react to later changes.
    recolour();
    Restyle::follow(content, recolour);
    if (fx)
        QObject::connect(fx, &Observable::changed, content, recolour);
    openSheet(screen, content);
}

void openContextMenu(PlayerScreen *screen)
{
    if (!screen)
        return;
    AppScope *scope = AppScope::current();
    const std::optional<NowPlaying> &np = scope->read<PlayerState>()->nowPlaying();
    // Checked before the column is created, so an early return leaves nothing behind.
    if (!np)
        return;
    // The actions capture this copy, so the menu keeps acting on the track it was opened for even
    // when the player has moved on.
    const Track track = np->track;
    const AppStrings s = scope->read<LocaleState>()->s();
    const bool favourite = scope->read<FavoriteState>()->isNetFav(track);
    QPointer<PlayerScreen> self(screen);

    QWidget *content = sheetColumn(QStringLiteral("contextMenu"));
    addEntry(content, QStringLiteral("artistEntry"), Icons::Person, QStringLiteral("Go to artist"), [self, track]() {
        if (self)
            _openArtistFor(self, track);
    });
    // The album action dereferences albumId without a test of its own and relies on this one.
    if (track.albumId) {
        addEntry(content, QStringLiteral("albumEntry"), Icons::Album, QStringLiteral("Go to album"), [self, track]() {
            // The page is never null here, so the title for a pending page is not used and can
            // stay empty.
            if (self)
                pushOn(self, new AlbumDetailScreen(*track.albumId, track.albumTitle), QString());
        });
    }
    PlayerMenuEntry *fav = addEntry(content, QStringLiteral("favoriteEntry"), Icons::Heart,
                                    s.t(favourite ? QStringLiteral("player.unfavorite") : QStringLiteral("player.add_favorite")),
                                    [self, track]() {
                                        if (self)
                                            fireAndForget(self->_toggleFavorite(track));
                                    });
    // Both hearts use the filled painter: the outline comes from the glyph itself and not from the
    // fill flag.
    fav->setGlyph(favourite ? Icons::Heart : Icons::HeartOutline, true);
    if (favourite)
        fav->setIconColor(kHeartRed);
    addEntry(content, QStringLiteral("queueNextEntry"), Icons::Queue, QStringLiteral("Add next in queue"), [self, track]() {
        if (!self)
            return;
        AppScope::current()->read<PlayerState>()->enqueue(track);
        SnackBarHost::showText(self, QStringLiteral("Already in queue · kept next"), kSnackMs);
    });
    addEntry(content, QStringLiteral("storyEntry"), Icons::Share, QStringLiteral("Share as Story"), [self]() {
        if (self)
            fireAndForget(_shareStory(self));
    });
    PlayerMenuEntry *share =
        addEntry(content, QStringLiteral("shareEntry"), Icons::Share, s.t(QStringLiteral("common.share")), [self, track]() {
            // Tested at the time of the click, as calling an empty hook would throw. Without a
            // hook the entry only closes the sheet.
            if (self && PlayerScreen::hooks().shareTrack)
                PlayerScreen::hooks().shareTrack(self, track);
        });
    share->setGlyph(Icons::Share, false);
    addEntry(content, QStringLiteral("downloadEntry"), Icons::Download, s.t(QStringLiteral("dl.download_selected")),
             [self, track]() {
                 if (self)
                     fireAndForget(downloadTracks(self, QList<Track>{track}));
             });
    addEntry(content, QStringLiteral("ringtoneEntry"), Icons::Phone, s.t(QStringLiteral("dl.ringtone")), [self, track]() {
        if (self)
            fireAndForget(setTrackRingtone(self, track));
    });
    addEntry(content, QStringLiteral("commentsEntry"), Icons::Comment, s.t(QStringLiteral("share.comments")), [self, track]() {
        if (self && PlayerScreen::hooks().showComments)
            PlayerScreen::hooks().showComments(self, track.title + QStringLiteral(" — ") + track.artistName, track.id);
    });
    // A track without an album title shows its own title instead. The empty action and
    // setTappable(false) make the row pure information.
    PlayerMenuEntry *info = addEntry(content, QStringLiteral("infoEntry"), Icons::Badge,
                                     track.albumTitle ? *track.albumTitle : track.title, {});
    info->setSubtitle(infoSubtitle(track, s));
    info->setTappable(false);
    openSheet(screen, content);
}

} // namespace PlayerMenus
