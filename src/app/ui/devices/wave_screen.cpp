/*
 * Shows the page for moving playback between devices: a switch that offers this device's playback,
 * and a card that takes over an offer from another one. State flows one way. Clicks only send
 * requests to WaveState, and each change it reports runs sync(), which copies the whole state into
 * the widgets. restyle() does the same for colours and fonts when the look changes. Both cope with
 * a missing WaveState, in which case the switch is disabled and no offer or status shows.
 */
#include "ui/devices/wave_screen.h"

#include "platform/fire_and_forget.h"
#include "state/wave_state.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/ink.h"
#include "ui/kit/navigator.h"
#include "ui/kit/painting.h"
#include "ui/kit/restyle.h"
#include "ui/kit/scoped_state.h"
#include "ui/profile/desktop_playback_parts.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/scrolling_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace {
constexpr int kColumnWidth = 640;
const QColor kNearbyGreen = QColor::fromRgba(0xFF3DDC97);

QFont textFont(qreal size, QFont::Weight weight = QFont::Normal) { return Fonts::font(Fonts::text(), size, weight); }
} // namespace

namespace WaveLook {
// A rounded card on the palette's card colour with a one-pixel border.
class Card : public QWidget {
public:
    explicit Card(QWidget *parent) : QWidget(parent) {}

    // An equal colour returns early, so repeated calls from sync() cost no repaint. The colour is
    // also published as a dynamic property, readable through any QWidget pointer.
    void setBorder(const QColor &color)
    {
        if (m_border == color)
            return;
        m_border = color;
        setProperty("border", color);
        update();
    }
    QColor border() const { return m_border; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the middle of a one-pixel pen on pixel centres. In a card 100
        // wide the line runs from 0.5 to 99.5, which keeps the straight edges sharp and inside the
        // widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // An invalid colour means that setBorder() was never called, as for the switch card. Such
        // a card reads the palette's border at each paint and gets the thinner line.
        p.setPen(QPen(m_border.isValid() ? m_border : ClmColors::border, m_border.isValid() ? 1.5 : 1));
        p.setBrush(ClmColors::card);
        p.drawRoundedRect(box, 16, 16);
    }

private:
    QColor m_border;
};
} // namespace WaveLook

QColor WaveScreen::offerBorder(bool nearby)
{
    // Green, but never so pale that it vanishes on a light card.
    return nearby ? ClmColors::legible(kNearbyGreen, ClmColors::card, 3.0) : ClmColors::border;
}

WaveScreen::WaveScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("WaveScreen"));
    // A click on the page can take the focus without making the page a Tab stop.
    setFocusPolicy(Qt::ClickFocus);
    const ScrollingPage frame = ScrollingPage::make(this, QStringLiteral("Wave Transfer"));
    m_back = frame.back;
    m_title = frame.title;
    // Creates the widgets that the connections, restyle() and sync() below use, so it must come
    // before them.
    frame.setColumn(buildContent(frame.content), kColumnWidth, QMargins(24, 8, 24, 48));

    connect(m_switch, &QAbstractButton::clicked, this, [this](bool on) {
        // The switch shows what the state says, not what was clicked.
        m_switch->setChecked(m_wave && m_wave->waving());
        if (m_wave)
            fireAndForget(m_wave->setWaving(on));
    });
    connect(m_claim, &QAbstractButton::clicked, this, [this]() { claim(); });

    // Must precede restyle() and sync(), which read m_wave for the offer and its border.
    m_wave = watchedState<WaveState>(this, [this]() { sync(); }, "Looking up the wave state");
    Restyle::follow(this, [this]() { restyle(); });
    // The first pass gives colours and texts to labels that were built without them.
    restyle();
    sync();
}

WaveScreen::~WaveScreen() = default;

// Builds the column from top to bottom and fills the member pointers. Labels created with an empty
// text get their content from sync().
QWidget *WaveScreen::buildContent(QWidget *parent)
{
    auto *column = new QWidget(parent);
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);

    // The escape is a non-breaking hyphen, which keeps "Wi-Fi" on one line when the text wraps.
    m_intro = Ink::label(QStringLiteral("Listening on another screen? Start Wave on the source, bring this device close "
                                        "(same Wi\u2011Fi mesh / NFC beacon), then tap Continue Here to transfer "
                                        "timeline, queue, and lyrics."),
                         column, textFont(14), true);
    m_intro->setObjectName(QStringLiteral("waveIntro"));
    v->addWidget(m_intro);

    m_switchCard = new WaveLook::Card(column);
    m_switchCard->setObjectName(QStringLiteral("waveSwitchCard"));
    auto *row = new QHBoxLayout(m_switchCard);
    row->setContentsMargins(18, 14, 18, 14);
    row->setSpacing(16);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(2);
    m_switchTitle = Ink::label(QStringLiteral("Wave from this device"), m_switchCard, textFont(15, QFont::Medium), true);
    m_switchLine = Ink::label(QString(), m_switchCard, textFont(13), true);
    m_switchLine->setObjectName(QStringLiteral("waveSwitchLine"));
    texts->addWidget(m_switchTitle);
    texts->addWidget(m_switchLine);
    // The stretch gives spare width to the texts, so the switch stays at the right edge at its own
    // size.
    row->addLayout(texts, 1);
    m_switch = new ToggleSwitch(m_switchCard);
    m_switch->setObjectName(QStringLiteral("waveSwitch"));
    m_switch->setAccessibleName(m_switchTitle->text());
    m_switchTitle->setBuddy(m_switch);
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
    v->addWidget(m_switchCard);

    m_offerCard = new WaveLook::Card(column);
    m_offerCard->setObjectName(QStringLiteral("waveOfferCard"));
    auto *offer = new QVBoxLayout(m_offerCard);
    offer->setContentsMargins(18, 16, 18, 18);
    offer->setSpacing(8);
    m_offerHeading = Ink::label(QStringLiteral("Continue Here"), m_offerCard, Fonts::display(18), false);
    m_offerLine = Ink::label(QString(), m_offerCard, textFont(14), true);
    m_offerLine->setObjectName(QStringLiteral("waveOfferLine"));
    m_claim = new BusyButton(BusyButton::Kind::Filled, m_offerCard);
    m_claim->setObjectName(QStringLiteral("waveClaim"));
    m_claim->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    offer->addWidget(m_offerHeading);
    offer->addWidget(m_offerLine);
    offer->addSpacing(4);
    offer->addWidget(m_claim);
    // The offer card and the status line start hidden and appear when sync() finds something to
    // show.
    m_offerCard->hide();
    v->addWidget(m_offerCard);

    m_status = Ink::label(QString(), column, textFont(14, QFont::Medium), true);
    m_status->setObjectName(QStringLiteral("waveStatus"));
    m_status->hide();
    v->addWidget(m_status);

    m_deviceId = Ink::label(QString(), column, textFont(12), true);
    m_deviceId->setObjectName(QStringLiteral("waveDeviceId"));
    // Lets the user select the id with the mouse and copy it.
    m_deviceId->setTextInteractionFlags(Qt::TextSelectableByMouse);
    v->addWidget(m_deviceId);
    v->addStretch(1);

    setTabOrder(m_switch, m_claim);
    return column;
}

