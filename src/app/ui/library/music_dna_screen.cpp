/*
 * Fetches a taste profile from the backend and shows it in the page's header as a headline, a
 * summary line, a bar for each axis and a row of genre chips. The constructor builds the fixed
 * widgets and starts the first load. From then on reload() marks the page as loading and launches
 * the coroutine load(), which stores a profile or an error and calls showState() to draw the
 * outcome. A generation number shared by reload() and load() decides which of several overlapping
 * loads may write its result.
 */
#include "ui/library/music_dna_screen.h"

#include "domain/api/api_client.h"
#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "ui/browse/artist_era_chips.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/navigator.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/kit/scoped_state.h"
#include "ui/kit/virtual_list.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/meter_bar.h"
#include "ui/widgets/player_style.h"

#include <QVBoxLayout>

#include <cmath>

namespace {
const QString kTitle = QStringLiteral("Music DNA");
const QString kDefaultLabel = QStringLiteral("Your taste");
const QString kNoTempo = QStringLiteral("—");
const QString kGenresTitle = QStringLiteral("Top genres");

} // namespace

// These strings are both the keys looked up in the reply's "axes" object and the source of the
// labels. Their order ties label, bar and key together: bar i shows the value of entry i.
const QStringList MusicDnaScreen::kAxes{QStringLiteral("energy"), QStringLiteral("variety"), QStringLiteral("loyalty"),
                                        QStringLiteral("discovery")};

MusicDnaScreen::MusicDnaScreen(QWidget *parent) : CatalogPage(parent)
{
    setObjectName(QStringLiteral("musicDnaScreen"));
    setTitle(kTitle);

    m_refresh = new ClmButton(Icons::Refresh, this);
    m_refresh->setObjectName(QStringLiteral("musicDnaRefresh"));
    m_refresh->setFocusPolicy(Qt::StrongFocus);
    m_refresh->setToolTip(QStringLiteral("Refresh"));
    titleActions()->addWidget(m_refresh);

    m_headline = new PlainLabel(headerWidget());
    m_headline->setObjectName(QStringLiteral("musicDnaLabel"));
    m_headline->setWordWrap(true);
    header()->addWidget(m_headline);
    m_summary = new PlainLabel(headerWidget());
    m_summary->setObjectName(QStringLiteral("musicDnaSummary"));
    m_summary->setWordWrap(true);
    m_summary->setFont(PlayerStyle::font(14));
    header()->addWidget(m_summary);

    for (const QString &axis : kAxes) {
        // The label is the key with its first letter raised, so "energy" reads "Energy".
        auto *label = new PlainLabel(axis.left(1).toUpper() + axis.mid(1), headerWidget());
        label->setObjectName(QStringLiteral("musicDnaAxis"));
        label->setFont(PlayerStyle::font(14, QFont::Medium));
        label->setContentsMargins(0, 6, 0, 0);
        // One taste axis, filled in the accent colour over a faint track.
        auto *bar = new MeterBar(
            10, []() { return ClmColors::accent; }, headerWidget(), []() { return Painting::withAlpha(ClmColors::fg, 0.10); });
        bar->setObjectName(QStringLiteral("musicDnaBar"));
        header()->addWidget(label);
        header()->addWidget(bar);
        m_axisLabels.append(label);
        m_bars.append(bar);
    }

    m_genresTitle = new PlainLabel(kGenresTitle, headerWidget());
    m_genresTitle->setObjectName(QStringLiteral("musicDnaGenresTitle"));
    m_genresTitle->setContentsMargins(0, 12, 0, 0);
    header()->addWidget(m_genresTitle);
    m_genreBox = new QWidget(headerWidget());
    m_genreBox->setObjectName(QStringLiteral("musicDnaGenres"));
    m_genreFlow = new FlowLayout(m_genreBox, 8);
    m_genreFlow->setContentsMargins(0, 0, 0, 0);
    header()->addWidget(m_genreBox);

    // Inside the list's viewport a label would take the Text role; the inks
    // are set on WindowText.
    QList<PlainLabel *> labels{m_headline, m_summary, m_genresTitle};
    labels.append(m_axisLabels);
    for (PlainLabel *label : std::as_const(labels))
        label->setForegroundRole(QPalette::WindowText);

    setTabOrder(backButton(), m_refresh);
    setTabOrder(m_refresh, list());

    QPointer<MusicDnaScreen> self(this);
    connect(m_refresh, &QAbstractButton::clicked, this, [self]() {
        if (self)
            self->reload();
    });
    // Touches the widgets built above, so it has to come after them.
    restyle();
    Restyle::follow(this, [this]() { restyle(); });
    // The first load starts at once.
    reload();
}

