/*
 * Shows a page of recommendations: a row of tab chips above one shared list, whose rows are
 * rebuilt from stored replies when the tab, the language or the data changes. reload() starts
 * load(), which fetches the recommendations and then the daily pick, stores both together and
 * calls showState() to refresh the header boxes and the list. A playable row carries in `ref` an
 * index into m_entries, where fillRows() keeps the tracks behind it, so rows and entries must be
 * rebuilt together. playRow() follows that index back to the tracks and starts them. A generation
 * number keeps a slow, older load from overwriting a newer one.
 */
#include "ui/library/for_you_screen.h"

#include "domain/api/api_client.h"
#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "state/locale_state.h"
#include "ui/browse/artist_era_chips.h"
#include "ui/browse/catalog_row_painter.h"
#include "ui/browse/catalog_rows_model.h"
#include "ui/browse/discover_feed.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/navigator.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/kit/row_covers.h"
#include "ui/kit/scoped_state.h"
#include "ui/kit/virtual_list.h"
#include "ui/player/play_tracks.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/player_style.h"

#include <QVBoxLayout>

namespace {
// The order is that of the tab numbers: chip i takes its text from kTabKeys[i] and its click calls
// setTab(i). A new tab needs an entry here and a larger count in the constructor's chip loop.
const char *const kTabKeys[] = {"foryou.mix", "foryou.charts", "foryou.themes", "foryou.social"};

QString textAt(const JsonMap &map, const char *key) { return DiscoverFeed::text(map.value(QLatin1String(key))); }

// The first of `keys` with a non-empty text.
QString firstOf(const JsonMap &map, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QString text = textAt(map, key);
        if (!text.isEmpty())
            return text;
    }
    // Empty means that none of the keys had text; callers test for it to pick a fallback or leave
    // a field out.
    return QString();
}

// A missing key or a value that is not an object gives an empty map, so lookups in the result find
// nothing and need no check of their own.
JsonMap mapAt(const JsonMap &map, const char *key)
{
    const JsonValue value = map.value(QLatin1String(key));
    return value.isMap() ? value.toMap() : JsonMap();
}
} // namespace

// One set of hooks serves all instances of the page, created on first use. An unset socialRail is
// allowed: the social tab then shows its note.
ForYouScreen::Hooks &ForYouScreen::hooks()
{
    static Hooks h;
    return h;
}

