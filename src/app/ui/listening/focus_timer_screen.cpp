/*
 * Counts down focus and break phases in turn and paints the time left as a ring with the time and
 * phase in its middle. Starting hands tick() to a periodic timer; tick() takes off one second or
 * changes the phase, and the two minute fields change the phase lengths. These paths write the
 * same few counters and then reach sync(), which brings the ring, the texts and the start button
 * in line with them. Language changes come in through relabel() and theme changes through
 * restyle(), and neither touches the countdown.
 */
#include "ui/listening/focus_timer_screen.h"

#include "l10n/app_strings.h"
#include "platform/app_scope.h"
#include "state/locale_state.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/ink.h"
#include "ui/kit/navigator.h"
#include "ui/kit/restyle.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/scroll_content.h"
#include "ui/widgets/scrolling_page.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kColumnWidth = 420;
constexpr int kFieldWidth = 120;

// The entered minutes, or `current` when the text is not a whole number,
// clamped to `low`..`high`.
int minutesOf(const QString &text, int current, int low, int high)
{
    // Empty text or "12.5" leaves `ok` false and keeps the current length. With 1..180, "500"
    // becomes 180 and "0" becomes 1.
    bool ok = false;
    const int entered = text.trimmed().toInt(&ok);
    return std::clamp(ok ? entered : current, low, high);
}

} // namespace

FocusRing::FocusRing(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("focusRing"));
    setFixedSize(kSide, kSide);
    auto *v = new QVBoxLayout(this);
    // Inside the stroke, wide enough for "180:00".
    v->setContentsMargins(14, 24, 14, 24);
    v->setSpacing(0);
    // Both labels are children of the ring, so Qt draws them on top of what paintEvent() paints.
    m_time = new QLabel(this);
    m_time->setObjectName(QStringLiteral("focusTime"));
    m_time->setTextFormat(Qt::PlainText);
    m_time->setAlignment(Qt::AlignCenter);
    m_time->setFont(Fonts::font(Fonts::spaceGrotesk(), 52, QFont::ExtraBold));
    m_phase = new QLabel(this);
    m_phase->setObjectName(QStringLiteral("focusPhase"));
    m_phase->setTextFormat(Qt::PlainText);
    m_phase->setAlignment(Qt::AlignCenter);
    QFont phase = Fonts::font(Fonts::text(), 13, QFont::DemiBold);
    phase.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    m_phase->setFont(phase);
    // The equal stretches above and below keep the time and the phase centred as one block.
    v->addStretch(1);
    v->addWidget(m_time);
    v->addWidget(m_phase);
    v->addStretch(1);
}

void FocusRing::setPainter(const RingPainter &painter)
{
    // Compared before the assignment; afterwards the new painter would only be compared with
    // itself.
    const bool repaint = painter.shouldRepaint(m_painter);
    m_painter = painter;
    if (repaint)
        update();
}

void FocusRing::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    m_painter.paint(p, size());
}

// Keeps only the label's key. The visible text comes through setLabel(), so it can change with the
// language.
MinField::MinField(QString labelKey, std::function<void(QString)> onSubmit, QWidget *parent)
    : QWidget(parent), m_labelKey(std::move(labelKey))
{
    setFixedWidth(kFieldWidth);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    m_label = new QLabel(this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFont(Fonts::font(Fonts::text(), 12));
    m_edit = new QLineEdit(this);
    m_edit->setFont(Fonts::font(Fonts::text(), 14));
    // Only a hint for on-screen keyboards: letters can still be typed, so the submit handlers have
    // to parse and clamp the text.
    m_edit->setInputMethodHints(Qt::ImhDigitsOnly);
    m_edit->setMaxLength(6);
    m_label->setBuddy(m_edit);
    v->addWidget(m_label);
    v->addWidget(m_edit);
    connect(m_edit, &QLineEdit::returnPressed, this, [this, onSubmit = std::move(onSubmit)]() { onSubmit(m_edit->text()); });
}

void MinField::setLabel(const QString &label)
{
    m_label->setText(label);
    m_edit->setAccessibleName(label);
}

void MinField::restyle()
{
    Ink::set(m_label, ClmColors::mutedInk());
    // The focused border is one pixel thicker and the padding one pixel smaller, so the text does
    // not shift: 1 + 6 and 2 + 5 are both 7 px vertically, 1 + 10 and 2 + 9 both 11 px
    // horizontally.
    m_edit->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;color:%1;border:1px solid %2;border-radius:8px;"
                                         "padding:6px 10px;}"
                                         "QLineEdit:focus{border:2px solid %3;padding:5px 9px;}")
                              .arg(ClmColors::fg.name(), ClmColors::border.name(), ClmColors::accent.name()));
}

