/*
 * Asks the backend for a mix by weather, by activity and tempo or from a time capsule, lists its
 * tracks under three cards, and lets the user play, queue, download or save them. A button starts
 * run(), which admits one request at a time and shows failures; perform() sends the request and
 * stores the mix. From there sync() brings the header's widgets in line with the state, fillRows()
 * rebuilds the list and updateToolbar() the selection toolbar. Rows point to tracks by index, so
 * fillRows() must follow each change of m_tracks. Requests hold the screen through a QPointer,
 * because it can be deleted while they wait.
 */
#include "ui/library/mood_screen.h"

#include "domain/api/api_client.h"
#include "domain/api/api_exception.h"
#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "state/auth_state.h"
#include "state/local_player_state.h"
#include "state/player_state.h"
#include "ui/browse/artist_era_chips.h"
#include "ui/browse/catalog_page.h"
#include "ui/browse/catalog_row_painter.h"
#include "ui/browse/catalog_rows_model.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/ink.h"
#include "ui/kit/navigator.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/kit/scoped_state.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/kit/virtual_list.h"
#include "ui/library/mood_mix.h"
#include "ui/listening/listening_card.h"
#include "ui/player/play_tracks.h"
#include "ui/player/player_screen.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/picker.h"
#include "ui/widgets/player_style.h"
#include "ui/widgets/progress_line.h"
#include "ui/widgets/search_field_style.h"
#include "ui/widgets/song_select.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QResizeEvent>
#include <QVBoxLayout>

// The three cards: side by side when there is room for them, else one
// under another.
class MoodCards : public QWidget {
public:
    // The least width of a card in the side-by-side layout. Three cards need 3 * 250 + 2 * 16 =
    // 782 pixels; at 781 they are stacked.
    static constexpr int kMinCardWidth = 250;
    static constexpr int kGap = 16;

    explicit MoodCards(QWidget *parent) : QWidget(parent), m_grid(new QGridLayout(this))
    {
        m_grid->setContentsMargins(0, 0, 0, 0);
        m_grid->setSpacing(kGap);
    }

    void setCards(QList<QWidget *> cards)
    {
        m_cards = std::move(cards);
        // Forced, because m_row starts as false, which also means stacked: in a narrow widget an
        // unforced call would see no change and place nothing.
        place(true);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // Unforced, so the grid is rebuilt only when the width crosses the limit and not on each
        // step of a resize.
        place(false);
    }

private:
    void place(bool force)
    {
        const int n = int(m_cards.size());
        const bool row = n > 0 && width() >= n * kMinCardWidth + (n - 1) * kGap;
        if (!force && row == m_row)
            return;
        m_row = row;
        // removeWidget() only takes a card out of the layout; the card itself lives on and gets
        // its new cell below.
        for (QWidget *card : std::as_const(m_cards))
            m_grid->removeWidget(card);
        for (int i = 0; i < n; ++i) {
            if (row)
                m_grid->addWidget(m_cards.at(i), 0, i);
            else
                m_grid->addWidget(m_cards.at(i), i, 0);
        }
        for (int i = 0; i < n; ++i) {
            // In a row the columns share the width equally. Stacked, column 0 takes it all, and
            // the others go back to 0 so that a stretch left from the row layout claims no space.
            m_grid->setColumnStretch(i, row ? 1 : (i == 0 ? 1 : 0));
            m_grid->setRowStretch(i, 0);
        }
    }

    QGridLayout *m_grid;
    QList<QWidget *> m_cards;
    // The arrangement in use now, true for side by side; place() compares against it.
    bool m_row = false;
};

namespace {
constexpr int kScrollBarRoom = 16;

QFont bodyFont(int size, QFont::Weight weight = QFont::Normal) { return PlayerStyle::font(size, weight); }

} // namespace

