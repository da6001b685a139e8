/*
 * Shows the desktop playback page: switches that act on the local player at once, a list of in-app
 * keys, and global hotkeys that are edited in memory and stored only by Save. Player settings flow
 * one way, from a click to LocalPlayerState, whose change notice brings syncPlayer() to redraw the
 * controls. Hotkeys live in m_assignments, and m_recording names the row being recorded;
 * syncHotkeys() shows both. While a row records, an application-wide event filter feeds key
 * presses to HotkeyRecorder. load(), save() and reset() are coroutines that may outlive the page,
 * so they check Navigator::stillShown() before using members after a wait.
 */
#include "ui/profile/desktop_playback_screen.h"

#include "domain/api/api_client.h"
#include "domain/desktop/desktop_chrome.h"
#include "platform/app_scope.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "state/local_player_state.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/icons.h"
#include "ui/kit/ink.h"
#include "ui/kit/navigator.h"
#include "ui/kit/restyle.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/profile/desktop_playback_parts.h"
#include "ui/profile/hotkey_recorder.h"
#include "ui/widgets/divider.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/progress_ring.h"
#include "ui/widgets/scroll_content.h"
#include "ui/widgets/scrolling_page.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPaintEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace {
constexpr int kColumnWidth = 760;
// The lowest rate shown as Hi-Res; exactly 96000 counts, 88200 does not.
constexpr int kRateHiRes = 96000;

// The in-app keys as they are pressed on this desktop.
const QList<QPair<QString, QString>> &inAppKeys()
{
    // Text for display only: changing an entry alters the page, not the key that works.
    static const QList<QPair<QString, QString>> keys{
        {QStringLiteral("Play / Pause"), QStringLiteral("Space")},
        {QStringLiteral("Next"), QStringLiteral("Ctrl + →")},
        {QStringLiteral("Previous"), QStringLiteral("Ctrl + ←")},
        {QStringLiteral("Forward 10 s"), QStringLiteral("Alt + →")},
        {QStringLiteral("Backward 10 s"), QStringLiteral("Alt + ←")},
    };
    return keys;
}


} // namespace

// The first of each pair is the id under which assignments, rows and the registration report know
// the action; the second is its label. The order here is that of the rows and of the names in
// saveMessage().
const QList<QPair<QString, QString>> &DesktopPlaybackScreen::actionLabels()
{
    static const QList<QPair<QString, QString>> labels{
        {QStringLiteral("toggle"), QStringLiteral("Play / Pause")},
        {QStringLiteral("next"), QStringLiteral("Next")},
        {QStringLiteral("previous"), QStringLiteral("Previous")},
        {QStringLiteral("show"), QStringLiteral("Show window")},
        {QStringLiteral("mini"), QStringLiteral("Mini player (macOS)")},
    };
    return labels;
}

// `actions` are those that have a hotkey, so an action left unassigned is not reported as failed.
// If "next" and "previous" were assigned, neither was registered, and the failure "in use" names
// "next", the text is "Could not register: Next (in use), Previous".
QString DesktopPlaybackScreen::saveMessage(const HotkeyReport &report, const QStringList &actions)
{
    QStringList missing;
    for (const auto &[action, label] : actionLabels()) {
        if (!actions.contains(action) || report.registered.contains(action))
            continue;
        if (action == report.failedAction && !report.failure.isEmpty())
            missing.append(QStringLiteral("%1 (%2)").arg(label, report.failure));
        else
            missing.append(label);
    }
    if (missing.isEmpty())
        return QStringLiteral("Shortcuts saved");
    QString text = QStringLiteral("Could not register: ") + missing.join(QStringLiteral(", "));
    // A failure tied to no single action is put once after the whole list instead of beside one
    // label.
    if (report.failedAction.isEmpty() && !report.failure.isEmpty())
        text += QStringLiteral(" (%1)").arg(report.failure);
    return text;
}

