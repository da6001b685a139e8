/*
 * Builds a page of switch cards from one static table and keeps them equal to AudioEffectsState. A
 * click goes to switched(), which awaits the table row's change operation and then calls sync(); a
 * notification from the watched state calls sync() as well. One index addresses both the table row
 * and its entry in m_switches, so the two must stay in the same order. The widgets have to be
 * built before the state is watched and before restyle() and sync() run, since those use them
 * without checks.
 */
#include "ui/listening/audio_effects_screen.h"

#include "platform/app_scope.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "state/audio_effects_state.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/ink.h"
#include "ui/kit/navigator.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/listening/listening_card.h"
#include "ui/profile/desktop_playback_parts.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/scrolling_page.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
constexpr int kColumnWidth = 640;

QFont bodyFont(qreal size, QFont::Weight weight = QFont::Normal) { return Fonts::font(Fonts::text(), size, weight); }
} // namespace

// The table is made on the first call and then shared by all pages. Each row pairs the reader that
// sync() uses with the operation that switched() awaits, so a new effect needs only a new row
// here. Because the list is static, the operation's function object outlives a page that is closed
// during the wait.
const QList<AudioEffectsScreen::Effect> &AudioEffectsScreen::effects()
{
    static const QList<Effect> table = {
        {QStringLiteral("acousticSwitch"), QStringLiteral("Acoustic Mode"),
         QStringLiteral("Strips heavy bass & drum energy for a stripped-back feel"),
         [](const AudioEffectsState &s) { return s.acoustic(); },
         [](AudioEffectsState &s, bool on) { return s.setAcoustic(on); }},
        {QStringLiteral("spatialSwitch"), QStringLiteral("Spatial Audio / 3D"),
         QStringLiteral("Virtual surround for stereo headphones — instruments move around your head"),
         [](const AudioEffectsState &s) { return s.spatial(); },
         [](AudioEffectsState &s, bool on) { return s.setSpatial(on); }},
        {QStringLiteral("reverbSwitch"), QStringLiteral("Reverb"), QStringLiteral("Short echo (mpv lavfi aecho)"),
         [](const AudioEffectsState &s) { return s.reverb(); },
         [](AudioEffectsState &s, bool on) { return s.setReverb(on); }},
        {QStringLiteral("widenSwitch"), QStringLiteral("Stereo widen"),
         QStringLiteral("extrastereo — also used when Spatial is on"),
         [](const AudioEffectsState &s) { return s.widen(); },
         [](AudioEffectsState &s, bool on) { return s.setWiden(on); }},
        {QStringLiteral("compressSwitch"), QStringLiteral("Compressor"), QStringLiteral("Gentle dynamic range control"),
         [](const AudioEffectsState &s) { return s.compress(); },
         [](AudioEffectsState &s, bool on) { return s.setCompress(on); }},
    };
    return table;
}

AudioEffectsScreen::AudioEffectsScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AudioEffectsScreen"));
    setFocusPolicy(Qt::ClickFocus);
    const ScrollingPage frame = ScrollingPage::make(this, QStringLiteral("Live Effects"));
    m_back = frame.back;
    m_title = frame.title;
    QWidget *column = buildContent(frame.content);
    frame.setColumn(column, kColumnWidth, QMargins(20, 8, 20, 40));
    for (int i = 0; i < m_switches.size(); ++i) {
        // The handler listens to clicked, not toggled: setChecked() in sync() emits toggled too,
        // and would start the state operation again for a change that came from the state itself.
        connect(m_switches.at(i), &QAbstractButton::clicked, this,
                [this, i](bool on) { fireAndForget(switched(i, on)); });
    }

    // The first lookup starts the state's bootstrap.
    AppScope *scope = AppScope::current();
    // The state is looked up only when the scope provides it. Otherwise m_state stays null, and
    // the page still opens with each switch off and no status line.
    if (scope && scope->providedTypes().contains(QStringLiteral("AudioEffectsState")))
        m_state = scope->watch<AudioEffectsState>(this, [this]() { sync(); });

    Restyle::follow(this, [this]() { restyle(); });
    // follow() is given the callback for later palette changes; the first colours and the first
    // switch positions are set by these direct calls.
    restyle();
    sync();
}