// Widgets come first, then the tab order and connections, then restyle() and showState(), which
// touch nearly all of the widgets and so must run after they exist. The header stacks chips, daily
// pick and social box; updateDaily() and updateSocial() decide which of the two boxes is visible.
ForYouScreen::ForYouScreen(QWidget *parent) : CatalogPage(parent)
{
    setObjectName(QStringLiteral("forYouScreen"));

    m_refresh = new ClmButton(Icons::Refresh, this);
    m_refresh->setObjectName(QStringLiteral("forYouRefresh"));
    m_refresh->setFocusPolicy(Qt::StrongFocus);
    titleActions()->addWidget(m_refresh);

    m_covers = new RowCovers(2 * 40, this);
    rowPainter()->setCovers(m_covers);
    // Covers arrive after their rows were painted, so each arrival repaints the viewport;
    // otherwise a cover would wait for some other repaint. The empty qOverload picks update()
    // without arguments.
    connect(m_covers, &RowCovers::loaded, list()->viewport(), qOverload<>(&QWidget::update));

    // The tabs: four chips, one ticked.
    auto *chipRow = new QWidget(headerWidget());
    chipRow->setObjectName(QStringLiteral("forYouTabs"));
    auto *flow = new FlowLayout(chipRow, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < 4; ++i) {
        auto *chip = new ArtistChip(QString(), chipRow);
        chip->setObjectName(QStringLiteral("forYouTab%1").arg(i));
        flow->addWidget(chip);
        m_chips.append(chip);
        connect(chip, &QAbstractButton::clicked, this, [this, i]() { setTab(i); });
    }
    header()->addWidget(chipRow);

    // The daily pick, above the mixes.
    m_dailyBox = new QWidget(headerWidget());
    m_dailyBox->setObjectName(QStringLiteral("forYouDaily"));
    auto *daily = new QVBoxLayout(m_dailyBox);
    daily->setContentsMargins(0, 8, 0, 0);
    daily->setSpacing(8);
    m_dailyTitle = new PlainLabel(m_dailyBox);
    m_dailyTitle->setObjectName(QStringLiteral("forYouDailyTitle"));
    m_dailyBlurb = new PlainLabel(m_dailyBox);
    m_dailyBlurb->setObjectName(QStringLiteral("forYouDailyBlurb"));
    m_dailyBlurb->setWordWrap(true);
    m_dailyBlurb->setFont(PlayerStyle::font(14));
    m_dailyPlay = new BusyButton(BusyButton::Kind::Filled, m_dailyBox);
    m_dailyPlay->setObjectName(QStringLiteral("forYouDailyPlay"));
    m_dailyPlay->setFocusPolicy(Qt::StrongFocus);
    m_dailyPlay->setLeadingIcon(Icons::Play);
    daily->addWidget(m_dailyTitle);
    daily->addWidget(m_dailyBlurb);
    daily->addWidget(m_dailyPlay, 0, Qt::AlignLeft);
    header()->addWidget(m_dailyBox);

    // The friends' activity.
    m_socialBox = new QWidget(headerWidget());
    m_socialBox->setObjectName(QStringLiteral("forYouSocial"));
    auto *social = new QVBoxLayout(m_socialBox);
    social->setContentsMargins(0, 8, 0, 0);
    m_socialNote = new PlainLabel(m_socialBox);
    m_socialNote->setObjectName(QStringLiteral("forYouSocialNote"));
    m_socialNote->setWordWrap(true);
    m_socialNote->setFont(PlayerStyle::font(14));
    social->addWidget(m_socialNote);
    header()->addWidget(m_socialBox);

    // Inside the list's viewport a label would take the Text role; the inks
    // are set on WindowText.
    for (PlainLabel *label : {m_dailyTitle, m_dailyBlurb, m_socialNote})
        label->setForegroundRole(QPalette::WindowText);

    // Keyboard order: back, refresh, the chips, the daily play button, the list. setTabOrder()
    // places its second widget right after its first, so the pairs have to be linked from front to
    // back.
    QList<QWidget *> chain{m_refresh};
    for (ArtistChip *chip : std::as_const(m_chips))
        chain.append(chip);
    chain.append(m_dailyPlay);
    chain.append(list());
    setTabOrder(backButton(), m_refresh);
    for (int i = 1; i < chain.size(); ++i)
        setTabOrder(chain.at(i - 1), chain.at(i));

    QPointer<ForYouScreen> self(this);
    connect(m_refresh, &QAbstractButton::clicked, this, [self]() {
        if (self)
            self->reload();
    });
    connect(m_dailyPlay, &QAbstractButton::clicked, this, [self]() {
        // Without a daily pick there is nothing to play. The tracks are read at the click, so they
        // come from the latest stored reply.
        if (!self || !self->m_daily)
            return;
        const JsonList tracks = DiscoverFeed::asMaps(self->m_daily->value(QStringLiteral("tracks")));
        fireAndForget(playTrackMaps(self, tracks, self->strings().t(QStringLiteral("foryou.daily")), 0));
    });
    connect(list(), &VirtualList::activated, this, &ForYouScreen::playRow);
    connect(list(), &VirtualList::buttonClicked, this, [this](int row, int button) {
        if (button == CatalogRowPainter::Play)
            playRow(row);
    });

    // Texts follow the language, inks the palette.
    watchedState<LocaleState>(this, [this]() { restyle(); }, "The For You page's language");
    restyle();
    Restyle::follow(this, [this]() { restyle(); });
    showState();
    // The first load runs after the page's first frame.
    QMetaObject::invokeMethod(
        this, [self]() {
            if (self)
                self->reload();
        },
        Qt::QueuedConnection);
}

ForYouScreen::~ForYouScreen() = default;

AppStrings ForYouScreen::strings() const
{
    LocaleState *state = scopedState<LocaleState>("The For You page's language");
    return state ? state->s() : AppStrings();
}

// Without a locale state the page counts as English, which makes mixTitle() prefer `title_en`.
QString ForYouScreen::locale() const
{
    LocaleState *state = scopedState<LocaleState>("The For You page's language");
    return state ? state->locale() : QStringLiteral("en");
}

QString ForYouScreen::base() const
{
    ApiClient *api = scopedState<ApiClient>("The For You page's backend client");
    return api ? api->base() : QString();
}

// Any locale starting with "zh", such as "zh-TW", tries `title` before `title_en`; all others try
// them the other way round. A mix with just one of the two shows that one in every language, and
// `fallback` is used when both are empty.
QString ForYouScreen::mixTitle(const JsonMap &mix, const QString &fallback, const QString &locale)
{
    const QString title = locale.startsWith(QLatin1String("zh")) ? firstOf(mix, {"title", "title_en"}) : firstOf(mix, {"title_en", "title"});
    return title.isEmpty() ? fallback : title;
}

