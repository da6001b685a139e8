/*
 * Builds a page of three cards and keeps them in step with the shared states. Input goes from a
 * control's handler to PlayerState or SleepWakeState; the display goes the other way, through
 * sync(), which rereads both states whenever one of them reports a change. Both can be missing, so
 * handlers and sync() check their pointers first. Coroutines that wait for a reply or a dialog
 * check that the page is still shown before they touch it again.
 */
#include "ui/listening/sleep_wake_screen.h"

#include "domain/api/api_client.h"
#include "platform/app_scope.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "state/auth_state.h"
#include "state/player_state.h"
#include "state/sleep_wake_state.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/icons.h"
#include "ui/kit/ink.h"
#include "ui/kit/navigator.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/listening/listening_card.h"
#include "ui/listening/time_picker.h"
#include "ui/profile/desktop_playback_parts.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/picker.h"
#include "ui/widgets/progress_line.h"
#include "ui/widgets/scroll_content.h"
#include "ui/widgets/scrolling_page.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kColumnWidth = 640;
// Slider positions for a volume of 0 to 1, so one step is 0.001 and a volume of 0.35 sits at 350.
constexpr int kVolumeSteps = 1000;
// Timer lengths in minutes. buildContent() makes one button for each entry in this order, and the
// constructor pairs button i with entry i, so both must keep using this array.
const int kSleepMinutes[] = {15, 30, 60};

QFont bodyFont(qreal size, QFont::Weight weight = QFont::Normal) { return Fonts::font(Fonts::text(), size, weight); }

QString two(qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

} // namespace

// The sleep timer's progress: a 6 pixel bar filled from the left.
class SleepBar : public QWidget {
public:
    explicit SleepBar(QWidget *parent) : QWidget(parent)
    {
        setFixedHeight(6);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // Clamps to 0..1 and repaints only on a change. The dynamic property "value" mirrors the field
    // and is missing until the first call, so the check on it lets a first setValue(0) through
    // although m_value is already 0.
    void setValue(double value)
    {
        value = std::clamp(value, 0.0, 1.0);
        if (value == m_value && property("value").isValid())
            return;
        m_value = value;
        setProperty("value", value);
        update();
    }
    double value() const { return m_value; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QRectF r = rect();
        const qreal radius = r.height() / 2;
        p.setBrush(ClmColors::border);
        p.drawRoundedRect(r, radius, radius);
        if (m_value > 0) {
            p.setBrush(ClmColors::accent);
            // The fill is at least as wide as the bar is high, so its round ends keep their shape:
            // at 200 px and a value of 0.01 the plain width would be 2 px, and 6 px are drawn.
            p.drawRoundedRect(QRectF(r.left(), r.top(), std::max(r.height(), r.width() * m_value), r.height()), radius,
                              radius);
        }
    }

private:
    double m_value = 0;
};

// Cuts to whole seconds and treats a negative time as zero: 3,599,999 ms give "59:59", 3,600,000
// ms give "1:00:00" and -500 ms give "00:00".
QString SleepWakeScreen::fmt(std::optional<qint64> ms)
{
    if (!ms)
        return QStringLiteral("—");
    const qint64 total = std::max<qint64>(0, *ms) / 1000;
    const qint64 h = total / 3600;
    const qint64 m = (total / 60) % 60;
    const qint64 s = total % 60;
    if (h == 0)
        return two(m) + QLatin1Char(':') + two(s);
    return QString::number(h) + QLatin1Char(':') + two(m) + QLatin1Char(':') + two(s);
}

// The widgets must exist before sync() can run, since it uses them without null checks. Without an
// AppScope the state pointers stay null; the page is still built, but its handlers return early.
// The closing calls set the colours and first values, then start the playlist request.
SleepWakeScreen::SleepWakeScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SleepWakeScreen"));
    setFocusPolicy(Qt::ClickFocus);
    const ScrollingPage frame = ScrollingPage::make(this, QStringLiteral("Sleep & Wake"));
    m_back = frame.back;
    m_title = frame.title;
    QWidget *column = buildContent(frame.content);
    frame.setColumn(column, kColumnWidth, QMargins(20, 8, 20, 40));


