/*
 * Builds the parts of a settings list: painted tiles that open a page, pickers for interface
 * language, lyrics language and palette, and the account actions. A static table describes the
 * tiles, and the ProfileTiles functions turn rows of it into widgets by position. The pickers show
 * the value held by a state object and hand a choice back to it, so the state stays the source of
 * what is shown. Language and restyle callbacks refresh texts and colours in place. Sign-out and
 * deletion run as coroutines that collect guarded pointers before they wait, since the widgets may
 * be gone afterwards.
 */
#include "ui/profile/profile_settings.h"

#include "domain/api/api_client.h"
#include "domain/theme/clm_palette.h"
#include "platform/fire_and_forget.h"
#include "state/auth_state.h"
#include "state/favorite_state.h"
#include "state/locale_state.h"
#include "state/theme_state.h"
#include "ui/assistant/ai_cover_screen.h"
#include "ui/assistant/nelo_screen.h"
#include "ui/devices/cloud_network_screen.h"
#include "ui/devices/wave_screen.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/ink.h"
#include "ui/kit/modal_dialog.h"
#include "ui/kit/navigator.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/kit/scoped_state.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/library/for_you_screen.h"
#include "ui/library/history_screen.h"
#include "ui/library/library_screen.h"
#include "ui/library/music_dna_screen.h"
#include "ui/library/offline_screen.h"
#include "ui/listening/audio_effects_screen.h"
#include "ui/listening/car_mode_screen.h"
#include "ui/listening/eco_screen.h"
#include "ui/listening/karaoke_stem_screen.h"
#include "ui/listening/listening_calibrate_screen.h"
#include "ui/listening/sleep_wake_screen.h"
#include "ui/local/media_tools_screen.h"
#include "ui/local/picture_viewer_screen.h"
#include "ui/profile/about_features_screen.h"
#include "ui/profile/change_password_sheet.h"
#include "ui/profile/desktop_playback_screen.h"
#include "ui/profile/watch_remote_screen.h"
#include "ui/social/friends_screen.h"
#include "ui/widgets/button_keys.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/page_title_bar.h"
#include "ui/widgets/picker.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>

namespace {
const QColor kDanger = QColor::fromRgba(0xFFE5484D);
const QColor kGreenFill = QColor::fromRgba(0xFF1A3D32);
const QColor kGreenInk = QColor::fromRgba(0xFF3DDC97);

QFont textFont(qreal size, QFont::Weight weight = QFont::Normal)
{
    return Fonts::withFallbacks(Fonts::font(Fonts::text(), size, weight));
}

// A missing state gives default-constructed strings instead of a null access, so labels can be
// filled without a LocaleState.
AppStrings stringsOf(const LocaleState *locale) { return locale ? locale->s() : AppStrings(); }

// A full-width button with a pill outline: the border colour, or `color` for
// its outline and text when given.
class PillButton : public PaintedButton {
public:
    // An invalid `color`, the default, means that ink, outline and tints are read from ClmColors
    // at each paint; a valid one stays fixed. Either way a restyle needs no more than a repaint
    // for the colours.
    explicit PillButton(QWidget *parent, QColor color = {}) : PaintedButton(parent), m_color(color)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFont(textFont(14, QFont::DemiBold));
        Restyle::follow(this, [this]() { update(); });
    }
    // The 48 px of slack exceed the 34 px that painting takes off (2 for the inset of `r`, 32 for
    // the text margin), so the text is not elided at this width: a text of 100 px asks for 148 and
    // has 114 to draw in.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 48, 46}; }
    QSize minimumSizeHint() const override { return {120, 46}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Inset by 1 px so that the 1.2 px outline, which is centred on its path, is not cut off
        // at the widget's edge. At a height of 46, `r` is 44 high and the radius 22, which makes
        // the ends half circles.
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        const qreal radius = r.height() / 2;
        const QColor ink = m_color.isValid() ? m_color : ClmColors::fg;
        const QColor outline = m_color.isValid() ? m_color : ClmColors::border;
        if (isDown() || hovered()) {
            p.setPen(Qt::NoPen);
            p.setBrush(Painting::withAlpha(m_color.isValid() ? m_color : ClmColors::accent, isDown() ? 0.14 : 0.07));
            p.drawRoundedRect(r, radius, radius);
        }
        p.setPen(QPen(outline, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, radius, radius);
        if (hasFocus()) {
            p.setPen(QPen(Painting::withAlpha(m_color.isValid() ? m_color : ClmColors::accent, 0.75), 2));
            p.drawRoundedRect(r.adjusted(2, 2, -2, -2), radius - 2, radius - 2);
        }
        p.setPen(ink);
        p.setFont(font());
        p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine,
                   fontMetrics().elidedText(text(), Qt::ElideRight, int(r.width()) - 32));
    }

private:
    QColor m_color;
};