// Fills m_cardTitles, m_cardNotes and m_switches in table order while it lays out the cards. The
// caller places the returned column in the page frame.
QWidget *AudioEffectsScreen::buildContent(QWidget *parent)
{
    auto *column = new QWidget(parent);
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);

    m_intro = Ink::label(QStringLiteral("Real-time augmentation on your device — no re-encode. Works best on Android with an "
                                       "active track."),
                        column, bodyFont(14), true);
    m_intro->setObjectName(QStringLiteral("introText"));
    v->addWidget(m_intro);

    for (const Effect &effect : effects()) {
        auto *card = new ListeningCard(column);
        card->setObjectName(effect.name + QStringLiteral("Card"));
        auto *row = new QHBoxLayout();
        row->setSpacing(12);
        auto *texts = new QVBoxLayout();
        texts->setSpacing(4);
        QLabel *title = Ink::label(effect.title, card, Fonts::display(17, effect.title), true);
        QLabel *note = Ink::label(effect.subtitle, card, bodyFont(13), true);
        m_cardTitles.append(title);
        m_cardNotes.append(note);
        texts->addWidget(title);
        texts->addWidget(note);
        // The texts take the spare width, which keeps the switch at its own size on the right
        // edge.
        row->addLayout(texts, 1);
        auto *toggle = new ToggleSwitch(card);
        toggle->setObjectName(effect.name);
        toggle->setAccessibleName(effect.title);
        // The buddy link ties the visible title to its switch, in addition to the accessible name.
        title->setBuddy(toggle);
        row->addWidget(toggle, 0, Qt::AlignVCenter);
        card->body()->addLayout(row);
        m_switches.append(toggle);
        v->addWidget(card);
    }

    // The status label starts without text; sync() fills it and hides it while the state has no
    // status.
    m_status = new PlainLabel(column);
    m_status->setObjectName(QStringLiteral("effectsStatus"));
    m_status->setWordWrap(true);
    m_status->setFont(bodyFont(14, QFont::Medium));
    v->addWidget(m_status);

    m_footnote = Ink::label(QStringLiteral("On the desktop the effects run in the local player's libmpv engine, as its af "
                                          "filter chain. Pair with Listening calibrate for EQ. Bit-perfect in Desktop "
                                          "playback clears the chain."),
                           column, bodyFont(12), true);
    m_footnote->setObjectName(QStringLiteral("footnote"));
    v->addWidget(m_footnote);
    v->addStretch(1);
    return column;
}

// The page can be destroyed while the operation runs, so both pointers are copied into guarded
// locals that live in the coroutine. Nothing is rethrown: a failure is logged and the switch goes
// back to what the state holds.
QCoro::Task<> AudioEffectsScreen::switched(int index, bool on)
{
    QPointer<AudioEffectsScreen> self(this);
    QPointer<AudioEffectsState> state = m_state;
    // The button has already flipped itself when this runs. Without a state the code falls through
    // to sync(), which turns the switch off again.
    if (state) {
        try {
            co_await effects().at(index).change(*state, on);
        } catch (...) {
            logSetAside(lcUi, "Switching a live effect");
        }
    }
    // Whatever came of it, the switches show what the state holds.
    if (Navigator::stillShown(self))
        sync();
}

// Copies the state into the widgets and never the other way. It may run at any time after
// construction, also when the state has gone: m_state is then null, so the switches go off and the
// status is hidden.
void AudioEffectsScreen::sync()
{
    const QList<Effect> &table = effects();
    for (int i = 0; i < m_switches.size(); ++i)
        m_switches.at(i)->setChecked(m_state && table.at(i).shows(*m_state));
    // The status is optional, so it is dereferenced only behind this flag.
    const bool hasStatus = m_state && m_state->status().has_value();
    m_status->setVisible(hasStatus);
    m_status->setText(hasStatus ? *m_state->status() : QString());
}

// Colours are handed to the labels as values, so they have to be set again after a palette change.
// The status line uses the accent adjusted for surfaces, while notes and footnote share the muted
// ink.
void AudioEffectsScreen::restyle()
{
    Ink::set(m_title, ClmColors::fg);
    m_back->setColor(ClmColors::fg);
    Ink::set(m_intro, ClmColors::fg);
    for (QLabel *label : std::as_const(m_cardTitles))
        Ink::set(label, ClmColors::fg);
    for (QLabel *label : std::as_const(m_cardNotes))
        Ink::set(label, ClmColors::mutedInk());
    Ink::set(m_status, ClmColors::onSurfaces(ClmColors::accent));
    Ink::set(m_footnote, ClmColors::mutedInk());
    update();
}