MusicDnaScreen::~MusicDnaScreen() = default;

double MusicDnaScreen::axisFraction(const JsonMap &dna, const QString &axis)
{
    const JsonValue axes = dna.value(QStringLiteral("axes"));
    if (!axes.isMap())
        return 0;
    // An axis that is absent yields a value that is neither integer nor double and ends at 0
    // below. So does a number sent as a string, such as "0.7".
    const JsonValue value = axes.toMap().value(axis);
    if (!value.isInteger() && !value.isDouble())
        return 0;
    const double number = value.toDouble();
    // Finiteness is tested before clamping, so an infinite value gives an empty bar, not a full
    // one, and NaN never reaches qBound. Otherwise 1.3 gives 1 and -0.2 gives 0.
    return std::isfinite(number) ? qBound(0.0, number, 1.0) : 0.0;
}

QString MusicDnaScreen::genreText(const JsonValue &entry)
{
    // These defaults stand when the entry is not an object or lacks a key, so a bare string in the
    // list reads "? · 0".
    QString genre = QStringLiteral("?");
    QString weight = QStringLiteral("0");
    if (entry.isMap()) {
        const JsonMap map = entry.toMap();
        const JsonValue g = map.value(QStringLiteral("genre"));
        if (!Json::isAbsent(g))
            genre = Json::textForm(g);
        const JsonValue w = map.value(QStringLiteral("weight"));
        if (!Json::isAbsent(w))
            weight = Json::textForm(w);
    }
    return genre + QStringLiteral(" · ") + weight;
}

QList<double> MusicDnaScreen::barFractions() const
{
    // Read back from the widgets, not from m_dna, so the result is what the page displays.
    QList<double> out;
    for (const MeterBar *bar : m_bars)
        out.append(bar->value());
    return out;
}

QStringList MusicDnaScreen::genreChips() const
{
    QStringList out;
    for (int i = 0; i < m_genreFlow->count(); ++i) {
        // The cast yields null for an item without a widget or with one of another type, and such
        // items are skipped.
        if (auto *chip = qobject_cast<ArtistChip *>(m_genreFlow->itemAt(i)->widget()))
            out.append(chip->text());
    }
    return out;
}

// Each call raises the generation, which makes a load still waiting for its reply stale. After two
// quick calls numbered 1 and 2, only load 2 may change the page, whichever reply comes first. The
// last profile stays in m_dna meanwhile.
void MusicDnaScreen::reload()
{
    m_loading = true;
    m_loadError.reset();
    showState();
    fireAndForget(load(QPointer<MusicDnaScreen>(this), ++m_generation));
}

// Static, with a guarded pointer in place of `this`, because the page can be destroyed while the
// request is pending. Until the check after the try block, results go only into locals.
QCoro::Task<> MusicDnaScreen::load(QPointer<MusicDnaScreen> self, quint64 generation)
{
    ApiClient *api = scopedState<ApiClient>("The Music DNA page's backend client");
    if (!self || !api)
        co_return;
    std::optional<JsonMap> dna;
    std::optional<QString> error;
    try {
        const JsonValue reply = co_await api->get(QStringLiteral("/api/ai/dna"));
        if (!reply.isMap())
            throw TypeError(QStringLiteral("The taste profile reply is not an object"));
        const JsonValue value = reply.toMap().value(QStringLiteral("dna"));
        // A missing "dna" or one of another type is not an error: the optional stays empty and the
        // page shows its fallback texts.
        if (value.isMap())
            dna = value.toMap();
    } catch (...) {
        // Shown in place of the profile; refresh tries again.
        logSetAside(lcUi, "Loading the taste profile");
        error = ::errorText(std::current_exception());
    }
    // A closed page, or a load that a newer one replaced, changes nothing.
    if (!Navigator::stillShown(self) || generation != self->m_generation)
        co_return;
    self->m_loading = false;
    // A failure leaves m_dna as it was, while a success replaces it even with an empty optional.
    if (error)
        self->m_loadError = error;
    else
        self->m_dna = std::move(dna);
    self->showState();
}