    if (AppScope *scope = AppScope::current()) {
        m_api = scope->read<ApiClient>();
        m_player = scope->watch<PlayerState>(this, [this]() { sync(); });
        // The first lookup bootstraps the alarm and starts its watch.
        m_alarm = scope->watch<SleepWakeState>(this, [this]() { sync(); });
        // Signing in or out changes what the playlist part of the alarm card shows. The state is
        // watched only where the scope provides it.
        if (scope->providedTypes().contains(QStringLiteral("AuthState")))
            scope->watch<AuthState>(this, [this]() { sync(); });
    }

    for (int i = 0; i < m_minuteButtons.size(); ++i) {
        const int minutes = kSleepMinutes[i];
        connect(m_minuteButtons.at(i), &QAbstractButton::clicked, this, [this, minutes]() {
            if (m_player)
                m_player->startSleepTimer(qint64(minutes) * 60 * 1000);
        });
    }
    connect(m_cancel, &QAbstractButton::clicked, this, [this]() {
        if (m_player)
            m_player->cancelSleepTimer();
    });
    // The switches listen to clicked and not to toggled: setChecked() in sync() does not emit
    // clicked, so showing a stored state does not write it back.
    connect(m_alarmSwitch, &QAbstractButton::clicked, this, [this](bool on) { alarmSwitched(on); });
    connect(m_change, &QAbstractButton::clicked, this, [this]() { fireAndForget(changeTime()); });
    connect(m_weekdays, &QAbstractButton::clicked, this, [this](bool on) {
        if (!m_alarm)
            return;
        SleepWakeState::AlarmOptions options;
        options.weekdaysOnly = on;
        fireAndForget(m_alarm->setAlarm(m_alarm->alarmOn(), m_alarm->hour(), m_alarm->minute(), options));
    });
    connect(m_picker, &QComboBox::activated, this, [this](int index) { playlistChosen(index); });
    connect(m_test, &QAbstractButton::clicked, this, [this]() {
        if (m_alarm)
            fireAndForget(m_alarm->testAlarmNow());
    });
    connect(m_volume, &QSlider::valueChanged, this, [this](int value) {
        // A slider emits valueChanged for setValue() as well as for dragging, and m_syncing tells
        // the two apart. Without it the volume shown by sync() would go back to the player rounded
        // to a step: 0.3337 would become 0.334.
        if (m_syncing || !m_player)
            return;
        fireAndForget(m_player->setUserVolume(double(value) / kVolumeSteps));
    });

    Restyle::follow(this, [this]() { restyle(); });
    restyle();
    sync();
    fireAndForget(loadPlaylists());
}