// Reshapes an artist entry into the fields addMix() reads, so artists and mixes share one way of
// making rows. `name` comes first for both titles: with name "A" and title_en "B", both become
// "A". With `artist_name` alone, `title_en` is left out and mixTitle() falls back to `title` even
// in English.
JsonMap ForYouScreen::artistMix(const JsonMap &artist)
{
    JsonMap mix;
    const QString title = firstOf(artist, {"name", "artist_name", "title"});
    if (!title.isEmpty())
        mix.insert(QStringLiteral("title"), title);
    const QString titleEn = firstOf(artist, {"name", "title_en"});
    if (!titleEn.isEmpty())
        mix.insert(QStringLiteral("title_en"), titleEn);
    mix.insert(QStringLiteral("subtitle"), textAt(artist, "reason"));
    mix.insert(QStringLiteral("cover_url"), artist.value(QStringLiteral("cover_url")));
    mix.insert(QStringLiteral("tracks"), artist.value(QStringLiteral("tracks")));
    return mix;
}

// Switches between data already loaded and sends no request. Numbers outside the tabs are ignored.
// The checked state is set on every chip, so exactly the current one stays ticked even if a click
// toggled it.
void ForYouScreen::setTab(int tab)
{
    if (tab < MixTab || tab > SocialTab)
        return;
    m_tab = tab;
    for (int i = 0; i < m_chips.size(); ++i)
        m_chips.at(i)->setChecked(i == m_tab);
    updateDaily();
    updateSocial();
    fillRows();
    headerWidget()->updateGeometry();
}

// Raising the generation makes any load still under way outdated. If refresh is pressed during
// load 1, load 2 starts, and load 1 finds 1 != 2 when it resumes and stores nothing. The old
// m_home and m_daily stay until a load succeeds.
void ForYouScreen::reload()
{
    m_loading = true;
    m_loadError.reset();
    showState();
    fireAndForget(load(QPointer<ForYouScreen>(this), ++m_generation));
}

// Works through `self` rather than `this`, because the page can be destroyed while a request is
// awaited; the QPointer then turns null. The page must be checked again after each co_await before
// it is touched. Results are gathered in locals and stored only at the end.
QCoro::Task<> ForYouScreen::load(QPointer<ForYouScreen> self, quint64 generation)
{
    if (!self)
        co_return;
    ApiClient *api = scopedState<ApiClient>("The For You page's backend client");
    // Read before the first wait, while the page is known to exist.
    const QString language = self->locale();
    std::optional<JsonMap> home;
    std::optional<JsonMap> daily;
    std::optional<QString> error;
    if (!api)
        co_return;
    try {
        const JsonValue reply = co_await api->get(QStringLiteral("/api/recs/home"));
        // Thrown inside the try block so that a reply of the wrong shape takes the same path as a
        // failed request and ends up as the page's error.
        if (!reply.isMap())
            throw TypeError(QStringLiteral("The recommendations reply is not an object"));
        home = reply.toMap();
    } catch (...) {
        // Shown in place of the page's content; refresh tries again.
        logSetAside(lcUi, "Loading the recommendations");
        error = ::errorText(std::current_exception());
    }
    // A page closed meanwhile asks for nothing more.
    if (!Navigator::stillShown(self))
        co_return;
    // The daily pick is optional and asked for only once the recommendations have arrived. A
    // failure or a reply that is not an object leaves `daily` empty, which hides its box and
    // raises no page error.
    if (!error) {
        try {
            const ApiClient::Query query{{QStringLiteral("locale"), language}};
            const JsonValue reply = co_await api->get(QStringLiteral("/api/ai/daily"), query);
            if (reply.isMap())
                daily = reply.toMap();
        } catch (...) {
            // Without the daily pick the page shows the rest.
            logSetAside(lcUi, "Loading the daily pick");
        }
    }
    // A closed page, or a load that a newer one replaced, changes nothing.
    if (!Navigator::stillShown(self) || generation != self->m_generation)
        co_return;
    self->m_loading = false;
    if (error) {
        self->m_loadError = error;
    } else {
        // Both are replaced together: if this load got no daily pick, the one from the previous
        // load goes away too instead of standing beside newer recommendations.
        self->m_home = std::move(home);
        self->m_daily = std::move(daily);
    }
    self->showState();
}

// While loading or after an error the content is left as it is. Otherwise the header boxes and
// rows are brought up to date before the list is shown.
void ForYouScreen::showState()
{
    if (showLoadingOrError(m_loading, m_loadError))
        return;
    updateDaily();
    updateSocial();
    fillRows();
    headerWidget()->updateGeometry();
    showList();
}