// Reads everything afresh and keeps no record of what changed, so it may run at any time and as
// often as needed.
void WaveScreen::sync()
{
    const WaveState *wave = m_wave;
    m_switch->setEnabled(wave != nullptr);
    // Setting the switch from code emits no clicked signal, so showing the state never sends a new
    // request to it.
    m_switch->setChecked(wave && wave->waving());
    const std::optional<QString> beacon = wave ? wave->beacon() : std::nullopt;
    m_switchLine->setText(beacon ? QStringLiteral("Beacon ") + *beacon
                                 : QStringLiteral("Publishes your exact playback spot"));

    const std::optional<WaveOfferCard> offer = wave ? wave->incoming() : std::nullopt;
    if (offer) {
        // Gives a line such as "Tablet · Song title · nearby". Without an offer the old text
        // stays, unseen, in the hidden card.
        QString line = offer->deviceName + QStringLiteral(" · ") + offer->trackTitle;
        if (offer->nearby)
            line += QStringLiteral(" · nearby");
        m_offerLine->setText(line);
        // During a transfer the button is disabled and its text says why; claim() checks the same
        // flag again.
        const bool busy = wave->busy();
        m_claim->setText(busy ? QStringLiteral("Transferring…") : QStringLiteral("Continue Here"));
        m_claim->setEnabled(!busy);
        m_offerCard->setBorder(offerBorder(offer->nearby));
    }
    // Hiding the focused button would leave the focus nowhere: the page takes it.
    if (!offer && m_claim->hasFocus())
        setFocus(Qt::OtherFocusReason);
    m_offerCard->setVisible(offer.has_value());

    const std::optional<QString> status = wave ? wave->status() : std::nullopt;
    m_status->setText(status.value_or(QString()));
    m_status->setVisible(status.has_value());
    m_deviceId->setText(QStringLiteral("Device id: ") + (wave ? wave->deviceId() : QString()));
}

void WaveScreen::restyle()
{
    m_back->setColor(ClmColors::fg);
    Ink::set(m_title, ClmColors::fg);
    Ink::set(m_intro, ClmColors::mutedInk());
    Ink::set(m_switchTitle, ClmColors::fg);
    Ink::set(m_switchLine, ClmColors::mutedInk());
    Ink::set(m_offerHeading, ClmColors::fg);
    Ink::set(m_offerLine, ClmColors::fg);
    Ink::set(m_status, ClmColors::onSurfaces(ClmColors::accent));
    Ink::set(m_deviceId, ClmColors::mutedInk());
    m_offerHeading->setFont(Fonts::display(18));
    const std::optional<WaveOfferCard> offer = m_wave ? m_wave->incoming() : std::nullopt;
    // The card stores its border as a finished colour, so it has to be worked out again from the
    // new palette. With no offer it gets the plain border.
    m_offerCard->setBorder(offerBorder(offer && offer->nearby));
    // These widgets are repainted explicitly. The cards read their fill colour while painting, and
    // setBorder() skips the repaint when the border itself has not changed.
    m_switchCard->update();
    m_offerCard->update();
    m_switch->update();
    m_claim->update();
}

void WaveScreen::claim()
{
    // The offer can vanish or a transfer can start between the last sync() and the click, so the
    // state is asked again here.
    if (!m_wave || !m_wave->incoming() || m_wave->busy())
        return;
    // The pointer is passed as an argument and not captured: a coroutine keeps its parameters in
    // its own frame, whereas captures would die with the temporary lambda at the first suspension.
    // QPointer turns null if the state is destroyed, which the check inside relies on.
    fireAndForget([](QPointer<WaveState> wave) -> QCoro::Task<> {
        if (wave)
            co_await wave->continueHere();
    }(QPointer<WaveState>(m_wave)));
}