// Creates the cards from top to bottom and stores the widgets that sync() and restyle() need
// later. Texts that depend on a state start empty until the first sync(). Labels put into m_notes
// get the muted ink in restyle().
QWidget *SleepWakeScreen::buildContent(QWidget *parent)
{
    auto *column = new QWidget(parent);
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);

    auto title = [&](const QString &text, QWidget *owner) {
        QLabel *label = Ink::label(text, owner, Fonts::display(18, text), false);
        m_titles.append(label);
        return label;
    };
    auto note = [&](const QString &text, QWidget *owner) {
        QLabel *label = Ink::label(text, owner, bodyFont(13), true);
        m_notes.append(label);
        return label;
    };
    auto body = [&](const QString &text, QWidget *owner, qreal size = 14) {
        return Ink::label(text, owner, bodyFont(size, QFont::Medium), true);
    };

    QLabel *intro = Ink::label(QStringLiteral("Fade music out for sleep, or wake gently with a Calimora playlist."), column,
                              bodyFont(14), true);
    intro->setObjectName(QStringLiteral("introText"));
    v->addWidget(intro);

    // Sleep timer.
    auto *sleep = new ListeningCard(column);
    sleep->setObjectName(QStringLiteral("sleepCard"));
    QVBoxLayout *s = sleep->body();
    s->addWidget(title(QStringLiteral("Sleep timer"), sleep));
    s->addWidget(note(QStringLiteral("Stops playback after the timer. Volume fades gently in the final minutes."), sleep));
    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    for (int minutes : kSleepMinutes) {
        auto *button = new BusyButton(BusyButton::Kind::Outlined, sleep);
        button->setObjectName(QStringLiteral("sleep%1").arg(minutes));
        button->setText(QString::number(minutes) + QStringLiteral(" min"));
        m_minuteButtons.append(button);
        buttons->addWidget(button);
    }
    m_cancel = new BusyButton(BusyButton::Kind::Link, sleep);
    m_cancel->setObjectName(QStringLiteral("sleepCancel"));
    m_cancel->setText(QStringLiteral("Cancel"));
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    s->addLayout(buttons);
    m_remaining = body(QString(), sleep);
    m_remaining->setObjectName(QStringLiteral("sleepRemaining"));
    s->addWidget(m_remaining);
    m_bar = new SleepBar(sleep);
    m_bar->setObjectName(QStringLiteral("sleepBar"));
    s->addWidget(m_bar);
    m_barBusy = new ProgressLine(sleep);
    m_barBusy->setObjectName(QStringLiteral("sleepBarBusy"));
    // As high as SleepBar, whose place it takes while a running timer's progress is unknown, so
    // the swap does not move the content below.
    m_barBusy->setFixedHeight(6);
    s->addWidget(m_barBusy);
    v->addWidget(sleep);

    // Morning alarm.
    auto *alarm = new ListeningCard(column);
    alarm->setObjectName(QStringLiteral("alarmCard"));
    QVBoxLayout *a = alarm->body();
    auto *head = new QHBoxLayout();
    QLabel *alarmTitle = title(QStringLiteral("Morning alarm"), alarm);
    head->addWidget(alarmTitle, 1);
    m_alarmSwitch = new ToggleSwitch(alarm);
    m_alarmSwitch->setObjectName(QStringLiteral("alarmSwitch"));
    m_alarmSwitch->setAccessibleName(QStringLiteral("Morning alarm"));
    alarmTitle->setBuddy(m_alarmSwitch);
    head->addWidget(m_alarmSwitch, 0, Qt::AlignVCenter);
    a->addLayout(head);
    a->addWidget(note(QStringLiteral("First track fades 0 → full over 30 seconds. Keep the app running or reopen near alarm "
                                     "time for best results."),
                      alarm));
    auto *timeRow = new QHBoxLayout();
    timeRow->setSpacing(14);
    m_alarmIcon = new QLabel(alarm);
    m_alarmIcon->setFixedSize(32, 32);
    timeRow->addWidget(m_alarmIcon, 0, Qt::AlignVCenter);
    auto *timeTexts = new QVBoxLayout();
    timeTexts->setSpacing(0);
    m_time = Ink::label(QString(), alarm, Fonts::display(34), false);
    m_time->setObjectName(QStringLiteral("alarmTime"));
    m_titles.append(m_time);
    m_days = Ink::label(QString(), alarm, bodyFont(13), false);
    m_days->setObjectName(QStringLiteral("alarmDays"));
    m_notes.append(m_days);
    timeTexts->addWidget(m_time);
    timeTexts->addWidget(m_days);
    timeRow->addLayout(timeTexts, 1);
    m_change = new BusyButton(BusyButton::Kind::Outlined, alarm);
    m_change->setObjectName(QStringLiteral("changeTime"));
    m_change->setText(QStringLiteral("Change"));
    timeRow->addWidget(m_change, 0, Qt::AlignVCenter);
    a->addLayout(timeRow);

    auto *weekRow = new QHBoxLayout();
    QLabel *weekLabel = body(QStringLiteral("Weekdays only"), alarm);
    weekRow->addWidget(weekLabel, 1);
    m_weekdays = new ToggleSwitch(alarm);
    m_weekdays->setObjectName(QStringLiteral("weekdaysSwitch"));
    m_weekdays->setAccessibleName(QStringLiteral("Weekdays only"));
    weekLabel->setBuddy(m_weekdays);
    weekRow->addWidget(m_weekdays, 0, Qt::AlignVCenter);
    a->addLayout(weekRow);

    a->addWidget(body(QStringLiteral("Alarm playlist"), alarm));
    m_signedOut = note(QStringLiteral("Sign in to load your playlists"), alarm);
    m_signedOut->setObjectName(QStringLiteral("playlistsSignedOut"));
    a->addWidget(m_signedOut);
    m_loadingBar = new ProgressLine(alarm);
    m_loadingBar->setObjectName(QStringLiteral("playlistsLoading"));
    a->addWidget(m_loadingBar);
    m_empty = note(QStringLiteral("No playlists yet — create one on the web app"), alarm);
    m_empty->setObjectName(QStringLiteral("playlistsEmpty"));
    a->addWidget(m_empty);
    m_pickerBox = new QWidget(alarm);
    auto *pickerCol = new QVBoxLayout(m_pickerBox);
    pickerCol->setContentsMargins(0, 0, 0, 0);
    pickerCol->setSpacing(4);
    QLabel *pickerLabel = Ink::label(QStringLiteral("Playlist"), m_pickerBox, bodyFont(12), false);
    m_notes.append(pickerLabel);
    m_picker = new Picker(m_pickerBox);
    m_picker->setObjectName(QStringLiteral("playlistPicker"));
    m_picker->setAccessibleName(QStringLiteral("Playlist"));
    m_picker->setPlaceholderText(QStringLiteral("Playlist"));
    m_picker->setFont(bodyFont(14));
    // The width hint follows the 12 characters set below and not the longest entry, so a long
    // playlist title does not widen the card.
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_picker->setMinimumContentsLength(12);
    pickerLabel->setBuddy(m_picker);
    pickerCol->addWidget(pickerLabel);
    pickerCol->addWidget(m_picker);
    a->addWidget(m_pickerBox);

    m_test = new BusyButton(BusyButton::Kind::Filled, alarm);
    m_test->setObjectName(QStringLiteral("testFadeIn"));
    m_test->setText(QStringLiteral("Test fade-in"));
    m_test->setLeadingIcon(Icons::Play);
    m_test->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    a->addWidget(m_test);
    m_status = new PlainLabel(alarm);
    m_status->setObjectName(QStringLiteral("alarmStatus"));
    m_status->setWordWrap(true);
    m_status->setFont(bodyFont(13, QFont::Medium));
    a->addWidget(m_status);
    v->addWidget(alarm);

    // Volume.
    auto *volume = new ListeningCard(column);
    volume->setObjectName(QStringLiteral("volumeCard"));
    QVBoxLayout *vol = volume->body();
    vol->addWidget(title(QStringLiteral("Volume"), volume));
    m_volume = new QSlider(Qt::Horizontal, volume);
    m_volume->setObjectName(QStringLiteral("volumeSlider"));
    m_volume->setAccessibleName(QStringLiteral("Volume"));
    m_volume->setRange(0, kVolumeSteps);
    // Of 1000 steps, 10 are 1 % of the volume for an arrow key and 100 are 10 % for a page step.
    m_volume->setSingleStep(10);
    m_volume->setPageStep(100);
    m_volume->setFocusPolicy(Qt::StrongFocus);
    vol->addWidget(m_volume);
    m_volumeLine = Ink::label(QString(), volume, bodyFont(13), false);
    m_volumeLine->setObjectName(QStringLiteral("volumeLine"));
    m_notes.append(m_volumeLine);
    vol->addWidget(m_volumeLine);
    v->addWidget(volume);
    v->addStretch(1);
    return column;
}