MoodScreen::MoodScreen(QWidget *parent)
    : TabPage(QStringLiteral("mood.title"), QStringLiteral("mood.subtitle"), parent), m_activity(MoodMix::defaultActivity())
{
    setObjectName(QStringLiteral("MoodScreen"));
    m_api = scopedState<ApiClient>("The mood tab's backend client");

    const CatalogPage::RowList rows = CatalogPage::makeRowList(this, QStringLiteral("moodList"));
    m_list = rows.list;
    m_painter = rows.painter;
    m_rows = rows.rows;
    // The header's widgets exist only after buildHeader(), so it has to come before the
    // connections below and before restyle(), sync() and updateToolbar(), which use them without a
    // null check.
    m_list->setHeader(buildHeader());
    body()->addWidget(m_list, 1);

    // The lambdas that start a request pass this weak pointer on, since the request can outlive
    // the screen.
    QPointer<MoodScreen> self(this);
    // activated comes only from a choice by the user, not from setCurrentIndex(), so sync() can
    // set the picker without coming back here.
    connect(m_cityPicker, &QComboBox::activated, this, [this](int index) { chooseCity(index); });
    for (ArtistChip *chip : std::as_const(m_chips)) {
        // The activity is the part after the colon in the object name: "activity:walking" gives
        // "walking".
        const QString name = chip->objectName().section(QLatin1Char(':'), 1);
        connect(chip, &QAbstractButton::clicked, this, [this, name]() { chooseActivity(name); });
    }
    connect(m_weather, &QAbstractButton::clicked, this, [self]() { fireAndForget(run(self, Action::Weather)); });
    connect(m_match, &QAbstractButton::clicked, this, [self]() { fireAndForget(run(self, Action::Activity)); });
    // Enter in the tempo field does what the match button does, and like the button it does
    // nothing while that is disabled.
    connect(m_bpm, &QLineEdit::returnPressed, this, [self]() {
        if (self && self->m_match->isEnabled())
            fireAndForget(run(self, Action::Activity));
    });
    connect(m_capsule, &QAbstractButton::clicked, this, [self]() { fireAndForget(run(self, Action::Capsule)); });
    connect(m_save, &QAbstractButton::clicked, this, [self]() { fireAndForget(run(self, Action::Save)); });
    connect(m_playMix, &QAbstractButton::clicked, this, [self]() {
        if (self)
            fireAndForget(self->playTracks(self->m_tracks, 0));
    });
    connect(m_list, &VirtualList::activated, this, &MoodScreen::onActivated);
    connect(m_list, &VirtualList::longPressed, this, &MoodScreen::onLongPressed);
    connect(m_list, &VirtualList::buttonClicked, this, &MoodScreen::onButton);

    // Signing in or out turns saving on or off.
    watchedState<AuthState>(this, [this]() { sync(); }, "The mood tab's account");
    Restyle::follow(this, [this]() { restyle(); });
    // Gives the widgets their first texts and colours; buildHeader() leaves the translated ones
    // empty.
    restyle();
    sync();
    // Needed even with nothing selected, because it also sets the tab order.
    updateToolbar();
}

MoodScreen::~MoodScreen() = default;