// One palette of the picker, drawn in that palette's own colours.
class PaletteSwatch : public PaintedButton {
public:
    PaletteSwatch(const ClmPalette &palette, QWidget *parent) : PaintedButton(parent), m_palette(palette)
    {
        // The object name doubles as the swatch's identity: PalettePicker compares it with the
        // same prefix plus the current palette's id, so the two places must change together.
        setObjectName(QStringLiteral("swatch_") + palette.id);
        setAccessibleName(palette.name);
        setToolTip(palette.description);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setFixedSize(104, 66);
    }
    // Called for each swatch whenever the marking is refreshed; the early return limits repaints
    // to those whose mark changes, two for a switch from one palette to another.
    void setCurrent(bool current)
    {
        if (current == m_current)
            return;
        m_current = current;
        update();
    }
    bool isCurrent() const { return m_current; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor accent = QColor::fromRgba(m_palette.accent);
        const QColor fg = QColor::fromRgba(m_palette.fg);
        const qreal width = m_current ? 2 : 1;
        // Half the pen width is taken off each side because a stroke is centred on its path: 1 px
        // for the 2 px frame of the current swatch, 0.5 px for the 1 px frame of the others.
        const QRectF box = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
        p.setPen(QPen(m_current ? accent : QColor::fromRgba(m_palette.border), width));
        p.setBrush(QColor::fromRgba(m_palette.elevated));
        p.drawRoundedRect(box, 14, 14);
        const QRectF bar(10, 10, width_() - 20, 28);
        p.setPen(Qt::NoPen);
        p.setBrush(Painting::linearGradient(bar.topLeft(), bar.topRight(), {QColor::fromRgba(m_palette.bg), accent}));
        p.drawRoundedRect(bar, 8, 8);
        p.setPen(fg);
        p.setFont(textFont(12, QFont::DemiBold));
        const QRectF name(10, bar.bottom() + 4, width_() - 20, height() - bar.bottom() - 8);
        p.drawText(name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   p.fontMetrics().elidedText(m_palette.name, Qt::ElideRight, int(name.width())));
        if (hasFocus()) {
            p.setPen(QPen(Painting::withAlpha(fg, 0.8), 2, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(4, 4, -4, -4), 11, 11);
        }
        if (hovered() && !isDown()) {
            p.setPen(Qt::NoPen);
            p.setBrush(Painting::withAlpha(fg, 0.06));
            p.drawRoundedRect(box, 14, 14);
        }
    }

private:
    // Needed because the local `width` in paintEvent(), the pen width, hides QWidget::width()
    // there. Returning qreal also keeps the rectangle arithmetic in floating point.
    qreal width_() const { return width(); }

    ClmPalette m_palette;
    bool m_current = false;
};

// A heading-less label above a picker, muted.
QLabel *fieldLabel(QWidget *parent)
{
    QLabel *label = Ink::label(QString(), parent, textFont(12), false);
    return label;
}

struct TileSpec {
    const char *name;
    ProfileTile::Badge badge;
    Icons::Name icon;
    const char *title;    // a key, or fixed English when `fixed`
    const char *subtitle;
    bool fixed;
    std::function<QWidget *()> make;
};

// T needs a constructor that can be called without arguments. The page is made without a parent;
// the tile's click handler passes it to Navigator::push().
template<typename T>
std::function<QWidget *()> pageOf()
{
    return []() -> QWidget * { return new T(); };
}

using B = ProfileTile::Badge;

// The order of the rows matters: signedOut() picks them by 0-based index, signedIn() by 1-based
// position, with position 19 treated on its own. A row inserted or moved shifts all of these.
// ecoEntry and powerSaveEntry open the same screen, so the object name, not the page, tells tiles
// apart. The list is built on the first call and holds keys rather than translated texts, so a
// change of language does not make it stale.
const QList<TileSpec> &signedInSpecs()
{
    static const QList<TileSpec> specs{
        {"friendsEntry", B::Accent, Icons::Group, "profile.friends", "profile.friends_sub", false, []() -> QWidget * { return new FriendsScreen(); }},
        {"historyEntry", B::Accent, Icons::History, "profile.history", "profile.history_sub", false, pageOf<HistoryScreen>()},
        {"favoritesEntry", B::Accent, Icons::Heart, "profile.favorites", "profile.favorites_sub", false, pageOf<LibraryScreen>()},
        {"neloEntry", B::Accent, Icons::AutoAwesome, "nelo.title", "nelo.sub", false, pageOf<NeloScreen>()},
        {"forYouEntry", B::Accent, Icons::Star, "foryou.title", "foryou.sub", false, pageOf<ForYouScreen>()},
        {"aiCoverEntry", B::Accent, Icons::Album, "aicover.title", "aicover.sub", false, pageOf<AiCoverScreen>()},
        {"aboutEntry", B::Accent, Icons::AutoAwesome, "profile.about_features", "profile.about_features_sub", false,
         pageOf<AboutFeaturesScreen>()},
        {"waveEntry", B::Accent, Icons::PhonelinkRing, "profile.wave", "profile.wave_sub", false, pageOf<WaveScreen>()},
        {"watchRemoteEntry", B::Secondary, Icons::Watch, "profile.watch_remote", "profile.watch_sub", false,
         pageOf<WatchRemoteScreen>()},
        {"karaokeEntry", B::Secondary, Icons::Mic, "profile.karaoke", "profile.karaoke_sub", false, pageOf<KaraokeStemScreen>()},
        {"musicDnaEntry", B::Secondary, Icons::Biotech, "profile.music_dna", "profile.dna_sub", false, pageOf<MusicDnaScreen>()},
        {"calibrateEntry", B::Secondary, Icons::Hearing, "profile.calibrate", "profile.calibrate_sub", false,
         pageOf<ListeningCalibrateScreen>()},
        {"carModeEntry", B::Secondary, Icons::Car, "profile.car_mode", "profile.car_sub", false, pageOf<CarModeScreen>()},
        {"ecoEntry", B::Green, Icons::Eco, "profile.eco", "profile.eco_sub", false, pageOf<EcoScreen>()},
        {"effectsEntry", B::Secondary, Icons::Equalizer, "profile.audio_effects", "profile.effects_sub", false,
         pageOf<AudioEffectsScreen>()},
        {"desktopPlaybackEntry", B::Secondary, Icons::Tune, "Desktop playback",
         "Gapless, bit-perfect, global shortcuts, Hi-Res badge", true, pageOf<DesktopPlaybackScreen>()},
        {"mediaToolsEntry", B::Secondary, Icons::Handyman, "Media tools",
         "Convert audio/video, capture frames, effects & web download", true, pageOf<MediaToolsScreen>()},
        {"pictureViewerEntry", B::Secondary, Icons::PhotoLibrary, "Picture viewer", "Browse pictures & play a slideshow", true,
         pageOf<PictureViewerScreen>()},
        {"cloudNetworkEntry", B::Secondary, Icons::Cloud, "Cloud & Network",
         "WebDAV / SMB / FTP / SFTP / NFS media, casting to Chromecast & DLNA", true, pageOf<CloudNetworkScreen>()},
        {"sleepWakeEntry", B::Secondary, Icons::Bedtime, "profile.sleep_wake", "profile.sleep_sub", false, pageOf<SleepWakeScreen>()},
        {"offlineEntry", B::Secondary, Icons::OfflineShare, "profile.offline_mesh", "profile.offline_sub", false,
         pageOf<OfflineScreen>()},
        {"powerSaveEntry", B::Green, Icons::BatterySaver, "profile.power_save", "profile.power_save_sub", false, pageOf<EcoScreen>()},
    };
    return specs;
}

ProfileTile *makeTile(const TileSpec &spec, QWidget *parent)
{
    auto *tile = new ProfileTile(spec.badge, spec.icon, parent);
    tile->setObjectName(QString::fromLatin1(spec.name));
    if (spec.fixed)
        tile->setFixedTexts(QString::fromUtf8(spec.title), QString::fromUtf8(spec.subtitle));
    else
        tile->setKeys(QString::fromLatin1(spec.title), QString::fromLatin1(spec.subtitle));
    tile->setPage(spec.make);
    return tile;
}
} // namespace