bool SleepWakeScreen::signedIn() const { return m_api && m_api->signedIn(); }

// Called once, from the constructor; returns at once when signed out. The first sync() shows the
// loading bar, the second swaps it for the picker or the empty note.
QCoro::Task<> SleepWakeScreen::loadPlaylists()
{
    if (!signedIn())
        co_return;
    // The page can be destroyed while the request is out. The guarded pointer then turns null, and
    // it is checked before a member is used again; until then the reply is gathered in a local
    // list.
    QPointer<SleepWakeScreen> self(this);
    ApiClient *api = m_api;
    m_loading = true;
    sync();
    JsonList loaded;
    try {
        const JsonValue reply = co_await api->get(QStringLiteral("/api/playlists"));
        if (reply.isArray()) {
            for (const JsonValue &entry : reply.toArray())
                if (entry.isMap())
                    loaded.append(entry);
        }
    } catch (...) {
        // A failed request is logged and leaves an empty list, not a half-filled one. The code
        // below still runs, so m_loading is reset and the loading bar goes away.
        logSetAside(lcUi, "Loading the playlists for the alarm");
        loaded = JsonList();
    }
    if (!Navigator::stillShown(self))
        co_return;
    m_playlists = std::move(loaded);
    m_loading = false;
    sync();
}