DesktopPlaybackScreen::DesktopPlaybackScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DesktopPlaybackScreen"));
    // A click on the page's background gives it the focus, which lets Escape reach
    // keyPressEvent(), while Tab still passes it by.
    setFocusPolicy(Qt::ClickFocus);
    const ScrollingPage frame = ScrollingPage::make(this, QStringLiteral("Desktop playback"));
    m_back = frame.back;
    m_title = frame.title;
    auto *column = buildContent(frame.content);
    frame.setColumn(column, kColumnWidth, QMargins(24, 8, 24, 48));

    QPointer<DesktopPlaybackScreen> self(this);
    connect(m_save, &QAbstractButton::clicked, this, [this]() { fireAndForget(save()); });
    connect(m_reset, &QAbstractButton::clicked, this, [this]() { fireAndForget(reset()); });
    for (HotkeyRow *row : std::as_const(m_rows)) {
        connect(row, &QAbstractButton::clicked, this, [this, row]() { startRecording(row->action()); });
    }

    // Without a scope m_local stays null; syncPlayer() then shows the player controls disabled.
    if (AppScope *scope = AppScope::current())
        m_local = scope->watch<LocalPlayerState>(this, [this]() { syncPlayer(); });
    // A click has already flipped the control when the request fails, so the player's actual state
    // is written back. The failure may arrive after the page is gone, hence the QPointer instead
    // of `this`.
    auto resync = [self](std::exception_ptr) {
        logSetAside(lcUi, "Changing a local playback setting");
        if (self)
            self->syncPlayer();
    };
    // clicked is sent for a user's press but not for setChecked(), so syncPlayer() can set the
    // controls without sending the value back to the player. toggled would do so.
    connect(m_gapless, &QAbstractButton::clicked, this, [this, resync](bool on) {
        if (m_local)
            fireAndForget(m_local->setGapless(on), resync);
    });
    connect(m_bitPerfect, &QAbstractButton::clicked, this, [this, resync](bool on) {
        if (m_local)
            fireAndForget(m_local->setBitPerfect(on), resync);
    });
    connect(m_hwAuto, &QAbstractButton::clicked, this, [this, resync]() {
        if (m_local)
            fireAndForget(m_local->setHardwareDecode(QStringLiteral("auto")), resync);
    });
    connect(m_hwSoftware, &QAbstractButton::clicked, this, [this, resync]() {
        if (m_local)
            fireAndForget(m_local->setHardwareDecode(QStringLiteral("no")), resync);
    });

    // Seen before any control, shortcut or the navigator while a row records.
    qApp->installEventFilter(this);
    Restyle::follow(this, [this]() { restyle(); });
    // The first sync calls come after the content is built and m_local is set, since they use
    // both. load() starts last and fills in the stored hotkeys when they arrive.
    restyle();
    syncPlayer();
    syncHotkeys();
    fireAndForget(load());
}