// ---- ProfileTile ----

ProfileTile::ProfileTile(Badge badge, Icons::Name icon, QWidget *parent)
    : PaintedButton(parent), m_badge(badge), m_icon(icon)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QPointer<ProfileTile> self(this);
    connect(this, &QAbstractButton::clicked, this, [self]() {
        if (!self)
            return;
        Navigator *nav = Navigator::of(self);
        // The page is made only after a navigator was found: without one, nothing would take over
        // a page that has no parent.
        QWidget *page = nav ? self->makePage() : nullptr;
        if (page)
            fireAndForget(nav->push(page));
    });
    watchedState<LocaleState>(this, [self]() {
        if (self)
            self->relabel(stringsOf(scopedState<LocaleState>("A profile tile's language")));
    }, "A profile tile's language");
    // Colours are read while painting, so a restyle needs a repaint. The explicit update() covers
    // tiles with fixed texts, for which relabel() returns before its own.
    Restyle::follow(this, [self]() {
        if (!self)
            return;
        self->relabel(stringsOf(scopedState<LocaleState>("A profile tile's language")));
        self->update();
    });
}

// Clears m_fixed before the relabel, which would otherwise return early and leave the old texts.
// Relabelling at once means that the tile need not wait for a change of language to show its
// texts.
void ProfileTile::setKeys(QString titleKey, QString subtitleKey)
{
    m_titleKey = std::move(titleKey);
    m_subtitleKey = std::move(subtitleKey);
    m_fixed = false;
    relabel(stringsOf(scopedState<LocaleState>("A profile tile's language")));
}