// The box needs both the mix tab and a daily pick. An empty blurb is hidden on its own, so the
// layout leaves no gap between the title and the button.
void ForYouScreen::updateDaily()
{
    const bool shown = m_tab == MixTab && m_daily.has_value();
    if (m_daily)
        m_dailyBlurb->setText(firstOf(*m_daily, {"blurb", "subtitle"}));
    m_dailyBlurb->setVisible(!m_dailyBlurb->text().isEmpty());
    m_dailyBox->setVisible(shown);
}

void ForYouScreen::updateSocial()
{
    const bool shown = m_tab == SocialTab;
    // The rail is made when the social tab is first opened, then kept. If the hook is unset or
    // returns null, the next update tries again and the note stays in its place.
    if (shown && !m_socialRail && hooks().socialRail) {
        if (QWidget *rail = hooks().socialRail()) {
            m_socialRail = rail;
            // The box becomes the rail's parent and so its owner. Changing the parent hides a
            // widget, hence the show() once it is in the layout.
            rail->setParent(m_socialBox);
            static_cast<QVBoxLayout *>(m_socialBox->layout())->insertWidget(0, rail);
            rail->show();
        }
    }
    m_socialNote->setVisible(!m_socialRail);
    m_socialBox->setVisible(shown);
}

// Adds one row for a whole mix, together with the entry it plays.
void ForYouScreen::addMix(QList<CatalogRow> &rows, const JsonMap &mix, const QString &fallback)
{
    const QString title = mixTitle(mix, fallback, locale());
    const JsonList tracks = DiscoverFeed::asMaps(mix.value(QStringLiteral("tracks")));
    const QString count = QString::number(tracks.size());
    QString cover = absMedia(base(), textAt(mix, "cover_url"));
    QString subtitle;
    // A mix without a cover of its own borrows that of its first track.
    if (cover.isEmpty() && !tracks.isEmpty()) {
        cover = absMedia(base(), textAt(tracks.first().toMap(), "cover_url"));
        subtitle = count;
    } else {
        subtitle = count + QStringLiteral(" · ") + textAt(mix, "subtitle");
    }
    CatalogRow row;
    row.kind = CatalogRow::Kind::Song;
    row.title = title;
    row.subtitle = subtitle;
    row.card = true;
    row.coverBox = true;
    row.cover = cover;
    // Taken before the append, so it is the index the new entry is about to get. Swapping the two
    // lines would make the row play its successor's tracks.
    row.ref = int(m_entries.size());
    // Index -1 marks a row that stands for the whole list; playRow() then starts at 0.
    m_entries.append(Entry{tracks, title, -1});
    rows.append(row);
}

// Adds one row per track. Each entry holds the full list and the track's place in it, so playing
// the third row passes the whole chart on with index 2 to start from. An empty list gives a single
// note row, which has no entry and cannot be played.
void ForYouScreen::addTracks(QList<CatalogRow> &rows, const JsonList &tracks, const QString &label)
{
    if (tracks.isEmpty()) {
        CatalogRow note;
        note.kind = CatalogRow::Kind::Note;
        note.title = strings().t(QStringLiteral("foryou.empty"));
        rows.append(note);
        return;
    }
    const QString root = base();
    for (int i = 0; i < tracks.size(); ++i) {
        const JsonMap track = tracks.at(i).toMap();
        CatalogRow row;
        row.kind = CatalogRow::Kind::Song;
        row.title = textAt(track, "title");
        row.subtitle = firstOf(track, {"artist_name", "artist"});
        row.card = true;
        row.coverBox = true;
        row.cover = absMedia(root, textAt(track, "cover_url"));
        row.ref = int(m_entries.size());
        m_entries.append(Entry{tracks, label, i});
        rows.append(row);
    }
}