DesktopPlaybackScreen::~DesktopPlaybackScreen()
{
    // The page may be destroyed during shutdown, when the application object no longer exists.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

// Builds the column from top to bottom and keeps pointers to what changes later. The local helpers
// also enter each label in m_headings, m_notes or m_bodies, through which restyle() recolours
// them; a label made without them must be coloured there by name, as the sample rate texts are.
QWidget *DesktopPlaybackScreen::buildContent(QWidget *parent)
{
    auto *column = new QWidget(parent);
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    auto heading = [&](const QString &text) {
        QLabel *label = Ink::label(text, column, Fonts::display(18, text), true);
        m_headings.append(label);
        return label;
    };
    auto note = [&](const QString &text, QWidget *owner) {
        QLabel *label = Ink::label(text, owner, PlaybackLook::text(13), true);
        m_notes.append(label);
        return label;
    };
    auto body = [&](const QString &text, QWidget *owner, qreal size = 15) {
        QLabel *label = Ink::label(text, owner, PlaybackLook::text(size, QFont::Medium), true);
        m_bodies.append(label);
        return label;
    };
    auto divider = [&]() {
        auto *line = new Divider(column);
        m_dividers.append(line);
        v->addSpacing(8);
        v->addWidget(line);
        v->addSpacing(8);
    };
    auto switchRow = [&](ToggleSwitch *toggle, const QString &title, const QString &line) {
        auto *row = new QHBoxLayout();
        row->setSpacing(16);
        auto *texts = new QVBoxLayout();
        texts->setSpacing(2);
        QLabel *titleLabel = body(title, column);
        // The switch has no text of its own, so the title is tied to it as its buddy and repeated
        // as its accessible name.
        titleLabel->setBuddy(toggle);
        toggle->setAccessibleName(title);
        texts->addWidget(titleLabel);
        texts->addWidget(note(line, column));
        row->addLayout(texts, 1);
        row->addWidget(toggle, 0, Qt::AlignVCenter);
        v->addLayout(row);
    };

    v->addWidget(heading(QStringLiteral("Local engine (libmpv / mpv)")));
    m_gapless = new ToggleSwitch(column);
    m_gapless->setObjectName(QStringLiteral("gaplessSwitch"));
    switchRow(m_gapless, QStringLiteral("Gapless playback"),
              QStringLiteral("Preload the queue as one playlist — no silence between album tracks"));
    m_bitPerfect = new ToggleSwitch(column);
    m_bitPerfect->setObjectName(QStringLiteral("bitPerfectSwitch"));
    switchRow(m_bitPerfect, QStringLiteral("Bit-perfect (disable EQ / DSP)"),
              QStringLiteral("Clears the mpv filter chain. Hi-Res badge still shows when ≥ 96 kHz"));

    v->addSpacing(4);
    v->addWidget(body(QStringLiteral("Video hardware decoding"), column));
    v->addWidget(note(QStringLiteral("Hardware acceleration runs on the GPU with 0-copy when available and falls back to "
                                     "software automatically. On Linux, software decode is the reliable default (some GPU "
                                     "drivers can stall video), but you can force GPU decode here."),
                      column));
    // The segments get a widget of their own because their exclusivity works among siblings; it
    // also keeps them apart from other buttons in the column.
    auto *segments = new QWidget(column);
    auto *segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(8);
    m_hwAuto = new SegmentButton(QStringLiteral("Auto (GPU 0-copy)"), segments);
    m_hwAuto->setObjectName(QStringLiteral("hwdecAuto"));
    m_hwSoftware = new SegmentButton(QStringLiteral("Software"), segments);
    m_hwSoftware->setObjectName(QStringLiteral("hwdecSoftware"));
    segmentRow->addWidget(m_hwAuto);
    segmentRow->addWidget(m_hwSoftware);
    segmentRow->addStretch(1);
    v->addWidget(segments);

    // A widget rather than a bare layout, so that syncPlayer() can hide the icon and both texts in
    // one call.
    m_rateRow = new QWidget(column);
    m_rateRow->setObjectName(QStringLiteral("sampleRateRow"));
    auto *rate = new QHBoxLayout(m_rateRow);
    rate->setContentsMargins(0, 8, 0, 0);
    rate->setSpacing(14);
    m_rateIcon = new QLabel(m_rateRow);
    m_rateIcon->setFixedSize(28, 28);
    auto *rateTexts = new QVBoxLayout();
    rateTexts->setSpacing(2);
    m_rateTitle = Ink::label(QString(), m_rateRow, PlaybackLook::text(15, QFont::Medium), false);
    m_rateTitle->setObjectName(QStringLiteral("sampleRateTitle"));
    m_rateLine = Ink::label(QString(), m_rateRow, PlaybackLook::text(13), false);
    m_rateLine->setObjectName(QStringLiteral("sampleRateLine"));
    rateTexts->addWidget(m_rateTitle);
    rateTexts->addWidget(m_rateLine);
    rate->addWidget(m_rateIcon, 0, Qt::AlignVCenter);
    rate->addLayout(rateTexts, 1);
    v->addWidget(m_rateRow);

    divider();
    v->addWidget(heading(QStringLiteral("Keyboard control (in-app)")));
    v->addWidget(note(QStringLiteral("Works on Windows / macOS / Linux / ChromeOS while the window is focused. ⌘ = Command "
                                     "on macOS, Ctrl elsewhere."),
                      column));
    for (const auto &[label, keys] : inAppKeys()) {
        auto *row = new QHBoxLayout();
        row->addWidget(body(label, column, 14), 1);
        auto *chip = new KeyChip(keys, column);
        row->addWidget(chip, 0, Qt::AlignVCenter);
        v->addLayout(row);
    }

    divider();
    auto *head = new QHBoxLayout();
    head->setSpacing(8);
    head->addWidget(heading(QStringLiteral("Global shortcuts")), 1);
    m_reset = new BusyButton(BusyButton::Kind::Link, column);
    m_reset->setObjectName(QStringLiteral("resetButton"));
    m_reset->setText(QStringLiteral("Reset"));
    m_save = new BusyButton(BusyButton::Kind::Filled, column);
    m_save->setObjectName(QStringLiteral("saveButton"));
    m_save->setText(QStringLiteral("Save"));
    head->addWidget(m_reset, 0, Qt::AlignVCenter);
    head->addWidget(m_save, 0, Qt::AlignVCenter);
    v->addLayout(head);
    // Created empty: syncHotkeys() writes the text, which differs while a row records.
    m_hint = note(QString(), column);
    m_hint->setObjectName(QStringLiteral("hotkeyHint"));
    v->addWidget(m_hint);
    m_progress = new ProgressRing(column);
    v->addWidget(m_progress, 0, Qt::AlignHCenter);
    for (const auto &[action, label] : actionLabels()) {
        auto *row = new HotkeyRow(action, label, column);
        m_rows.append(row);
        v->addWidget(row);
    }
    return column;
}

QCoro::Task<> DesktopPlaybackScreen::load()
{
    QPointer<DesktopPlaybackScreen> self(this);
    HotkeyAssignments loaded = co_await DesktopHotkeyPrefs::load();
    // The page may have been closed during the wait, and then no member may be touched.
    if (!Navigator::stillShown(self))
        co_return;
    m_assignments = std::move(loaded);
    m_loading = false;
    syncHotkeys();
}

// Refused while loading, because the assignments that arrive would overwrite what was recorded.
// Starting on another row just moves the recording there; the first row keeps its old hotkey.
void DesktopPlaybackScreen::startRecording(const QString &action)
{
    if (m_loading)
        return;
    m_recording = action;
    syncHotkeys();
}

void DesktopPlaybackScreen::stopRecording()
{
    m_recording.clear();
    syncHotkeys();
}

// The filter sees events of the whole application, so this narrows them to widgets in the page's
// own window, and only while a row records and the page is the one shown. Qt hands keys to the
// window object as well; that is not a widget and passes through, so the press is taken once it
// reaches a widget.
bool DesktopPlaybackScreen::capturesKeysOf(QObject *watched) const
{
    if (m_recording.isEmpty() || !watched->isWidgetType() || !isVisible())
        return false;
    const auto *target = static_cast<QWidget *>(watched);
    return target->window() == window() && Navigator::isShown(this);
}

bool DesktopPlaybackScreen::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // ShortcutOverride is in the list because Qt sends it before it tries shortcuts; accepting it
    // makes the key arrive as an ordinary press instead of triggering one.
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return QWidget::eventFilter(watched, event);
    if (!capturesKeysOf(watched))
        return QWidget::eventFilter(watched, event);
    // While a row records, every key is the recorder's: no shortcut, button
    // or focus move sees it.
    event->accept();
    // Releases and overrides are swallowed but not recorded, so one stroke reaches the recorder
    // once.
    if (type != QEvent::KeyPress)
        return true;
    const auto *key = static_cast<QKeyEvent *>(event);
    const HotkeyRecorder::Result result = HotkeyRecorder::keyDown(key->key(), key->modifiers());
    switch (result.outcome) {
    case HotkeyRecorder::Outcome::keepRecording:
        break;
    case HotkeyRecorder::Outcome::cancel:
        stopRecording();
        break;
    case HotkeyRecorder::Outcome::recorded:
        // The insert has to come first, since stopRecording() clears the action it is filed under.
        // `hotkey` is read for this outcome only. The change stays in memory until save().
        m_assignments.insert(m_recording, *result.hotkey);
        stopRecording();
        break;
    }
    return true;
}