// Setting m_fixed turns relabel() into a no-op, so a change of language leaves these texts alone
// until setKeys() is called.
void ProfileTile::setFixedTexts(QString title, QString subtitle)
{
    m_title = std::move(title);
    m_subtitle = std::move(subtitle);
    m_fixed = true;
    setAccessibleName(m_title);
    update();
}

// Translates the stored keys into the texts that paintEvent() draws. The accessible name has to
// follow as well, because assistive tools cannot read a title that is merely painted.
void ProfileTile::relabel(const AppStrings &strings)
{
    if (m_fixed)
        return;
    m_title = strings.t(m_titleKey);
    m_subtitle = strings.t(m_subtitleKey);
    setAccessibleName(m_title);
    update();
}

void ProfileTile::setSubtitleStrong(bool strong)
{
    m_strong = strong;
    update();
}

QSize ProfileTile::sizeHint() const { return {320, 68}; }
QSize ProfileTile::minimumSizeHint() const { return {160, 68}; }

void ProfileTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (isDown() || hovered()) {
        p.setPen(Qt::NoPen);
        p.setBrush(Painting::withAlpha(ClmColors::fg, isDown() ? 0.09 : 0.05));
        p.drawRoundedRect(r, 14, 14);
    }
    if (hasFocus()) {
        p.setPen(QPen(Painting::withAlpha(ClmColors::accent, 0.8), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 13, 13);
    }

    // The badge.
    const qreal d = 40;
    // For a tile of 320 x 68, `r` spans x 1 to 319 and is centred on y 34, so the badge covers x
    // 13 to 53 and y 14 to 54.
    const QRectF badge(r.left() + 12, r.center().y() - d / 2, d, d);
    QColor fill;
    QColor ink;
    switch (m_badge) {
    case Badge::Accent:
        fill = Painting::withAlpha(ClmColors::accent, 0.25);
        ink = ClmColors::accent;
        break;
    case Badge::Secondary:
        fill = Painting::withAlpha(ClmColors::secondary, 0.5);
        ink = ClmColors::fg;
        break;
    case Badge::Green:
        fill = kGreenFill;
        ink = kGreenInk;
        break;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(badge);
    Icons::paint(p, badge.adjusted(10, 10, -10, -10), m_icon, ink);

    // The chevron.
    const qreal c = 20;
    const QRectF chevron(r.right() - 12 - c, r.center().y() - c / 2, c, c);
    Icons::paint(p, chevron, Icons::ChevronRight, ClmColors::mutedInk());

    // The texts.
    const qreal left = badge.right() + 14;
    // The room between badge and chevron: at a tile width of 320 the text starts at 67 and the
    // chevron at 287, which leaves 287 - 10 - 67 = 210 px. Longer texts are elided to fit; at the
    // minimum width of 160 only 50 px remain.
    const qreal width = chevron.left() - 10 - left;
    const QFont titleFont = textFont(15, QFont::DemiBold);
    const QFont subFont = textFont(12);
    const QFontMetricsF tm(titleFont);
    const QFontMetricsF sm(subFont);
    const qreal total = tm.height() + 2 + sm.height();
    qreal y = r.center().y() - total / 2;
    p.setFont(titleFont);
    p.setPen(ClmColors::fg);
    p.drawText(QRectF(left, y, width, tm.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               tm.elidedText(m_title, Qt::ElideRight, width));
    y += tm.height() + 2;
    p.setFont(subFont);
    p.setPen(m_strong ? ClmColors::fg : ClmColors::mutedInk());
    p.drawText(QRectF(left, y, width, sm.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               sm.elidedText(m_subtitle, Qt::ElideRight, width));
}

namespace ProfileTiles {
QList<ProfileTile *> signedOut(QWidget *parent)
{
    const QList<TileSpec> &all = signedInSpecs();
    // About, assistant, for you, history.
    QList<ProfileTile *> tiles;
    for (int index : {6, 3, 4, 1})
        tiles.append(makeTile(all.at(index), parent));
    return tiles;
}

// `first` and `last` are 1-based, both included, and clamped to the table: with its 22 rows, (0,
// 3) gives rows 1 to 3, (20, 99) gives 20 to 22, and a `first` beyond `last` gives an empty list.
QList<ProfileTile *> signedIn(int first, int last, QWidget *parent)
{
    const QList<TileSpec> &all = signedInSpecs();
    QList<ProfileTile *> tiles;
    for (int n = qMax(1, first); n <= qMin(last, int(all.size())); ++n) {
        ProfileTile *tile = makeTile(all.at(n - 1), parent);
        // The cloud tile's list of protocols reads as a line of its own.
        if (n == 19)
            tile->setSubtitleStrong(true);
        tiles.append(tile);
    }
    return tiles;
}
} // namespace ProfileTiles

// ---- UiLanguagePicker ----

namespace {
struct Language {
    const char *code;
    const char *label;
};
// `code` becomes the item's data and is what LocaleState::setCode() receives. Each label is the
// language's own name, so it needs no translation.
constexpr Language kUiLanguages[] = {
    {"en", "English"}, {"zh", "中文"}, {"ja", "日本語"}, {"ko", "한국어"}, {"es", "Español"}, {"fr", "Français"},
};
// The labels of `auto` and `original` are keys that sync() translates; the others are shown as
// they are. The codes also form values(), the set that choose() accepts.
constexpr Language kLyricsLanguages[] = {
    {"auto", "profile.original_auto"}, {"original", "profile.original_only"}, {"en", "English"}, {"fr", "Français"},
    {"es", "Español"}, {"de", "Deutsch"}, {"zh", "中文"}, {"ja", "日本語"}, {"ko", "한국어"}, {"pt", "Português"},
    {"ru", "Русский"}, {"it", "Italiano"}, {"ar", "العربية"}, {"hi", "हिन्दी"},
};

QVBoxLayout *pickerColumn(QWidget *owner)
{
    auto *column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    return column;
}
} // namespace

UiLanguagePicker::UiLanguagePicker(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("uiLanguagePicker"));
    QVBoxLayout *column = pickerColumn(this);
    m_label = fieldLabel(this);
    m_picker = new Picker(this);
    m_picker->setObjectName(QStringLiteral("uiLanguageBox"));
    for (const Language &language : kUiLanguages)
        m_picker->addItem(QString::fromUtf8(language.label), QString::fromLatin1(language.code));
    m_label->setBuddy(m_picker);
    column->addWidget(m_label);
    column->addWidget(m_picker);
    QPointer<UiLanguagePicker> self(this);
    m_locale = watchedState<LocaleState>(this, [self]() {
        if (self)
            self->sync();
    }, "The UI-language picker's language");
    // QComboBox sends `activated` for a choice by the user, not for setCurrentIndex(), so a
    // selection made by sync() does not travel back to the state.
    connect(m_picker, &QComboBox::activated, this, [self](int index) {
        if (!self || !self->m_locale)
            return;
        const QString code = self->m_picker->itemData(index).toString();
        fireAndForget(self->m_locale->setCode(code));
    });
    Restyle::follow(this, [self]() {
        if (self)
            self->sync();
    });
    sync();
}

// Brings caption, accessible name and selection in line with the LocaleState. Without a state `en`
// is selected; for a code that is not in the table findData() gives -1 and the selection stays as
// it was.
void UiLanguagePicker::sync()
{
    const AppStrings s = stringsOf(m_locale);
    m_label->setText(s.t(QStringLiteral("profile.ui_lang")));
    Ink::set(m_label, ClmColors::mutedInk());
    m_picker->setAccessibleName(m_label->text());
    const QString code = m_locale ? m_locale->locale() : QStringLiteral("en");
    const int index = m_picker->findData(code);
    if (index >= 0 && index != m_picker->currentIndex()) {
        const QSignalBlocker quiet(m_picker);
        m_picker->setCurrentIndex(index);
    }
}

// ---- LyricsLanguagePicker ----

const QStringList &LyricsLanguagePicker::values()
{
    static const QStringList list = []() {
        QStringList out;
        for (const Language &language : kLyricsLanguages)
            out.append(QString::fromLatin1(language.code));
        return out;
    }();
    return list;
}

LyricsLanguagePicker::LyricsLanguagePicker(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("lyricsLanguagePicker"));
    QVBoxLayout *column = pickerColumn(this);
    m_label = fieldLabel(this);
    m_picker = new Picker(this);
    m_picker->setObjectName(QStringLiteral("lyricsLanguageBox"));
    m_label->setBuddy(m_picker);
    column->addWidget(m_label);
    column->addWidget(m_picker);
    QPointer<LyricsLanguagePicker> self(this);
    // One handler for three sources: account, interface language and restyle. sync() works from
    // the current state each time, so it does not matter which of them called.
    auto resync = [self]() {
        if (self)
            self->sync();
    };
    m_auth = watchedState<AuthState>(this, resync, "The lyrics-language picker's account");
    m_locale = watchedState<LocaleState>(this, resync, "The lyrics-language picker's language");
    connect(m_picker, &QComboBox::activated, this, [self](int index) {
        if (self)
            self->choose(index);
    });
    Restyle::follow(this, resync);
    sync();
}

// Works out the wanted codes and labels first, then changes the box only as far as needed. An
// unset or empty account value counts as `auto`. A value outside the table, for example `nl`,
// becomes a fifteenth entry at index 14, labelled `nl`; once the account has a listed value again,
// the counts differ (15 against 14) and the box is refilled without it.
void LyricsLanguagePicker::sync()
{
    const AppStrings s = stringsOf(m_locale);
    m_label->setText(s.t(QStringLiteral("profile.show_lyrics_as")));
    Ink::set(m_label, ClmColors::mutedInk());
    m_picker->setAccessibleName(m_label->text());
    QString current = m_auth ? m_auth->lyricsDisplayLang().value_or(QString()) : QString();
    if (current.isEmpty())
        current = QStringLiteral("auto");

    // The fourteen entries, and the account's own value after them when it is
    // none of those (named by its code).
    QStringList labels;
    QStringList codes;
    for (const Language &language : kLyricsLanguages) {
        const QString code = QString::fromLatin1(language.code);
        codes.append(code);
        labels.append(code == QLatin1String("auto") || code == QLatin1String("original") ? s.t(QString::fromLatin1(language.label))
                                                                                         : QString::fromUtf8(language.label));
    }
    if (!codes.contains(current)) {
        codes.append(current);
        labels.append(current);
    }
    const QSignalBlocker quiet(m_picker);
    // Compares the codes, not the labels: after a change of language the codes are the same, so
    // the entries keep their places and just get new texts.
    bool same = m_picker->count() == codes.size();
    for (int i = 0; same && i < codes.size(); ++i)
        same = m_picker->itemData(i).toString() == codes.at(i);
    if (!same) {
        m_picker->clear();
        for (int i = 0; i < codes.size(); ++i)
            m_picker->addItem(labels.at(i), codes.at(i));
    } else {
        for (int i = 0; i < codes.size(); ++i)
            m_picker->setItemText(i, labels.at(i));
    }
    // The index is valid in each case, as `current` was appended above if it was missing.
    m_picker->setCurrentIndex(int(codes.indexOf(current)));
}

// The code comes from the item's data, so the language of the label plays no part. Without an
// account state, or for index -1, nothing is saved.
void LyricsLanguagePicker::choose(int index)
{
    if (!m_auth || index < 0)
        return;
    const QString code = m_picker->itemData(index).toString();
    // The account's own value outside the list is kept as it is.
    if (!values().contains(code))
        return;
    // A failed update is not shown here: the choice is kept on the device.
    fireAndForget(m_auth->setLyricsDisplayLang(code), [](std::exception_ptr) {});
}

// ---- PalettePicker ----

PalettePicker::PalettePicker(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("palettePicker"));
    auto *flow = new FlowLayout(this, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    QPointer<PalettePicker> self(this);
    // Marks the swatch of the current palette and unmarks the rest. Without a theme state the
    // first palette counts as current. The cast below holds because only PaletteSwatch objects are
    // put into m_swatches.
    auto mark = [self]() {
        if (!self)
            return;
        const QString current = self->m_theme ? self->m_theme->palette().id : ClmPalette::all().first().id;
        for (QAbstractButton *button : std::as_const(self->m_swatches)) {
            auto *swatch = static_cast<PaletteSwatch *>(button);
            swatch->setCurrent(swatch->objectName() == QStringLiteral("swatch_") + current);
        }
    };
    m_theme = watchedState<ThemeState>(this, mark, "The palette picker's palette");
    for (const ClmPalette &palette : ClmPalette::all()) {
        auto *swatch = new PaletteSwatch(palette, this);
        const QString id = palette.id;
        // Captures a copy of the id, since the lambda outlives the loop variable. A click does not
        // mark the swatch itself: `mark` takes the current palette from m_theme.
        connect(swatch, &QAbstractButton::clicked, this, [self, id]() {
            if (self && self->m_theme)
                fireAndForget(self->m_theme->setTheme(id));
        });
        flow->addWidget(swatch);
        m_swatches.append(swatch);
    }
    Restyle::follow(this, mark);
    // m_swatches was still empty when `mark` was handed to watchedState() above, so the first
    // marking has to be made here.
    mark();
}

// ---- AccountActions ----

AccountActions::AccountActions(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("accountActions"));
    m_auth = scopedState<AuthState>("The account actions' account");
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    m_changePassword = new PillButton(this);
    m_changePassword->setObjectName(QStringLiteral("changePasswordButton"));
    m_signOut = new PillButton(this);
    m_signOut->setObjectName(QStringLiteral("signOutButton"));
    column->addWidget(m_changePassword);
    column->addWidget(m_signOut);
    column->addSpacing(16);

    // Text, font and colour are placeholders until restyle() runs at the end of the constructor.
    m_dangerHeading = Ink::label(QString(), this, QFont(), false);
    m_dangerHeading->setObjectName(QStringLiteral("dangerZoneHeading"));
    column->addWidget(m_dangerHeading);

    // The box tinted with the danger colour.
    class DangerBox : public QWidget {
    public:
        using QWidget::QWidget;

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(Painting::withAlpha(kDanger, 0.4), 1));
            p.setBrush(Painting::withAlpha(kDanger, 0.08));
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
        }
    };
    m_dangerBox = new DangerBox(this);
    m_dangerBox->setObjectName(QStringLiteral("dangerZone"));
    auto *box = new QVBoxLayout(m_dangerBox);
    box->setContentsMargins(16, 14, 16, 16);
    box->setSpacing(6);
    m_deleteTitle = Ink::label(QString(), m_dangerBox, textFont(15, QFont::Bold), true);
    m_deleteSub = Ink::label(QString(), m_dangerBox, textFont(12), true);
    m_delete = new PillButton(m_dangerBox, kDanger);
    m_delete->setObjectName(QStringLiteral("deleteAccountButton"));
    box->addWidget(m_deleteTitle);
    box->addWidget(m_deleteSub);
    box->addSpacing(8);
    box->addWidget(m_delete);
    column->addWidget(m_dangerBox);

    QPointer<AccountActions> self(this);
    connect(m_changePassword, &QAbstractButton::clicked, this, [self]() {
        if (self && self->m_auth)
            fireAndForget(ChangePasswordSheet::open(self, self->strings(), self->m_auth));
    });
    connect(m_signOut, &QAbstractButton::clicked, this, [self]() {
        if (self)
            fireAndForget(self->signOut());
    });
    connect(m_delete, &QAbstractButton::clicked, this, [self]() {
        if (self)
            fireAndForget(self->confirmDeleteAccount());
    });
    m_locale = watchedState<LocaleState>(this, [self]() {
        if (self)
            self->restyle();
    }, "The account actions' language");
    Restyle::follow(this, [self]() {
        if (self)
            self->restyle();
    });
    restyle();
}