// Rebuilds the current tab from m_home. Clearing m_entries makes all earlier `ref` values invalid,
// so the new rows have to be set before anyone uses one again. With no data yet, the empty map
// yields headings without mixes, or the empty note under the charts.
void ForYouScreen::fillRows()
{
    const AppStrings s = strings();
    m_entries.clear();
    QList<CatalogRow> out;
    const JsonMap home = m_home.value_or(JsonMap());
    switch (m_tab) {
    case MixTab: {
        out.append(CatalogRow::heading(s.t(QStringLiteral("foryou.mixes"))));
        const QString mixFallback = s.t(QStringLiteral("foryou.mix"));
        for (const JsonValue &mix : DiscoverFeed::asMaps(home.value(QStringLiteral("mixes"))))
            addMix(out, mix.toMap(), mixFallback);
        out.append(CatalogRow::heading(s.t(QStringLiteral("foryou.artists"))));
        const QString artistFallback = s.t(QStringLiteral("foryou.artists"));
        for (const JsonValue &artist : DiscoverFeed::asMaps(home.value(QStringLiteral("artists"))))
            addMix(out, artistMix(artist.toMap()), artistFallback);
        break;
    }
    case ChartsTab: {
        const JsonMap charts = mapAt(home, "charts");
        const QString global = s.t(QStringLiteral("foryou.charts"));
        out.append(CatalogRow::heading(global));
        addTracks(out, DiscoverFeed::asMaps(charts.value(QStringLiteral("global"))), global);
        // These charts appear only when they have tracks, unlike the global one, whose heading
        // stays with a note below it. The key also names the heading's text: "rising" uses
        // "chart.rising".
        for (const char *key : {"rising", "songbook", "shared"}) {
            const JsonList list = DiscoverFeed::asMaps(charts.value(QLatin1String(key)));
            if (list.isEmpty())
                continue;
            const QString heading = s.t(QStringLiteral("chart.") + QLatin1String(key));
            out.append(CatalogRow::heading(heading));
            addTracks(out, list, heading);
        }
        break;
    }
    case ThemesTab: {
        const QString themes = s.t(QStringLiteral("foryou.themes"));
        out.append(CatalogRow::heading(themes));
        for (const JsonValue &mix : DiscoverFeed::asMaps(home.value(QStringLiteral("themes"))))
            addMix(out, mix.toMap(), themes);
        break;
    }
    // The social tab has no list rows; its content sits in the header.
    default:
        break;
    }
    rows()->setRows(std::move(out));
}

void ForYouScreen::playRow(int row)
{
    if (!rows()->isValidRow(row))
        return;
    const CatalogRow &r = rows()->at(row);
    // Headings and notes are not songs and do nothing when activated. The range check keeps a
    // `ref` without a matching entry from reading past m_entries.
    if (r.kind != CatalogRow::Kind::Song || r.ref < 0 || r.ref >= m_entries.size())
        return;
    const Entry entry = m_entries.at(r.ref);
    int start = 0;
    if (entry.index >= 0) {
        // A track without audio plays nothing; the others start from their
        // place among the playable ones.
        const std::optional<int> at = DiscoverFeed::playableIndex(entry.tracks, entry.index);
        if (!at)
            return;
        // If the first of three tracks has no audio, the third row has index 2 but starts at 1,
        // its place among the two playable tracks.
        start = *at;
    }
    fireAndForget(playTrackMaps(this, entry.tracks, entry.label, start));
}

// Runs at construction and on each language or palette change, so it must be repeatable. Rows hold
// finished texts, not keys, and therefore have to be refilled for a new language; while loading or
// after an error that is left to showState().
void ForYouScreen::restyle()
{
    const AppStrings s = strings();
    setTitle(s.t(QStringLiteral("foryou.title")));
    m_refresh->setColor(ClmColors::fg);
    m_refresh->setToolTip(s.t(QStringLiteral("common.refresh")));
    for (int i = 0; i < m_chips.size(); ++i) {
        const QString text = s.t(QString::fromLatin1(kTabKeys[i]));
        m_chips.at(i)->setText(text);
        m_chips.at(i)->setAccessibleName(text);
        m_chips.at(i)->setChecked(i == m_tab);
        m_chips.at(i)->updateGeometry();
    }
    const QString daily = s.t(QStringLiteral("foryou.daily"));
    m_dailyTitle->setText(daily);
    // The font is chosen for the text it will show, so it is set again whenever the title changes.
    m_dailyTitle->setFont(PlayerStyle::display(18, daily));
    PlayerStyle::setInk(m_dailyTitle, ClmColors::fg);
    PlayerStyle::setInk(m_dailyBlurb, ClmColors::mutedInk());
    m_dailyPlay->setText(s.t(QStringLiteral("social.playmix")));
    m_socialNote->setText(s.t(QStringLiteral("foryou.social_later")));
    PlayerStyle::setInk(m_socialNote, ClmColors::mutedInk());
    rowPainter()->setToolTips(s.t(QStringLiteral("common.play")), s.t(QStringLiteral("common.select")));
    // Titles of mixes and headings follow the language.
    if (!m_loading && !m_loadError)
        fillRows();
    // New texts change the width of the chips and how they wrap, so the header has to be measured
    // again.
    headerWidget()->updateGeometry();
    list()->viewport()->update();
}
