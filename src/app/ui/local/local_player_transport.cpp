/*
 * Lays out the playback controls and fills them from a snapshot of values. Clicks and drags go to
 * the player as calls whose results are not awaited, while jump, speed and cast are passed on as
 * signals. Buttons take their new look from the next sync, not from the click. A drag is a state
 * of its own: while m_drag is set it stands in for the synced position, from beginDrag through
 * dragTo to endDrag, which sends the final target.
 */
#include "ui/local/local_player_transport.h"

#include "platform/fire_and_forget.h"
#include "state/local_player_state.h"
#include "ui/kit/fonts.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/local/local_player_format.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/player_style.h"

#include <QHBoxLayout>
#include <QSlider>
#include <QVBoxLayout>

#include <limits>

using namespace LocalPlayerFormat;

namespace {
const QColor kDim = Painting::withAlpha(Qt::white, 0.54);
} // namespace

// Registers the button under its name, which button looks up with the same prefix. Of two buttons
// with one name the lookup would find just the first.
ClmButton *LocalPlayerTransport::addButton(const QString &name, QWidget *parent)
{
    auto *b = new ClmButton(parent);
    b->setObjectName(QStringLiteral("localPlayer-") + name);
    b->setColor(kDim);
    m_buttons << b;
    return b;
}

// Gives null for an unknown name. sync uses the result unchecked, so the names it asks for must
// match those in the constructor.
ClmButton *LocalPlayerTransport::button(const QString &name) const
{
    for (ClmButton *b : m_buttons)
        if (b->objectName() == QStringLiteral("localPlayer-") + name)
            return b;
    return nullptr;
}