// The switch has already flipped when this runs. Turning on needs a playlist: without one the
// switch is put back to the stored state and nothing is stored. Turning off is passed on with or
// without a playlist.
void SleepWakeScreen::alarmSwitched(bool on)
{
    if (!m_alarm)
        return;
    if (on && !m_alarm->playlistId()) {
        m_alarmSwitch->setChecked(m_alarm->alarmOn());
        SnackBarHost::showText(this, QStringLiteral("Choose a playlist first"), 4000);
        return;
    }
    fireAndForget(m_alarm->setAlarm(on, m_alarm->hour(), m_alarm->minute()));
}

// Stores nothing when the dialog was dismissed or the page or the alarm state has gone. With a
// playlist chosen, a picked time also switches the alarm on, even if it was off before.
QCoro::Task<> SleepWakeScreen::changeTime()
{
    if (!m_alarm)
        co_return;
    QPointer<SleepWakeScreen> self(this);
    // The alarm state gets its own guard across the wait. Its playlist and weekday setting are
    // read after the dialog closes, so the options carry what is stored then, not what was stored
    // when it opened.
    QPointer<SleepWakeState> alarm(m_alarm);
    const std::optional<QTime> picked =
        co_await TimePicker::current().pickTime(this, QTime(m_alarm->hour(), m_alarm->minute()));
    if (!Navigator::stillShown(self) || !alarm || !picked)
        co_return;
    SleepWakeState::AlarmOptions options;
    options.playlistId = alarm->playlistId();
    options.playlistTitle = alarm->playlistTitle();
    options.weekdaysOnly = alarm->weekdaysOnly();
    if (!alarm->playlistId()) {
        // An alarm without a playlist could never ring: keep the time, leave
        // it off and say what is missing.
        SnackBarHost::showText(this, QStringLiteral("Choose a playlist first"), 4000);
        co_await alarm->setAlarm(false, picked->hour(), picked->minute(), options);
        co_return;
    }
    co_await alarm->setAlarm(true, picked->hour(), picked->minute(), options);
}

// The id comes from the item data set by syncPlaylists(), the title from the loaded playlist,
// because the picker's own text also carries the track count. The on state and the time are passed
// on unchanged, so choosing a playlist does not switch the alarm on.
void SleepWakeScreen::playlistChosen(int index)
{
    if (!m_alarm || index < 0)
        return;
    const qint64 id = m_picker->itemData(index).toLongLong();
    SleepWakeState::AlarmOptions options;
    options.playlistId = id;
    for (const JsonValue &entry : std::as_const(m_playlists)) {
        const JsonMap map = entry.toMap();
        if (map.value(QStringLiteral("id")).toInteger() == id)
            options.playlistTitle = map.value(QStringLiteral("title")).toString();
    }
    fireAndForget(m_alarm->setAlarm(m_alarm->alarmOn(), m_alarm->hour(), m_alarm->minute(), options));
}

// The four conditions exclude one another, so exactly one of the signed-out note, the loading bar,
// the empty note and the picker is shown.
void SleepWakeScreen::syncPlaylists()
{
    const bool in = signedIn();
    m_signedOut->setVisible(!in);
    m_loadingBar->setVisible(in && m_loading);
    m_loadingBar->setRunning(in && m_loading);
    m_empty->setVisible(in && !m_loading && m_playlists.isEmpty());
    m_pickerBox->setVisible(in && !m_loading && !m_playlists.isEmpty());

    const std::optional<qint64> stored = m_alarm ? m_alarm->playlistId() : std::nullopt;
    // sync() also runs for player changes that have nothing to do with playlists, so the box is
    // refilled only when the number of playlists or the stored id differs from the last fill. The
    // count starts at -1, which lets the first call through even with an empty list.
    if (m_shownPlaylistCount == m_playlists.size() && m_shownPlaylistId == stored)
        return;
    m_shownPlaylistCount = int(m_playlists.size());
    m_shownPlaylistId = stored;
    const QSignalBlocker block(m_picker);
    m_picker->clear();
    int selected = -1;
    for (const JsonValue &entry : std::as_const(m_playlists)) {
        const JsonMap map = entry.toMap();
        const qint64 id = map.value(QStringLiteral("id")).toInteger();
        const JsonValue count = map.value(QStringLiteral("track_count"));
        const qint64 tracks = count.isInteger() ? count.toInteger() : 0;
        m_picker->addItem(map.value(QStringLiteral("title")).toString() + QStringLiteral(" (") + QString::number(tracks)
                              + QLatin1Char(')'),
                          QVariant::fromValue(id));
        if (stored && *stored == id)
            selected = m_picker->count() - 1;
    }
    // Stays -1 when no id is stored or no entry has it; the box then has no current entry and
    // shows its placeholder.
    m_picker->setCurrentIndex(selected);
}