AppStrings AccountActions::strings() const { return stringsOf(m_locale); }

void AccountActions::restyle()
{
    const AppStrings s = strings();
    m_changePassword->setText(s.t(QStringLiteral("auth.change_password")));
    m_signOut->setText(s.t(QStringLiteral("profile.sign_out")));
    const QString heading = s.t(QStringLiteral("profile.danger_zone"));
    m_dangerHeading->setText(heading);
    // The display font is chosen with the heading's text as input, so it has to be set again
    // whenever the translation changes, not just once at construction.
    m_dangerHeading->setFont(Fonts::display(18, heading));
    Ink::set(m_dangerHeading, kDanger);
    m_deleteTitle->setText(s.t(QStringLiteral("profile.delete_account")));
    Ink::set(m_deleteTitle, kDanger);
    m_deleteSub->setText(s.t(QStringLiteral("profile.delete_account_sub")));
    Ink::set(m_deleteSub, ClmColors::mutedInk());
    m_delete->setText(s.t(QStringLiteral("profile.delete_account")));
    m_dangerBox->update();
}

// Walks up to the ancestor with the object name `ProfileScreen`, which stays when the signed-in
// list is swapped out, while this widget goes with that list. The coroutines test the returned
// widget after their waits; testing `this` instead would end them early once the list was swapped.
// With no such ancestor the result is `this`.
QWidget *AccountActions::owner()
{
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (w->objectName() == QLatin1String("ProfileScreen"))
            return w;
    return this;
}