LocalPlayerTransport::LocalPlayerTransport(LocalPlayerState *player, QWidget *parent)
    : QWidget(parent), m_player(player)
{
    setObjectName(QStringLiteral("localPlayerTransport"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(20, 4, 20, 12);
    col->setSpacing(2);

    m_title = new PlainLabel(this);
    m_title->setObjectName(QStringLiteral("localPlayerVideoTitle"));
    m_title->setFont(Fonts::display(20));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setMaxLines(2);
    PlayerStyle::setInk(m_title, Qt::white);
    col->addWidget(m_title);

    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("localPlayerSlider"));
    m_slider->setRange(0, 1);
    // The handle is 14 high on a groove of 4, so a margin of -(14 - 4) / 2 = -5 above and below
    // centres it.
    m_slider->setStyleSheet(
        QStringLiteral("QSlider::groove:horizontal{height:4px;border-radius:2px;background:%1;}"
                       "QSlider::sub-page:horizontal{background:%2;border-radius:2px;}"
                       "QSlider::handle:horizontal{background:%2;width:14px;height:14px;margin:-5px 0;border-radius:7px;}")
            .arg(Painting::withAlpha(Qt::white, 0.18).name(QColor::HexArgb), kGold.name()));
    col->addWidget(m_slider);
    connect(m_slider, &QSlider::sliderPressed, this, [this]() { beginDrag(); });
    connect(m_slider, &QSlider::sliderMoved, this, [this](int v) { dragTo(v); });
    connect(m_slider, &QSlider::sliderReleased, this, [this]() { endDrag(); });
    // A click on the groove (no drag) seeks at once.
    connect(m_slider, &QSlider::valueChanged, this, [this](int v) {
        // Wheel and keyboard steps arrive here as well. The value also changes during a drag, but
        // then endDrag does the one seek at the release; m_drag covers a drag run through the
        // public methods, where the slider is not down.
        if (!m_slider->isSliderDown() && !m_drag && m_player)
            fireAndForget(m_player->seekTo(v));
    });

    auto *times = new QHBoxLayout();
    m_left = addButton(QStringLiteral("timeLeft"), this);
    m_left->setTextFont(PlayerStyle::font(12, QFont::DemiBold));
    m_left->setColor(kGold);
    m_left->setPadding(2);
    m_right = addButton(QStringLiteral("timeRight"), this);
    m_right->setTextFont(PlayerStyle::font(12));
    m_right->setPadding(2);
    times->addWidget(m_left);
    times->addStretch(1);
    times->addWidget(m_right);
    col->addLayout(times);
    connect(m_left, &QAbstractButton::clicked, this, &LocalPlayerTransport::jumpRequested);
    connect(m_right, &QAbstractButton::clicked, this, &LocalPlayerTransport::jumpRequested);

    auto *jumps = new QHBoxLayout();
    jumps->addStretch(1);
    ClmButton *back10 = addButton(QStringLiteral("back10"), this);
    back10->setText(QStringLiteral("\u221210s"));
    back10->setColor(Qt::white);
    ClmButton *jump = addButton(QStringLiteral("jump"), this);
    jump->setText(QStringLiteral("Jump to time"));
    jump->setColor(kGold);
    ClmButton *fwd10 = addButton(QStringLiteral("forward10"), this);
    fwd10->setText(QStringLiteral("+10s"));
    fwd10->setColor(Qt::white);
    for (ClmButton *b : {back10, jump, fwd10}) {
        b->setTextFont(PlayerStyle::font(13, QFont::DemiBold));
        jumps->addWidget(b);
    }
    jumps->addStretch(1);
    col->addLayout(jumps);
    connect(back10, &QAbstractButton::clicked, this, [this]() {
        // The step is in milliseconds. m_player turns null when the player is destroyed, and the
        // button then does nothing.
        if (m_player)
            fireAndForget(m_player->seekRelative(-10000));
    });
    connect(fwd10, &QAbstractButton::clicked, this, [this]() {
        if (m_player)
            fireAndForget(m_player->seekRelative(10000));
    });
    connect(jump, &QAbstractButton::clicked, this, &LocalPlayerTransport::jumpRequested);

    auto *controls = new QHBoxLayout();
    controls->setSpacing(0);
    ClmButton *cast = addButton(QStringLiteral("cast"), this);
    cast->setGlyph(Icons::Cast);
    ClmButton *shuffle = addButton(QStringLiteral("shuffle"), this);
    shuffle->setGlyph(Icons::Shuffle);
    ClmButton *speed = addButton(QStringLiteral("speed"), this);
    speed->setTextFont(PlayerStyle::font(14, QFont::DemiBold));
    ClmButton *prev = addButton(QStringLiteral("previous"), this);
    prev->setGlyph(Icons::SkipPrevious);
    prev->setGlyphSize(38);
    prev->setColor(Qt::white);
    ClmButton *play = addButton(QStringLiteral("play"), this);
    play->setGlyphSize(36);
    play->setFill(kGold);
    play->setColor(kInk);
    play->setPadding(14);
    ClmButton *next = addButton(QStringLiteral("next"), this);
    next->setGlyph(Icons::SkipNext);
    next->setGlyphSize(38);
    next->setColor(Qt::white);
    ClmButton *repeat = addButton(QStringLiteral("repeat"), this);
    repeat->setGlyph(Icons::Repeat);
    for (ClmButton *b : {cast, shuffle, speed, prev, play, next, repeat}) {
        controls->addStretch(1);
        controls->addWidget(b);
    }
    controls->addStretch(1);
    col->addLayout(controls);
    connect(cast, &QAbstractButton::clicked, this, &LocalPlayerTransport::castRequested);
    connect(speed, &QAbstractButton::clicked, this, &LocalPlayerTransport::speedRequested);
    connect(shuffle, &QAbstractButton::clicked, this, [this]() {
        // The new state is worked out from the last sync, so a second click turns shuffle back
        // once a sync has brought the change.
        if (m_player)
            fireAndForget(m_player->setShuffle(!m_values.shuffle));
    });
    connect(prev, &QAbstractButton::clicked, this, [this]() {
        if (m_player)
            fireAndForget(m_player->previous());
    });
    connect(play, &QAbstractButton::clicked, this, [this]() {
        if (m_player)
            fireAndForget(m_player->toggle());
    });
    connect(next, &QAbstractButton::clicked, this, [this]() {
        if (m_player)
            fireAndForget(m_player->skip());
    });
    connect(repeat, &QAbstractButton::clicked, this, [this]() {
        if (m_player)
            fireAndForget(m_player->cycleRepeat());
    });

    m_error = new PlainLabel(this);
    m_error->setObjectName(QStringLiteral("localPlayerError"));
    m_error->setFont(PlayerStyle::font(12));
    m_error->setWordWrap(true);
    m_error->setAlignment(Qt::AlignCenter);
    PlayerStyle::setInk(m_error, kError);
    m_error->hide();
    col->addWidget(m_error);
    // Puts the default values on show. It has to come last, because sync touches the labels, the
    // slider and the named buttons created above.
    sync(m_values);
}

// The bounds cover a position past the end and a duration not yet known: position 205000 with
// duration 200000 gives 200000, and with duration 0 the maximum is 1, so position 5000 gives 1.
qint64 LocalPlayerTransport::shownMs() const
{
    const qint64 max = sliderMax(m_values.durationMs);
    return qBound<qint64>(0, m_drag.value_or(m_values.positionMs), max);
}

void LocalPlayerTransport::showSlider()
{
    // setRange and setValue can both raise valueChanged, which is wired to a seek; without the
    // blocker an ordinary position update would make the player seek.
    const QSignalBlocker block(m_slider);
    const qint64 max = sliderMax(m_values.durationMs);
    // QSlider counts in int while durations are 64-bit, so the range stops at 2147483647 ms,
    // nearly 25 days.
    m_slider->setRange(0, int(qMin<qint64>(max, std::numeric_limits<int>::max())));
    // A handle held by the user stays under the mouse; the left time still follows shownMs.
    if (!m_slider->isSliderDown())
        m_slider->setValue(int(shownMs()));
    m_left->setText(fmt(shownMs()));
}

void LocalPlayerTransport::beginDrag()
{
    // Starting from the slider's value means that a press and release without movement ends where
    // the handle stands.
    m_drag = m_slider->value();
    if (m_player)
        m_player->beginScrub();
}

void LocalPlayerTransport::dragTo(qint64 ms)
{
    // The value is kept and passed on as given; the bounds of 0 and the maximum are applied in
    // shownMs, for the display.
    m_drag = ms;
    if (m_player)
        m_player->updateScrub(ms);
    showSlider();
}

void LocalPlayerTransport::endDrag()
{
    // The target is read before m_drag is cleared; with no drag under way the slider's value takes
    // its place. Once m_drag is empty, showSlider goes back to the synced position.
    const qint64 target = m_drag.value_or(m_slider->value());
    m_drag.reset();
    if (m_player)
        fireAndForget(m_player->endScrub(target));
    showSlider();
}

void LocalPlayerTransport::sync(const Values &values)
{
    // Stored first, since showSlider and shownMs read m_values and not the argument. A sync during
    // a drag leaves m_drag alone, so the shown time stays with the drag.
    m_values = values;
    m_title->setText(values.title);
    m_title->setVisible(values.isVideo);
    showSlider();
    const QString duration = fmt(values.durationMs);
    m_right->setText(values.info.isEmpty() ? duration : values.info + QStringLiteral(" · ") + duration);
    m_right->setColor(kDim);

    button(QStringLiteral("shuffle"))->setColor(values.shuffle ? kGold : kDim);
    ClmButton *speed = button(QStringLiteral("speed"));
    speed->setText(rateText(values.rate));
    speed->setColor(values.rate == 1.0 ? kDim : kGold);
    button(QStringLiteral("play"))->setGlyph(values.playing ? Icons::Pause : Icons::Play);
    ClmButton *repeat = button(QStringLiteral("repeat"));
    // "one" has a glyph of its own, while "off" shares the general glyph and is told apart by the
    // dim colour.
    repeat->setGlyph(values.repeat == QLatin1String("one") ? Icons::RepeatOne : Icons::Repeat);
    repeat->setColor(values.repeat == QLatin1String("off") ? kDim : kGold);

    m_error->setText(values.error.value_or(QString()));
    m_error->setVisible(values.error.has_value());
}