void DesktopPlaybackScreen::keyPressEvent(QKeyEvent *event)
{
    // Escape leaves the page only when nothing records; during a recording the event filter takes
    // the key first and it cancels that instead.
    if (event->key() == Qt::Key_Escape && m_recording.isEmpty() && Navigator::of(this)) {
        Navigator::popFrom(this);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Stores the assignments, has them registered again and reports the outcome. An exception from
// either step is kept until the controls are enabled again, and its text is then shown in place of
// the registration report.
QCoro::Task<> DesktopPlaybackScreen::save()
{
    if (m_busy)
        co_return;
    QPointer<DesktopPlaybackScreen> self(this);
    // An unfinished recording is dropped, so its row is saved with the hotkey it had before.
    stopRecording();
    setBusy(true);
    m_save->setBusy(true);
    // Rows can still be recorded during the wait; the copy makes the message speak of exactly the
    // set that was saved.
    const HotkeyAssignments assignments = m_assignments;
    std::exception_ptr failure;
    try {
        co_await DesktopHotkeyPrefs::save(assignments);
        co_await DesktopChrome::instance().reloadHotkeys();
    } catch (...) {
        logSetAside(lcUi, "Saving the global hotkeys");
        failure = std::current_exception();
    }
    // The coroutine uses `this` directly, so from the first wait up to this check it touches no
    // member; only locals are used.
    if (!Navigator::stillShown(self))
        co_return;
    m_save->setBusy(false);
    setBusy(false);
    SnackBarHost::showText(this, failure ? formatApiError(failure)
                                         : saveMessage(DesktopChrome::instance().hotkeyReport(), assignments.actions()));
}

// Clears the stored hotkeys and loads them again to get the defaults. The rows are updated before
// the registration, so they are right even if that throws, and the registration still runs if the
// page was closed meanwhile. A failure is logged and not shown.
QCoro::Task<> DesktopPlaybackScreen::reset()
{
    if (m_busy)
        co_return;
    QPointer<DesktopPlaybackScreen> self(this);
    setBusy(true);
    m_reset->setBusy(true);
    try {
        co_await DesktopHotkeyPrefs::reset();
        HotkeyAssignments defaults = co_await DesktopHotkeyPrefs::load();
        if (Navigator::stillShown(self)) {
            m_assignments = std::move(defaults);
            // Cleared directly rather than through stopRecording(), because the syncHotkeys()
            // below covers both changes in one pass.
            m_recording.clear();
            syncHotkeys();
        }
        co_await DesktopChrome::instance().reloadHotkeys();
    } catch (...) {
        logSetAside(lcUi, "Resetting the global hotkeys");
    }
    if (!Navigator::stillShown(self))
        co_return;
    m_reset->setBusy(false);
    setBusy(false);
}

// Both buttons follow the one flag, so a save and a reset cannot overlap. The spinner is set by
// the caller, on the button that was pressed.
void DesktopPlaybackScreen::setBusy(bool busy)
{
    m_busy = busy;
    m_save->setEnabled(!busy);
    m_reset->setEnabled(!busy);
}

// Copies the player's state into the controls; runs on each notice from the player, after a failed
// change and on a restyle. Without a player both switches are off, Software is checked and the
// controls are disabled. A decode setting other than "auto" is shown as Software.
void DesktopPlaybackScreen::syncPlayer()
{
    const bool gapless = m_local && m_local->gapless();
    const bool bitPerfect = m_local && m_local->bitPerfect();
    const bool hwAuto = m_local && m_local->hwdec() == QLatin1String("auto");
    m_gapless->setChecked(gapless);
    m_bitPerfect->setChecked(bitPerfect);
    // The checked one of two exclusive segments cannot be unchecked: check the other.
    (hwAuto ? m_hwAuto : m_hwSoftware)->setChecked(true);
    for (QWidget *w : {static_cast<QWidget *>(m_gapless), static_cast<QWidget *>(m_bitPerfect),
                       static_cast<QWidget *>(m_hwAuto), static_cast<QWidget *>(m_hwSoftware)})
        w->setEnabled(m_local != nullptr);

    const bool current = m_local && m_local->current().has_value();
    m_rateRow->setVisible(current);
    if (!current)
        return;
    const std::optional<int> output = m_local->outputSampleRate();
    // The title judges by the output rate and falls back to the track's, while the line states
    // only the output rate. Output at 44100 gives "Standard rate" and "44100 Hz"; no output yet
    // but a track at 192000 gives "Hi-Res signal" over the note that the rate is unknown.
    const std::optional<int> rate = output ? output : m_local->trackSampleRate();
    const bool hiRes = rate && *rate >= kRateHiRes;
    m_rateTitle->setText(hiRes ? QStringLiteral("Hi-Res signal") : QStringLiteral("Standard rate"));
    m_rateLine->setText(output ? QString::number(*output) + QStringLiteral(" Hz")
                               : QStringLiteral("Sample rate unknown until decode"));
    const QColor iconInk = hiRes ? ClmColors::onSurfaces(ClmColors::accent, ClmColors::kLargeRatio) : ClmColors::mutedInk();
    // The icon depends only on its colour and the pixel ratio. They are joined into a key and kept
    // on the label, so the frequent calls from the player do not render the same pixmap again.
    const QString look = QStringLiteral("%1/%2").arg(iconInk.name()).arg(devicePixelRatioF());
    if (m_rateIcon->property("look").toString() != look) {
        m_rateIcon->setPixmap(Icons::pixmap(Icons::Equalizer, iconInk, 28, devicePixelRatioF()));
        m_rateIcon->setProperty("look", look);
    }
}

// Brings the spinner, rows and hint in line with m_loading, m_recording and m_assignments. Action
// ids are not empty, so an empty m_recording matches no row. A recording row shows the prompt
// instead of its hotkey, and a row without one shows a dash.
void DesktopPlaybackScreen::syncHotkeys()
{
    m_progress->setVisible(m_loading);
    QString recordingLabel;
    for (HotkeyRow *row : std::as_const(m_rows)) {
        row->setVisible(!m_loading);
        const bool recording = row->action() == m_recording;
        if (recording)
            recordingLabel = row->title();
        const std::optional<Hotkey> hotkey = m_assignments.value(row->action());
        row->setLine(recording ? QStringLiteral("Press shortcut…")
                               : hotkey ? DesktopHotkeyPrefs::label(*hotkey) : QStringLiteral("—"),
                     recording);
    }
    m_hint->setText(m_recording.isEmpty() ? QStringLiteral("Tap a row, then press a modifier + key (Esc cancels).")
                                          : QStringLiteral("Recording “%1”…").arg(recordingLabel));
}

void DesktopPlaybackScreen::restyle()
{
    m_back->setColor(ClmColors::fg);
    Ink::set(m_title, ClmColors::fg);
    for (QLabel *l : std::as_const(m_headings))
        Ink::set(l, ClmColors::fg);
    for (QLabel *l : std::as_const(m_bodies))
        Ink::set(l, ClmColors::fg);
    for (QLabel *l : std::as_const(m_notes))
        Ink::set(l, ClmColors::mutedInk());
    Ink::set(m_rateTitle, ClmColors::fg);
    Ink::set(m_rateLine, ClmColors::mutedInk());
    m_reset->setColor(ClmColors::onSurfaces(ClmColors::accent));
    // The sample rate icon is a pixmap with its colour baked in, so it has to be made again for
    // the new palette.
    syncPlayer();
    update();
    // The switches, segments, chips and rows read the palette as they paint, so a repaint is what
    // they need; updating the page alone would not guarantee it for its children.
    for (QWidget *w : findChildren<QWidget *>())
        w->update();
}

void DesktopPlaybackScreen::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    // Only the exposed part is filled, which is enough because the background is one flat colour.
    p.fillRect(event->rect(), ClmColors::bg);
}