void MusicDnaScreen::showState()
{
    // While loading or after an error the profile widgets are left untouched; they are filled only
    // once there is a result to show.
    if (showLoadingOrError(m_loading, m_loadError))
        return;
    fillProfile();
    showList();
}

void MusicDnaScreen::fillProfile()
{
    // Without a profile the empty map sends each lookup below to its fallback: "Your taste", "Avg
    // BPM — · 0 plays sampled", bars at 0 and no chips.
    const JsonMap dna = m_dna.value_or(JsonMap());
    const JsonValue label = dna.value(QStringLiteral("label"));
    const QString headline = Json::isAbsent(label) ? kDefaultLabel : Json::textForm(label);
    m_headline->setText(headline);
    // The font is chosen for this particular text, so it is set again with each headline and not
    // in restyle().
    m_headline->setFont(PlayerStyle::display(26, headline));

    const JsonValue bpm = dna.value(QStringLiteral("avg_bpm"));
    const JsonValue plays = dna.value(QStringLiteral("plays_sampled"));
    m_summary->setText(QStringLiteral("Avg BPM ") + (Json::isAbsent(bpm) ? kNoTempo : Json::textForm(bpm)) + QStringLiteral(" · ")
                       + (Json::isAbsent(plays) ? QStringLiteral("0") : Json::textForm(plays)) + QStringLiteral(" plays sampled"));

    for (int i = 0; i < m_bars.size(); ++i)
        m_bars.at(i)->setValue(axisFraction(dna, kAxes.at(i)));

    // The chips are made anew for each profile; none of them takes the focus.
    while (QLayoutItem *item = m_genreFlow->takeAt(0)) {
        // takeAt() hands over the layout item but not its widget, so the two are freed separately.
        // The chip goes through deleteLater(), which waits for the event loop.
        if (QWidget *chip = item->widget())
            chip->deleteLater();
        delete item;
    }
    const JsonValue genres = dna.value(QStringLiteral("top_genres"));
    if (genres.isArray()) {
        for (const JsonValue &entry : genres.toArray()) {
            auto *chip = new ArtistChip(genreText(entry), m_genreBox);
            chip->setObjectName(QStringLiteral("musicDnaGenre"));
            // The chips are plain tags here: they can't be checked or focused, and mouse events
            // pass through to what lies beneath.
            chip->setCheckable(false);
            chip->setFocusPolicy(Qt::NoFocus);
            chip->setCursor(Qt::ArrowCursor);
            chip->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_genreFlow->addWidget(chip);
            // A child created under a parent already on screen starts hidden, and a layout gives
            // hidden widgets no room.
            chip->show();
        }
    }
    // New chips and texts can change the height the header needs, so its parent layout is told to
    // ask again.
    headerWidget()->updateGeometry();
}

// Applies the inks that are stored on the widgets and would otherwise keep the old colours. The
// bars are absent because they were given functions that look their colours up.
void MusicDnaScreen::restyle()
{
    m_refresh->setColor(ClmColors::fg);
    PlayerStyle::setInk(m_headline, ClmColors::fg);
    PlayerStyle::setInk(m_summary, ClmColors::mutedInk());
    for (PlainLabel *label : std::as_const(m_axisLabels))
        PlayerStyle::setInk(label, ClmColors::fg);
    m_genresTitle->setFont(PlayerStyle::display(18, kGenresTitle));
    PlayerStyle::setInk(m_genresTitle, ClmColors::fg);
}