// Copies the player's and the alarm's current values into the widgets. m_syncing is true for the
// whole pass, so the slider's handler ignores the value set here. A card whose state is missing
// keeps what it showed.
void SleepWakeScreen::sync()
{
    m_syncing = true;
    if (m_player) {
        const bool running = m_player->sleepEndsAt().has_value();
        const std::optional<qint64> remaining = m_player->sleepRemaining();
        const std::optional<qint64> duration = m_player->sleepDuration();
        m_cancel->setVisible(running);
        m_remaining->setVisible(running);
        QString line = QStringLiteral("Remaining ") + fmt(remaining);
        if (m_player->sleepFading())
            line += QStringLiteral(" · fading out…");
        m_remaining->setText(line);
        const bool known = duration && remaining;
        m_bar->setVisible(running && known);
        m_barBusy->setVisible(running && !known);
        m_barBusy->setRunning(running && !known);
        // The bar fills as time passes: 15 of 60 minutes left give 1 - 0.25 = 0.75. The max avoids
        // a division by zero, and setValue() clamps a remaining time longer than the duration to
        // 0.
        if (known)
            m_bar->setValue(1.0 - double(*remaining) / double(std::max<qint64>(1, *duration)));

        const double userVolume = m_player->userVolume();
        // Only the slider is clamped; the text below uses the volume as it is. A volume of 0.426
        // puts the slider at 426 and reads "43% preferred".
        m_volume->setValue(int(std::lround(std::clamp(userVolume, 0.0, 1.0) * kVolumeSteps)));
        QString volumeLine = QString::number(std::lround(userVolume * 100)) + QStringLiteral("% preferred");
        if (m_player->sleepFading() || m_player->wakeFading())
            volumeLine += QStringLiteral(" · temporary fade active");
        m_volumeLine->setText(volumeLine);
    }
    if (m_alarm) {
        m_alarmSwitch->setChecked(m_alarm->alarmOn());
        m_time->setText(m_alarm->alarmTimeLabel());
        m_days->setText(m_alarm->weekdaysOnly() ? QStringLiteral("Weekdays only") : QStringLiteral("Every day"));
        m_weekdays->setChecked(m_alarm->weekdaysOnly());
        const std::optional<QString> status = m_alarm->status();
        m_status->setVisible(status.has_value());
        m_status->setText(status.value_or(QString()));
    }
    syncPlaylists();
    m_syncing = false;
}

// The order matters: the loop first gives the page's QLabels the foreground ink, then the ones in
// m_notes turn muted. The other way round the loop would undo the muted ink.
void SleepWakeScreen::restyle()
{
    Ink::set(m_title, ClmColors::fg);
    m_back->setColor(ClmColors::fg);
    for (QLabel *label : findChildren<QLabel *>())
        Ink::set(label, ClmColors::fg);
    for (QLabel *label : std::as_const(m_notes))
        Ink::set(label, ClmColors::mutedInk());
    Ink::set(m_status, ClmColors::onSurfaces(ClmColors::accent));
    m_alarmIcon->setPixmap(Icons::pixmap(Icons::Alarm, ClmColors::accent, 32, devicePixelRatioF()));
    const QString accent = ClmColors::accent.name();
    // The sheet holds the colours as text, so a theme change needs a new one. The 16 px handle
    // stands out from the 4 px groove by the margin of 6 px on both sides: 4 + 2 * 6 = 16.
    m_volume->setStyleSheet(
        QStringLiteral("QSlider::groove:horizontal{height:4px;border-radius:2px;background:%1;}"
                       "QSlider::sub-page:horizontal{background:%2;border-radius:2px;}"
                       "QSlider::handle:horizontal{background:%2;width:16px;height:16px;margin:-6px 0;border-radius:8px;}"
                       "QSlider::handle:horizontal:focus{border:2px solid %3;}")
            .arg(ClmColors::border.name(), accent, ClmColors::fg.name()));
    update();
}