QString FocusTimerScreen::fmt(int seconds)
{
    // A negative time shows as 00:00.
    seconds = std::max(0, seconds);
    // Two digits are the minimum width, not a limit: 65 gives "01:05" and 10800 gives "180:00".
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString FocusTimerScreen::label(const AppStrings &t) const
{
    return t.t(m_onBreak ? QStringLiteral("focus.brk") : QStringLiteral("focus.foc"));
}

double FocusTimerScreen::progress() const
{
    // Avoids a division by zero and shows a full ring instead.
    if (m_total == 0)
        return 1;
    return std::clamp(double(m_remaining) / double(m_total), 0.0, 1.0);
}

FocusTimerScreen::FocusTimerScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FocusTimerScreen"));
    setFocusPolicy(Qt::ClickFocus);
    // The title starts empty because relabel() fills it in the current language.
    const ScrollingPage frame = ScrollingPage::make(this, QString());
    m_back = frame.back;
    m_title = frame.title;
    auto *column = new QWidget(frame.content);
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(24);

    m_ring = new FocusRing(column);
    v->addWidget(m_ring, 0, Qt::AlignHCenter);

    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    m_startPause = new BusyButton(BusyButton::Kind::Filled, column);
    m_startPause->setObjectName(QStringLiteral("focusStartPause"));
    m_reset = new BusyButton(BusyButton::Kind::Outlined, column);
    m_reset->setObjectName(QStringLiteral("focusReset"));
    m_reset->setLeadingIcon(Icons::Replay);
    buttons->addStretch(1);
    buttons->addWidget(m_startPause);
    buttons->addWidget(m_reset);
    buttons->addStretch(1);
    v->addLayout(buttons);

    auto *fields = new QHBoxLayout();
    fields->setSpacing(16);
    m_focusField = new MinField(QStringLiteral("focus.focusMin"), [this](QString text) { submitFocus(text); }, column);
    m_focusField->setObjectName(QStringLiteral("focusMinField"));
    m_breakField = new MinField(QStringLiteral("focus.breakMin"), [this](QString text) { submitBreak(text); }, column);
    m_breakField->setObjectName(QStringLiteral("breakMinField"));
    fields->addStretch(1);
    fields->addWidget(m_focusField);
    fields->addWidget(m_breakField);
    fields->addStretch(1);
    v->addLayout(fields);
    v->addStretch(1);

    frame.setColumn(column, kColumnWidth, QMargins(20, 20, 20, 20));
    // One button serves both actions, chosen by the state at the moment of the click.
    connect(m_startPause, &QAbstractButton::clicked, this, [this]() {
        if (m_running)
            pause();
        else
            start();
    });
    connect(m_reset, &QAbstractButton::clicked, this, [this]() { reset(); });

    // The language state is optional. Without it m_locale stays null and strings() falls back to
    // default AppStrings.
    if (AppScope *scope = AppScope::current()) {
        if (scope->providedTypes().contains(QStringLiteral("LocaleState")))
            m_locale = scope->watch<LocaleState>(this, [this]() { relabel(); });
    }
    Restyle::follow(this, [this]() {
        restyle();
        relabel();
    });
    // Run once by hand so that the page has its colours and texts before the first theme or
    // language change.
    restyle();
    relabel();
}

FocusTimerScreen::~FocusTimerScreen() { m_ticker.cancel(); }

AppStrings FocusTimerScreen::strings() const { return m_locale ? m_locale->s() : AppStrings(); }