QWidget *MoodScreen::buildHeader()
{
    // Made without a parent; the constructor hands it to the list with setHeader().
    m_header = new QWidget();
    m_header->setObjectName(QStringLiteral("moodHeader"));
    // The header keeps the rows' width and lines up with them.
    m_header->installEventFilter(this);
    m_headerColumn = new QVBoxLayout(m_header);
    m_headerColumn->setContentsMargins(0, 0, 0, 12);
    m_headerColumn->setSpacing(12);

    // Makes an empty card with a title label. The labels are collected in the order of the calls,
    // weather, activity, capsule, and restyle() pairs them with their texts by that index, so a
    // new card needs its text at the same place there.
    auto card = [this](const QString &name) {
        auto *c = new ListeningCard(m_header);
        c->setObjectName(name);
        c->body()->setSpacing(10);
        QLabel *title = Ink::label(QString(), c, PlayerStyle::display(18), false);
        c->body()->addWidget(title);
        m_cardTitles.append(title);
        m_cardList.append(c);
        return c;
    };

    // Weather: a preset city and the button that asks for its sky.
    ListeningCard *weather = card(QStringLiteral("weatherCard"));
    m_cityLabel = Ink::label(QString(), weather, bodyFont(12), false);
    m_cityPicker = new Picker(weather);
    m_cityPicker->setObjectName(QStringLiteral("cityPicker"));
    m_cityPicker->setFont(bodyFont(14));
    m_cityPicker->setFocusPolicy(Qt::StrongFocus);
    for (const MoodMix::City &city : MoodMix::cities())
        m_cityPicker->addItem(city.name);
    // A combo box selects the first item added to it by itself. This goes back to no choice,
    // matching the unset m_city.
    m_cityPicker->setCurrentIndex(-1);
    m_cityLabel->setBuddy(m_cityPicker);
    m_weather = new BusyButton(BusyButton::Kind::Filled, weather);
    m_weather->setObjectName(QStringLiteral("fetchSkyMix"));
    weather->body()->addWidget(m_cityLabel);
    weather->body()->addWidget(m_cityPicker);
    // The stretch takes up spare height, so the button sits at the bottom of the card, level with
    // those of the neighbouring cards in a row.
    weather->body()->addStretch(1);
    weather->body()->addWidget(m_weather);

    // Activity: four chips, the tempo and the button.
    ListeningCard *activity = card(QStringLiteral("activityCard"));
    auto *chipBox = new QWidget(activity);
    auto *flow = new FlowLayout(chipBox, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    // The chips follow the order of activities(), which restyle() relies on to label them by
    // index.
    for (const QString &name : MoodMix::activities()) {
        auto *chip = new ArtistChip(QString(), chipBox);
        // The name doubles as the link to the activity: the click handler and sync() both read it,
        // so the prefix must be the same in all three places.
        chip->setObjectName(QStringLiteral("activity:") + name);
        flow->addWidget(chip);
        m_chips.append(chip);
    }
    m_bpmLabel = Ink::label(QString(), activity, bodyFont(12), false);
    m_bpm = new QLineEdit(activity);
    m_bpm->setObjectName(QStringLiteral("bpmField"));
    // Only a hint for on-screen keyboards. Other characters can still be typed, and a text that is
    // no whole number is then left out of the request.
    m_bpm->setInputMethodHints(Qt::ImhDigitsOnly);
    // Eight characters keep any number well within a qint64.
    m_bpm->setMaxLength(8);
    SearchFieldStyle::apply(m_bpm);
    m_bpmLabel->setBuddy(m_bpm);
    m_match = new BusyButton(BusyButton::Kind::Filled, activity);
    m_match->setObjectName(QStringLiteral("matchBpmMix"));
    activity->body()->addWidget(chipBox);
    activity->body()->addWidget(m_bpmLabel);
    activity->body()->addWidget(m_bpm);
    activity->body()->addStretch(1);
    activity->body()->addWidget(m_match);

    // Time capsule: what it is, open it, and save the listed mix.
    ListeningCard *capsule = card(QStringLiteral("capsuleCard"));
    m_capsuleText = Ink::label(QString(), capsule, bodyFont(14), true);
    m_capsule = new BusyButton(BusyButton::Kind::Filled, capsule);
    m_capsule->setObjectName(QStringLiteral("openCapsule"));
    m_save = new BusyButton(BusyButton::Kind::Outlined, capsule);
    m_save->setObjectName(QStringLiteral("saveMix"));
    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addWidget(m_capsule, 1);
    buttons->addWidget(m_save, 1);
    capsule->body()->addWidget(m_capsuleText);
    capsule->body()->addStretch(1);
    capsule->body()->addLayout(buttons);

    m_cards = new MoodCards(m_header);
    // The order here is the order on screen, from left to right or from top to bottom. Adding the
    // cards to the grid also makes them children of MoodCards.
    m_cards->setCards({weather, activity, capsule});
    m_headerColumn->addWidget(m_cards);

    // The listed mix: its heading, its line, the progress while asking.
    m_titleLabel = new PlainLabel(m_header);
    m_titleLabel->setObjectName(QStringLiteral("mixTitle"));
    m_titleLabel->setMaxLines(2);
    m_infoLabel = new PlainLabel(m_header);
    m_infoLabel->setObjectName(QStringLiteral("mixInfo"));
    m_infoLabel->setMaxLines(3);
    m_progress = new ProgressLine(m_header);
    m_progress->setObjectName(QStringLiteral("moodProgress"));
    auto *texts = new QVBoxLayout();
    texts->setSpacing(4);
    texts->addSpacing(8);
    texts->addWidget(m_titleLabel);
    texts->addWidget(m_infoLabel);
    m_headerColumn->addLayout(texts);
    m_headerColumn->addWidget(m_progress);

    m_playMix = new ClmButton(Icons::Play, m_header);
    m_playMix->setObjectName(QStringLiteral("playMix"));
    m_playMix->setFocusPolicy(Qt::StrongFocus);
    m_playMix->setGlyphSize(20);
    m_playMix->setPadding(12);
    auto *playRow = new QHBoxLayout();
    playRow->addWidget(m_playMix);
    playRow->addStretch(1);
    m_headerColumn->addLayout(playRow);
    return m_header;
}

SongSelectToolbar *MoodScreen::selectionToolbar() const { return m_toolbar; }

bool MoodScreen::eventFilter(QObject *watched, QEvent *event)
{
    // Watches the header alone, as buildHeader() installed it, and passes the event on so that the
    // normal handling still takes place.
    if (watched == m_header && event->type() == QEvent::Resize) {
        // Half of the width beyond kMaxContentWidth goes to each side: 200 pixels more give 100
        // left and right. A narrower header gives 0, and then only the right margin keeps its 16
        // pixels.
        const int side = qMax(0, (m_header->width() - kMaxContentWidth) / 2);
        // Room on the right for the list's scroll bar, which lies over it.
        const QMargins margins(side, 0, qMax(side, kScrollBarRoom), 12);
        // Set only on a change, as new margins set off another layout.
        if (m_headerColumn->contentsMargins() != margins)
            m_headerColumn->setContentsMargins(margins);
    }
    return TabPage::eventFilter(watched, event);
}

bool MoodScreen::signedIn() const { return m_api && m_api->signedIn(); }

void MoodScreen::chooseCity(int index)
{
    // Keeps m_city either unset or a valid index into cities(), which perform() relies on when it
    // looks the city up.
    if (index < 0 || index >= MoodMix::cities().size())
        return;
    m_city = index;
    sync();
}

void MoodScreen::chooseActivity(const QString &activity)
{
    if (MoodMix::activities().contains(activity))
        m_activity = activity;
    // Runs even when the activity stays the same, so that the checked chip matches m_activity
    // again whatever the click did to it.
    sync();
}

void MoodScreen::setBusy(bool busy)
{
    m_busy = busy;
    sync();
}

// Sets the header's widgets from the members and changes no member itself, so it can be called at
// any time and repeated. Call it after a change to the city, the activity, the busy flag, the mix
// or the account. It does not touch the rows or the selection toolbar.
void MoodScreen::sync()
{
    // An unset city is index -1 in the picker, which shows the placeholder.
    if (m_cityPicker->currentIndex() != m_city.value_or(-1))
        m_cityPicker->setCurrentIndex(m_city.value_or(-1));
    for (ArtistChip *chip : std::as_const(m_chips)) {
        const bool on = chip->objectName() == QStringLiteral("activity:") + m_activity;
        if (chip->isChecked() != on)
            chip->setChecked(on);
    }
    // Only the weather request depends on a choice. The activity has a default and the tempo may
    // be empty, so the match button just waits for a running request.
    m_weather->setEnabled(!m_busy && m_city.has_value());
    m_match->setEnabled(!m_busy);
    m_capsule->setEnabled(!m_busy);
    // Saving needs an account and at least one listed track, besides no request running.
    m_save->setEnabled(!m_busy && signedIn() && !m_tracks.isEmpty());
    m_progress->setRunning(m_busy);
    m_progress->setVisible(m_busy);

    m_titleLabel->setText(m_mixTitle);
    // The font is picked for the text itself, so it is set again with each title.
    m_titleLabel->setFont(PlayerStyle::display(22, m_mixTitle));
    m_infoLabel->setText(m_mixInfo);
    m_infoLabel->setVisible(!m_mixInfo.isEmpty());
    const AppStrings s = strings();
    // The number counts the whole mix, not the selection: 24 tracks end the text with " (24)".
    m_playMix->setText(s.t(QStringLiteral("mood.play_mix")) + QStringLiteral(" (") + QString::number(m_tracks.size())
                       + QLatin1Char(')'));
    // Leaving the button with the focus would strand it.
    if (m_tracks.isEmpty() && m_playMix->hasFocus())
        m_list->setFocus(Qt::OtherFocusReason);
    m_playMix->setVisible(!m_tracks.isEmpty());
}

// Builds one row per track from m_tracks and m_selected, so both must be up to date before the
// call.
void MoodScreen::fillRows()
{
    QList<CatalogRow> rows;
    rows.reserve(m_tracks.size());
    for (int i = 0; i < m_tracks.size(); ++i) {
        const Track &t = m_tracks.at(i);
        CatalogRow row;
        row.kind = CatalogRow::Kind::Song;
        row.title = t.title;
        row.subtitle = MoodMix::subtitleOf(t);
        row.selectable = true;
        row.selected = m_selected.contains(t.id);
        // The index into m_tracks, which trackIndexAt() turns back into a track when a row is
        // clicked.
        row.ref = i;
        rows.append(row);
    }
    m_rows->setRows(std::move(rows));
}

// Gives the index into m_tracks for a row of the list, or -1 when the row is not valid or its
// reference lies outside the tracks. The handlers must test for -1 before they use it.
int MoodScreen::trackIndexAt(int row) const
{
    if (!m_rows->isValidRow(row))
        return -1;
    const int ref = m_rows->at(row).ref;
    return ref >= 0 && ref < m_tracks.size() ? ref : -1;
}

void MoodScreen::toggleSelected(qint64 id)
{
    // The selection holds track ids and not rows, so a track listed twice is ticked in both rows
    // and counts once in the toolbar.
    toggleSongId(m_selected, id);
    syncSelection();
}

void MoodScreen::syncSelection()
{
    // The rows stay as they are and only their ticks are worked out again. The range test keeps a
    // reference that no longer fits m_tracks from being followed.
    m_rows->updateSelection([this](const CatalogRow &row) {
        return row.ref >= 0 && row.ref < m_tracks.size() && m_selected.contains(m_tracks.at(row.ref).id);
    });
    updateToolbar();
}

QList<Track> MoodScreen::selectedTracks() const { return tracksForIds(m_tracks, m_selected); }

// Replaces the toolbar instead of changing it, since its counts are handed over when it is made.
// It then chains the tab order through the header to the list and puts the focus back if the old
// toolbar had it.
void MoodScreen::updateToolbar()
{
    // Has to be read first, while the old toolbar is still known.
    const bool hadFocus = m_toolbar && m_toolbar->isAncestorOf(QApplication::focusWidget());
    // Deleted later and not at once, because a button of this very toolbar may have led here:
    // clearing the selection goes through syncSelection() while the click is still being handled.
    if (m_toolbar)
        m_toolbar->deleteLater();
    m_toolbar = nullptr;

    QList<QWidget *> chain{m_cityPicker, m_weather};
    for (ArtistChip *chip : std::as_const(m_chips))
        chain.append(chip);
    chain << m_bpm << m_match << m_capsule << m_save << m_playMix;

    // With nothing selected m_toolbar stays null and the tab order goes from the play button
    // straight to the list.
    if (!m_selected.isEmpty()) {
        QPointer<MoodScreen> self(this);
        SongSelectToolbar::Actions actions;
        actions.play = [self]() {
            if (!self)
                return;
            // The tracks are looked up at the click, so the action works on the selection as it is
            // then.
            const QList<Track> tracks = self->selectedTracks();
            if (!tracks.isEmpty())
                fireAndForget(self->playTracks(tracks, 0));
        };
        actions.addToQueue = [self]() {
            if (self)
                queueTracks(self, self->selectedTracks());
        };
        actions.selectAll = [self]() {
            if (!self)
                return;
            // Adding ids already selected changes nothing, so a partial selection is simply
            // completed.
            for (const Track &t : std::as_const(self->m_tracks))
                self->m_selected.insert(t.id);
            self->syncSelection();
        };
        actions.clear = [self]() {
            if (!self)
                return;
            self->m_selected.clear();
            self->syncSelection();
        };
        actions.download = [self]() {
            if (self)
                fireAndForget(downloadTracks(self, self->selectedTracks()));
        };
        m_toolbar = new SongSelectToolbar(strings(), int(m_selected.size()), int(m_tracks.size()), std::move(actions), m_header);
        m_toolbar->setObjectName(QStringLiteral("moodToolbar"));
        m_headerColumn->addWidget(m_toolbar);
        // Shown before the focus is set below, as a hidden widget cannot take it at once.
        m_toolbar->show();
        for (QAbstractButton *b : m_toolbar->buttons())
            chain.append(b);
    }
    chain.append(m_list);
    // Links each widget to the one after it, city picker to weather button, weather button to
    // first chip and so on, which makes the order of the chain the order of the Tab key.
    for (int i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain.at(i - 1), chain.at(i));
    if (hadFocus) {
        // The focus stays with the toolbar while there is one; once the selection is empty the
        // list takes it.
        if (m_toolbar && !m_toolbar->buttons().isEmpty())
            m_toolbar->buttons().first()->setFocus(Qt::OtherFocusReason);
        else
            m_list->setFocus(Qt::OtherFocusReason);
    }
}

// The same path as the buttons, for callers that want to wait for the end. A call while another
// request runs completes at once and does nothing.
QCoro::Task<> MoodScreen::fetchWeather() { return run(QPointer<MoodScreen>(this), Action::Weather); }
QCoro::Task<> MoodScreen::fetchActivity() { return run(QPointer<MoodScreen>(this), Action::Activity); }
QCoro::Task<> MoodScreen::openCapsule() { return run(QPointer<MoodScreen>(this), Action::Capsule); }
QCoro::Task<> MoodScreen::saveMix() { return run(QPointer<MoodScreen>(this), Action::Save); }

// The frame around each request: it refuses a second one, marks the screen busy, and shows a
// failure instead of passing it to the caller. It works on a weak pointer and not on this, which
// could dangle after the wait.
QCoro::Task<> MoodScreen::run(QPointer<MoodScreen> self, Action action)
{
    if (!self || self->m_busy)
        co_return;
    // Set before the first wait, so a second click finds the flag already up.
    self->setBusy(true);
    std::exception_ptr failure;
    try {
        QCoro::Task<> doing = perform(self, action);
        co_await std::move(doing);
    } catch (...) {
        // Kept for later, so that success and failure both pass the check below before anything
        // touches the screen.
        failure = std::current_exception();
    }
    // A tab that was left meanwhile hears nothing of it.
    if (!Navigator::stillShown(self))
        co_return;
    if (failure)
        SnackBarHost::showText(self, ownErrorText(failure));
    // Reached after a failure too, so the buttons work again; the mix listed before is still
    // there.
    self->setBusy(false);
}

// Sends one request and applies its reply. Errors are thrown for run() to show. Saving returns
// early and leaves the listed mix alone, while the other three actions replace it.
QCoro::Task<> MoodScreen::perform(QPointer<MoodScreen> self, Action action)
{
    // The plain pointer is used only to start the request, before the wait, and not after it, when
    // the client could be gone.
    ApiClient *api = self->m_api;
    if (!api)
        throw StateError(QStringLiteral("No backend client"));

    if (action == Action::Save) {
        // Taken before the wait, as the name to show when the reply carries no title.
        const QString listed = self->m_mixTitle;
        QCoro::Task<JsonValue> asking = api->post(QStringLiteral("/api/mood/time-capsule/save"), JsonValue(MoodMix::saveBody(self->m_tracks)));
        const JsonValue reply = co_await std::move(asking);
        if (!reply.isMap())
            throw TypeError(QStringLiteral("The saved playlist's reply is not a JSON object"));
        if (!Navigator::stillShown(self))
            co_return;
        const JsonValue title = reply.toMap().value(QStringLiteral("title"));
        // A string is shown as it is and any other value in its text form; only an absent or null
        // title falls back to the listed one.
        const QString name = title.isString() ? title.toString() : Json::isAbsent(title) ? listed : Json::textForm(title);
        SnackBarHost::showText(self, QStringLiteral("Saved “") + name + QStringLiteral("”"));
        co_return;
    }

    JsonValue reply;
    if (action == Action::Weather) {
        // The weather button is disabled without a city, but fetchWeather() can be called
        // directly; it then ends quietly and the list stays.
        if (!self->m_city)
            co_return;
        const MoodMix::City city = MoodMix::cities().at(*self->m_city);
        QCoro::Task<JsonValue> asking = api->post(QStringLiteral("/api/mood/weather"), JsonValue(MoodMix::weatherBody(city)));
        reply = co_await std::move(asking);
    } else if (action == Action::Activity) {
        const JsonMap body = MoodMix::activityBody(self->m_activity, self->m_bpm->text());
        QCoro::Task<JsonValue> asking = api->post(QStringLiteral("/api/mood/activity"), JsonValue(body));
        reply = co_await std::move(asking);
    } else {
        // The capsule is read with a GET, so its settings travel in the query, years=5 and
        // limit=30, and not in a body.
        const ApiClient::Query query{{QStringLiteral("years"), QString::number(MoodMix::kCapsuleYears)},
                                     {QStringLiteral("limit"), QString::number(MoodMix::kCapsuleLimit)}};
        QCoro::Task<JsonValue> asking = api->get(QStringLiteral("/api/mood/time-capsule"), query);
        reply = co_await std::move(asking);
    }
    // Reading may throw. It comes before the first change to the screen, so a malformed reply
    // leaves the old mix whole.
    const MoodMix::Mix mix = action == Action::Weather    ? MoodMix::weather(reply)
                             : action == Action::Activity ? MoodMix::activity(reply)
                                                          : MoodMix::capsule(reply);
    // A reply for a tab that was left is dropped.
    if (!Navigator::stillShown(self))
        co_return;
    // From now on restyle() keeps the mix's own title and line instead of putting the prompt back.
    self->m_prompt = false;
    self->m_mixTitle = mix.title;
    self->m_mixInfo = mix.info;
    self->m_tracks = mix.tracks;
    // Cleared before fillRows(), so the new rows start without ticks, and before updateToolbar(),
    // which then takes the old toolbar away.
    self->m_selected.clear();
    self->fillRows();
    self->m_list->scrollToRow(0);
    self->sync();
    self->updateToolbar();
}

// Takes the list by value, so the tracks and the start index still belong together if another mix
// arrives during the wait.
QCoro::Task<> MoodScreen::playTracks(QList<Track> tracks, int start)
{
    if (tracks.isEmpty())
        co_return;
    // The screen and both players are held weakly, since any of them can go away while the local
    // player is being released.
    QPointer<MoodScreen> self(this);
    QPointer<PlayerState> player = scopedState<PlayerState>("The mood tab's player");
    QPointer<LocalPlayerState> local = scopedState<LocalPlayerState>("The mood tab's local player");
    QString label = m_mixTitle;
    // A local file that is playing stops before the mix starts.
    if (local) {
        QCoro::Task<> releasing = local->releaseForCloud();
        co_await std::move(releasing);
    }
    if (!player)
        co_return;
    if (self)
        label = self->m_mixTitle;
    QCoro::Task<> play = player->playQueue(tracks, label, false, start);
    co_await PlayerScreen::playAndOpen(self, std::move(play));
}

// A tap has two meanings. While tracks are selected it ticks or unticks the row; otherwise it
// plays the whole mix from there, so the third row starts at index 2 with all tracks queued.
void MoodScreen::onActivated(int row)
{
    const int index = trackIndexAt(row);
    if (index < 0)
        return;
    if (!m_selected.isEmpty()) {
        toggleSelected(m_tracks.at(index).id);
        return;
    }
    fireAndForget(playTracks(m_tracks, index));
}

// The way into a selection from the rows themselves: after the first tick, plain taps toggle as
// well.
void MoodScreen::onLongPressed(int row)
{
    const int index = trackIndexAt(row);
    if (index >= 0)
        toggleSelected(m_tracks.at(index).id);
}

// Unlike a tap on the row, the play button plays even while tracks are selected.
void MoodScreen::onButton(int row, int button)
{
    const int index = trackIndexAt(row);
    if (index < 0)
        return;
    if (button == CatalogRowPainter::Check)
        toggleSelected(m_tracks.at(index).id);
    else if (button == CatalogRowPainter::Play)
        fireAndForget(playTracks(m_tracks, index));
}

// Sets the texts, fonts and colours that depend on the language or the theme. It runs once from
// the constructor and again whenever Restyle calls back, so a new translated text belongs here and
// not in buildHeader().
void MoodScreen::restyle()
{
    const AppStrings s = strings();
    // Until the first mix arrives the heading is a prompt in the UI language and has to be
    // translated again; a mix's title comes from its reply and is left alone.
    if (m_prompt) {
        m_mixTitle = s.t(QStringLiteral("mood.title"));
        m_mixInfo = s.t(QStringLiteral("mood.pick_context"));
    }
    const QStringList titles{s.t(QStringLiteral("mood.weather")), s.t(QStringLiteral("mood.activity")),
                             s.t(QStringLiteral("mood.time_capsule"))};
    for (int i = 0; i < m_cardTitles.size() && i < titles.size(); ++i) {
        m_cardTitles.at(i)->setText(titles.at(i));
        m_cardTitles.at(i)->setFont(PlayerStyle::display(18, titles.at(i)));
        Ink::set(m_cardTitles.at(i), ClmColors::fg);
    }
    m_cityLabel->setText(s.t(QStringLiteral("mood.city_preset")));
    Ink::set(m_cityLabel, ClmColors::mutedInk());
    m_cityPicker->setAccessibleName(m_cityLabel->text());
    m_cityPicker->setPlaceholderText(m_cityLabel->text());
    m_weather->setText(s.t(QStringLiteral("mood.fetch_sky_mix")));
    for (int i = 0; i < m_chips.size(); ++i) {
        ArtistChip *chip = m_chips.at(i);
        // The label key is built from the activity's name, as in "mood.walking". Taking it by
        // index needs one chip per activity in the same order.
        chip->setText(s.t(QStringLiteral("mood.") + MoodMix::activities().at(i)));
        chip->setAccessibleName(chip->text());
        // A new text can need another width, so the layout is told to ask for the size again.
        chip->updateGeometry();
    }
    m_bpmLabel->setText(s.t(QStringLiteral("mood.live_bpm")));
    Ink::set(m_bpmLabel, ClmColors::mutedInk());
    m_bpm->setAccessibleName(m_bpmLabel->text());
    // An example only: text() does not return a placeholder, so a field left empty sends no tempo.
    m_bpm->setPlaceholderText(QStringLiteral("120"));
    m_match->setText(s.t(QStringLiteral("mood.match_bpm_mix")));
    m_capsuleText->setText(s.t(QStringLiteral("mood.capsule_desc")));
    Ink::set(m_capsuleText, ClmColors::mutedInk());
    m_capsule->setText(s.t(QStringLiteral("mood.open_capsule")));
    m_save->setText(s.t(QStringLiteral("mood.save_playlist")));

    Ink::set(m_titleLabel, ClmColors::fg);
    m_infoLabel->setFont(bodyFont(14));
    Ink::set(m_infoLabel, ClmColors::mutedInk());
    m_playMix->setTextFont(bodyFont(14, QFont::DemiBold));
    m_playMix->setColor(ClmColors::fg);
    m_playMix->setFill(ClmColors::elevated);
    m_painter->setToolTips(s.t(QStringLiteral("common.play")), s.t(QStringLiteral("common.select")));
    // Comes after the prompt and the translations, because it writes the title, the info line and
    // the play button's text with its count.
    sync();
    // The rows are drawn by the painter and have no widgets of their own to refresh, so a repaint
    // is asked for here.
    m_list->viewport()->update();
}