// What is needed after the wait is fetched before it, as a logout can lead to this widget being
// deleted while the coroutine is suspended. After the first co_await, use these locals and no
// members.
QCoro::Task<> AccountActions::signOut()
{
    QPointer<AccountActions> self(this);
    QPointer<QWidget> screen(owner());
    QPointer<AuthState> auth = m_auth;
    QPointer<FavoriteState> favorites = scopedState<FavoriteState>("The sign-out's favourites");
    // The actions go with the signed-in list: a failure is told on the
    // window's host.
    QPointer<SnackBarHost> host = SnackBarHost::of(this);
    if (!auth)
        co_return;
    // Kept in a variable so that the steps after the try run for both outcomes: a failed logout
    // shows its message and still goes on to the refresh of the favourites.
    std::exception_ptr failure;
    try {
        QCoro::Task<> leaving = auth->logout();
        co_await std::move(leaving);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && host)
        host->showMessage(formatApiError(failure));
    // The message above is shown even if the screen has been left; the refresh is skipped in that
    // case.
    if (!Navigator::stillShown(screen) || !favorites)
        co_return;
    QCoro::Task<> refreshing = favorites->refresh();
    co_await std::move(refreshing);
}

// Asks for the password in a dialog, then sends the deletion. The coroutine waits for the dialog
// and again for the request, and this widget may be gone after either; hence the guarded pointers
// and the strings taken up front. The closing message uses those strings, so it is in the language
// the dialog was opened in.
QCoro::Task<> AccountActions::confirmDeleteAccount()
{
    QPointer<AccountActions> self(this);
    QPointer<QWidget> screen(owner());
    QPointer<AuthState> auth = m_auth;
    QPointer<FavoriteState> favorites = scopedState<FavoriteState>("The account deletion's favourites");
    QPointer<SnackBarHost> host = SnackBarHost::of(this);
    const AppStrings s = strings();

    auto *content = new QWidget();
    content->setObjectName(QStringLiteral("deleteAccountContent"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    QLabel *warning = Ink::label(s.t(QStringLiteral("profile.delete_account_warning")), content, textFont(14), true);
    warning->setObjectName(QStringLiteral("deleteAccountWarning"));
    Ink::set(warning, ClmColors::fg);
    column->addWidget(warning);
    QPointer<FormField> field = new FormField(content);
    field->setObjectName(QStringLiteral("deleteAccountPassword"));
    field->setLabel(s.t(QStringLiteral("profile.password")));
    field->setIcon(Icons::Lock);
    field->setObscured(true);
    field->edit()->setPlaceholderText(s.t(QStringLiteral("profile.delete_account_hint")));
    column->addWidget(field);

    // The password as typed, kept only until the request is made.
    auto password = std::make_shared<QString>();
    // The string is shared between this lambda and the coroutine, so it can still be read after
    // the dialog has closed, whether or not the field exists by then.
    QObject::connect(field->edit(), &QLineEdit::textChanged, content, [password](const QString &text) { *password = text; });
    // Return gives the same answer as the confirm button, `yes`, so both pass through the one
    // check after the wait.
    QObject::connect(field->edit(), &QLineEdit::returnPressed, content,
                     [content]() { Navigator::popFrom(content, QStringLiteral("yes")); });

    ModalDialog::Options options;
    options.title = s.t(QStringLiteral("profile.delete_account_title"));
    options.background = ClmColors::elevated;
    options.titleColor = ClmColors::fg;
    options.contentWidth = 380;
    QList<ModalDialog::Action> actions;
    actions.append(ModalDialog::Action(s.t(QStringLiteral("common.cancel")), QStringLiteral("no"), false, {}, ClmColors::fg));
    actions.append(ModalDialog::Action(s.t(QStringLiteral("profile.delete_account_confirm")), QStringLiteral("yes"), true,
                                       kDanger, Qt::white));
    ModalDialog *dialog = ModalDialog::open(this, content, options, actions);
    QPointer<QLineEdit> edit = field->edit();
    // Runs from the event loop, later than the direct call below, and so sets the focus again
    // after events that were already queued. With `dialog` as context the call is dropped if the
    // dialog is destroyed first; `edit` is checked because the field may go on its own.
    QMetaObject::invokeMethod(
        dialog, [edit]() {
            if (edit)
                edit->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
    if (edit)
        edit->setFocus(Qt::OtherFocusReason);
    QCoro::Task<QVariant> asking = dialog->result();
    const QVariant answer = co_await std::move(asking);

    // The field goes in every outcome; only the copy below is used.
    if (field) {
        // Without the blocker, clear() would send textChanged, and the lambda above would empty
        // *password before it is copied into `typed` below. A confirmed deletion would then be
        // sent with an empty password.
        const QSignalBlocker quiet(field->edit());
        field->edit()->clear();
        field->deleteLater();
    }
    QString typed = *password;
    password->clear();
    // Only an explicit `yes` goes on. The answer `no`, or an invalid QVariant, which converts to
    // an empty string, ends here with no request sent.
    if (answer.toString() != QLatin1String("yes") || !auth) {
        typed.clear();
        co_return;
    }

    std::exception_ptr failure;
    try {
        QCoro::Task<> deleting = auth->deleteAccount(typed);
        // Emptied before the wait, so that this variable does not hold the text while the request
        // is under way.
        typed.clear();
        co_await std::move(deleting);
        if (Navigator::stillShown(screen) && favorites) {
            QCoro::Task<> refreshing = favorites->refresh();
            co_await std::move(refreshing);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Covers the path on which deleteAccount() itself throws and the clear inside the try is
    // skipped; otherwise the string is already empty here.
    typed.clear();
    // Unlike signOut(), this reports the outcome, good or bad, only while the screen is still
    // shown.
    if (!Navigator::stillShown(screen) || !host)
        co_return;
    host->showMessage(failure ? formatApiError(failure) : s.t(QStringLiteral("profile.delete_account_done")));
}