// Leaves m_remaining alone, so after a pause the countdown goes on from where it stopped.
void FocusTimerScreen::start()
{
    // tick() calls start() while a ticker is still active, so the old one is ended before it is
    // replaced; two at once would count double.
    m_ticker.cancel();
    m_running = true;
    // The callback checks this pointer, so a tick arriving after the page is gone does nothing.
    QPointer<FocusTimerScreen> self(this);
    m_ticker = Scheduler::instance().periodic(kTickMs, [self]() {
        if (self)
            self->tick();
    });
    sync();
}

void FocusTimerScreen::pause()
{
    m_ticker.cancel();
    m_running = false;
    sync();
}

// Returns to a full, stopped focus phase from either phase, with the focus length last submitted.
void FocusTimerScreen::reset()
{
    m_ticker.cancel();
    m_running = false;
    m_onBreak = false;
    m_remaining = m_total = m_focusMin * 60;
    sync();
}

void FocusTimerScreen::tick()
{
    // A phase of 60 seconds shows 60 down to 1: 59 ticks bring it to 1, and the 60th switches the
    // phase.
    m_remaining -= 1;
    if (m_remaining >= 1) {
        sync();
        return;
    }
    // The next phase begins in the same tick, so 00:00 never shows.
    if (m_onBreak) {
        m_onBreak = false;
        m_remaining = m_total = m_focusMin * 60;
    } else {
        m_onBreak = true;
        m_remaining = m_total = m_breakMin * 60;
    }
    // Gives the new phase a fresh ticker and refreshes the page through sync(), so no separate
    // call is needed here.
    start();
}

void FocusTimerScreen::submitFocus(const QString &text)
{
    // The length is stored in either phase, but the countdown restarts only during focus: 40
    // entered at 10:00 left gives 40:00, while during a break it waits for the next focus phase.
    // Running or paused stays as it was.
    m_focusMin = minutesOf(text, m_focusMin, 1, 180);
    if (!m_onBreak)
        m_remaining = m_total = m_focusMin * 60;
    sync();
}

void FocusTimerScreen::submitBreak(const QString &text)
{
    // The mirror of submitFocus(): a new break length restarts the countdown only during a break.
    m_breakMin = minutesOf(text, m_breakMin, 1, 60);
    if (m_onBreak)
        m_remaining = m_total = m_breakMin * 60;
    sync();
}

void FocusTimerScreen::sync()
{
    const AppStrings s = strings();
    m_ring->timeLabel()->setText(fmt(m_remaining));
    m_ring->phaseLabel()->setText(label(s));
    // A new painter is built on every call; setPainter() decides whether the ring needs
    // repainting.
    m_ring->setPainter(RingPainter(progress(), ClmColors::accent, ClmColors::elevated));
    m_startPause->setText(s.t(m_running ? QStringLiteral("focus.pause") : QStringLiteral("focus.start")));
    m_startPause->setLeadingIcon(m_running ? Icons::Pause : Icons::Play);
    m_startPause->setAccessibleName(m_startPause->text());
    // The button's text changes between start and pause, so the layout must ask for its size
    // again.
    m_startPause->updateGeometry();
}

void FocusTimerScreen::relabel()
{
    const AppStrings s = strings();
    m_title->setText(s.t(QStringLiteral("focus.title")));
    // The font is chosen for the title's own text, so the new text has to be set first.
    m_title->setFont(Fonts::display(22, m_title->text()));
    m_reset->setText(s.t(QStringLiteral("focus.reset")));
    m_focusField->setLabel(s.t(m_focusField->labelKey()));
    m_breakField->setLabel(s.t(m_breakField->labelKey()));
    // The phase and the start button are translated too, and sync() sets those.
    sync();
}

void FocusTimerScreen::restyle()
{
    Ink::set(m_title, ClmColors::fg);
    m_back->setColor(ClmColors::fg);
    Ink::set(m_ring->timeLabel(), ClmColors::fg);
    Ink::set(m_ring->phaseLabel(), ClmColors::onSurfaces(ClmColors::accent));
    m_focusField->restyle();
    m_breakField->restyle();
    m_ring->setPainter(RingPainter(progress(), ClmColors::accent, ClmColors::elevated));
    // setPainter() may find nothing worth repainting; this asks for a repaint in any case.
    m_ring->update();
}

