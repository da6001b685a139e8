/*
 * Runs the car mode page. Player, session and audio-route states reach the widgets through watch
 * callbacks that call sync() and syncRoute(), and clicks start coroutines on those states. The
 * command field, the butler button and the chips all meet in runButler(), which posts the text to
 * the backend, reads the reply and acts on its intent; m_inFlight and m_reply carry its progress
 * to syncButler(). The constructor must create every widget before it looks up the states, as the
 * sync methods use the widgets without checks.
 */
#include "ui/listening/car_mode_screen.h"

#include "domain/api/api_client.h"
#include "domain/models/now_playing.h"
#include "platform/app_scope.h"
#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "state/bluetooth_audio_state.h"
#include "state/eco_state.h"
#include "state/player_state.h"
#include "state/session_remote.h"
#include "state/session_state.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/navigator.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/listening/car_mode_parts.h"
#include "ui/player/pending_page.h"
#include "ui/widgets/flow_layout.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
constexpr int kMaxOutputs = 6;
const QString kNoTrack = QStringLiteral("No track");
const QString kHint = QStringLiteral("Hey Calimora — play something energetic");

// One quick command: the text on the chip, the text sent to the backend and the widget's object
// name. Plain character pointers let the table be constexpr.
struct Chip {
    const char *label;
    const char *command;
    const char *name;
};
// The commands are sentences that go through the backend's parser just as typed ones do; they are
// not intent names.
constexpr Chip kChips[] = {
    {"Energetic", "play something energetic", "carChipEnergetic"},
    {"Chill", "play something chill", "carChipChill"},
    {"Skip", "skip", "carChipSkip"},
    {"Eco", "eco mode", "carChipEco"},
};

// Watches a state and calls rebuild when it changes. Without a scope, or when the scope throws an
// AppError, the result is null and the page opens all the same, so code that uses the result has
// to allow for null.
template<typename T>
T *lookup(AppScope *scope, QObject *listener, std::function<void()> rebuild)
{
    if (!scope)
        return nullptr;
    try {
        return scope->watch<T>(listener, std::move(rebuild));
    } catch (const AppError &) {
        return nullptr;
    }
}

// Sets both text roles, so that it works for a widget that paints with either one. The rest of the
// widget's palette is kept.
void setInk(QWidget *w, const QColor &color)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    w->setPalette(pal);
}

QFont bodyFont(qreal px, QFont::Weight weight = QFont::Normal) { return Fonts::font(Fonts::text(), px, weight); }

// One saved vehicle: a car icon, its name over its type, and a delete button.
class VehicleRow : public QWidget {
public:
    // Builds the row empty and without its final colours. syncRoute() fills in the vehicle and
    // connects the delete button, and restyle() applies the ink. The parts belong to the row
    // through Qt's parent link, so the plain pointers stay valid as long as the row does.
    explicit VehicleRow(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("carVehicleRow"));
        auto *h = new QHBoxLayout(this);
        h->setContentsMargins(0, 2, 0, 2);
        h->setSpacing(12);
        icon = new CarGlyph(Icons::Car, 24, this);
        auto *texts = new QVBoxLayout();
        texts->setSpacing(0);
        name = new PlainLabel(this);
        name->setObjectName(QStringLiteral("carVehicleName"));
        name->setElideMode(Qt::ElideRight);
        name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        name->setFont(bodyFont(14, QFont::DemiBold));
        type = new PlainLabel(this);
        type->setObjectName(QStringLiteral("carVehicleType"));
        type->setElideMode(Qt::ElideRight);
        type->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        type->setFont(bodyFont(11));
        texts->addWidget(name);
        texts->addWidget(type);
        remove = new CarIconButton(Icons::Delete, QStringLiteral("Remove vehicle"), this);
        remove->setObjectName(QStringLiteral("carVehicleDelete"));
        h->addWidget(icon, 0, Qt::AlignVCenter);
        // The texts take the spare width, which keeps the delete button at the right edge whatever
        // the length of the name.
        h->addLayout(texts, 1);
        h->addWidget(remove, 0, Qt::AlignVCenter);
    }

    void restyle()
    {
        // A CarGlyph keeps its colour, so it has to be given again, while the delete button looks
        // its colour up when painting and needs only a repaint.
        icon->setGlyph(Icons::Car, Qt::white);
        setInk(name, Qt::white);
        setInk(type, CarLook::muted());
        remove->update();
    }

    CarGlyph *icon;
    PlainLabel *name;
    PlainLabel *type;
    CarIconButton *remove;
    // The vehicle the row shows at the moment, or a null string while the row is spare. Rows are
    // reused, so the delete button reads this when clicked.
    QString id;
};

// One output device: an icon by its kind, its name, and a check on the
// wireless output in use.
class OutputRow : public QWidget {
public:
    explicit OutputRow(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("carOutputRow"));
        auto *h = new QHBoxLayout(this);
        h->setContentsMargins(0, 2, 0, 2);
        h->setSpacing(12);
        icon = new CarGlyph(Icons::Speaker, 20, this);
        name = new PlainLabel(this);
        name->setObjectName(QStringLiteral("carOutputName"));
        name->setElideMode(Qt::ElideRight);
        name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        name->setFont(bodyFont(13));
        mark = new CarGlyph(Icons::Check, 18, this);
        h->addWidget(icon, 0, Qt::AlignVCenter);
        h->addWidget(name, 1);
        h->addWidget(mark, 0, Qt::AlignVCenter);
    }

    // Fills the row for one device. It hides QWidget::show(), so visibility is changed through
    // setVisible(), as syncRoute() does.
    void show(const AudioDevice &device, bool active)
    {
        // Remembered because restyle() has to choose the icon again later, when the device is no
        // longer at hand.
        wireless = isWirelessOutput(device);
        name->setText(device.name);
        mark->setVisible(active);
        restyle();
    }

    void restyle()
    {
        icon->setGlyph(wireless ? Icons::Bluetooth : Icons::Speaker, CarLook::muted());
        mark->setGlyph(Icons::Check, CarLook::accentInk());
        setInk(name, Qt::white);
    }

    CarGlyph *icon;
    PlainLabel *name;
    CarGlyph *mark;
    bool wireless = false;
};
} // namespace

// One set of hooks is shared by all car mode pages and lives until the program ends. It is
// returned by reference so that callers can fill it in.
CarModeScreen::Hooks &CarModeScreen::hooks()
{
    static Hooks hooks;
    return hooks;
}

// Strict about the containers and lenient about what is in them: a reply that is not a map, or a
// tracks value that is not a list, throws, while absent fields get defaults.
CarModeScreen::ButlerReply CarModeScreen::readReply(const JsonValue &value)
{
    if (!value.isMap())
        throw TypeError(QStringLiteral("The assistant's reply is not a map"));
    const JsonMap map = value.toMap();
    ButlerReply out;
    const JsonValue intent = map.value(QStringLiteral("intent"));
    // "unknown" matches no branch in runButler(), so such a reply still shows its text and plays
    // its tracks but triggers no other action.
    out.intent = Json::isAbsent(intent) ? QStringLiteral("unknown") : Json::textForm(intent);
    const JsonValue reply = map.value(QStringLiteral("reply"));
    out.reply = Json::isAbsent(reply) ? QString() : Json::textForm(reply);
    const JsonValue tracks = map.value(QStringLiteral("tracks"));
    if (!Json::isAbsent(tracks)) {
        if (!tracks.isArray())
            throw TypeError(QStringLiteral("\"tracks\" in the assistant's reply is not a list"));
        for (const JsonValue &item : tracks.toArray()) {
            // Elements that are not maps are skipped, so a list of one string and one track map
            // gives a single track.
            if (item.isMap())
                out.tracks.append(Track::fromJson(item.toMap()));
        }
    }
    return out;
}

CarModeScreen::CarModeScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CarModeScreen"));
    setFocusPolicy(Qt::ClickFocus);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("carScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so with the horizontal bar switched off nothing is
    // laid out beyond the right edge unless its minimum width demands it.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget();
    content->setObjectName(QStringLiteral("carContent"));
    m_scroll->setWidget(content);
    // This has to come after setWidget(), which turns background filling on for the widget it
    // takes. With filling off here, in the viewport and in the area, the dark face from
    // paintEvent() shows through.
    content->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setAutoFillBackground(false);
    outer->setSpacing(0);
    outer->addWidget(m_scroll, 1);

    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(24, 24, 24, 0);
    v->setSpacing(12);

    m_title = new QLabel(QStringLiteral("Car Mode"), content);
    m_title->setObjectName(QStringLiteral("carTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(Fonts::display(28, m_title->text()));
    v->addWidget(m_title);

    // The track: its title over its artist.
    auto *track = new QVBoxLayout();
    track->setSpacing(2);
    m_track = new PlainLabel(content);
    m_track->setObjectName(QStringLiteral("carTrack"));
    m_track->setMaxLines(2);
    m_track->setFont(bodyFont(22));
    m_artist = new PlainLabel(content);
    m_artist->setObjectName(QStringLiteral("carArtist"));
    m_artist->setElideMode(Qt::ElideRight);
    m_artist->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_artist->setFont(bodyFont(22));
    track->addWidget(m_track);
    track->addWidget(m_artist);
    v->addLayout(track);

    // The audio-route card.
    m_card = new CarCard(content);
    m_card->setObjectName(QStringLiteral("carRouteCard"));
    auto *card = new QVBoxLayout(m_card);
    card->setContentsMargins(16, 12, 12, 12);
    card->setSpacing(6);
    auto *head = new QHBoxLayout();
    head->setSpacing(10);
    m_routeIcon = new CarGlyph(Icons::BluetoothOff, 22, m_card);
    m_routeStatus = new PlainLabel(m_card);
    m_routeStatus->setObjectName(QStringLiteral("carRouteStatus"));
    m_routeStatus->setElideMode(Qt::ElideRight);
    m_routeStatus->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_routeStatus->setFont(bodyFont(15, QFont::DemiBold));
    m_refresh = new CarIconButton(Icons::Refresh, QStringLiteral("Refresh devices"), m_card);
    m_refresh->setObjectName(QStringLiteral("carRefresh"));
    head->addWidget(m_routeIcon, 0, Qt::AlignVCenter);
    head->addWidget(m_routeStatus, 1);
    head->addWidget(m_refresh);
    card->addLayout(head);

    // Builds a labelled row for a switch at the current end of the card, so the order of the calls
    // is the order on the page. The label is kept in m_switchLabels because restyle() has no other
    // way to reach it.
    auto switchRow = [&](CarSwitch *toggle, const QString &title) {
        auto *row = new QHBoxLayout();
        auto *label = new QLabel(title, m_card);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setFont(bodyFont(14));
        label->setBuddy(toggle);
        m_switchLabels.append(label);
        toggle->setAccessibleName(title);
        row->addWidget(label, 1);
        row->addWidget(toggle, 0, Qt::AlignVCenter);
        card->addLayout(row);
    };
    m_pauseSwitch = new CarSwitch(m_card);
    m_pauseSwitch->setObjectName(QStringLiteral("carPauseSwitch"));
    switchRow(m_pauseSwitch, QStringLiteral("Pause when Bluetooth disconnects"));
    m_resumeSwitch = new CarSwitch(m_card);
    m_resumeSwitch->setObjectName(QStringLiteral("carResumeSwitch"));
    switchRow(m_resumeSwitch, QStringLiteral("Resume on known car / BT connect"));

    m_vehiclesHeading = new QLabel(QStringLiteral("Saved vehicles"), m_card);
    m_vehiclesHeading->setObjectName(QStringLiteral("carVehiclesHeading"));
    m_vehiclesHeading->setTextFormat(Qt::PlainText);
    m_vehiclesHeading->setFont(bodyFont(12));
    card->addWidget(m_vehiclesHeading);
    // This layout stays empty here; syncRoute() adds rows as vehicles turn up. The outputs' layout
    // below works the same way.
    m_vehicleRows = new QVBoxLayout();
    m_vehicleRows->setSpacing(2);
    card->addLayout(m_vehicleRows);

    m_outputsDivider = new QWidget(m_card);
    m_outputsDivider->setObjectName(QStringLiteral("carOutputsDivider"));
    m_outputsDivider->setFixedHeight(1);
    // The divider has no paint code of its own: it is a 1 px widget filled with its Window colour,
    // which restyle() sets.
    m_outputsDivider->setAutoFillBackground(true);
    card->addWidget(m_outputsDivider);
    m_outputsHeading = new QLabel(QStringLiteral("Outputs"), m_card);
    m_outputsHeading->setObjectName(QStringLiteral("carOutputsHeading"));
    m_outputsHeading->setTextFormat(Qt::PlainText);
    m_outputsHeading->setFont(bodyFont(12));
    card->addWidget(m_outputsHeading);
    m_outputRows = new QVBoxLayout();
    m_outputRows->setSpacing(0);
    card->addLayout(m_outputRows);
    v->addWidget(m_card);

    // Takes up the spare height, so that the card keeps its natural size at the top.
    v->addStretch(1);

    // The driving controls stay in view at the bottom of the page; what is
    // above them scrolls when the window is short.
    auto *controls = new QWidget(this);
    controls->setObjectName(QStringLiteral("carControls"));
    outer->addWidget(controls);
    // From here on content and v stand for the fixed control area. The widgets created below
    // therefore land outside the scroll area.
    content = controls;
    v = new QVBoxLayout(controls);
    v->setContentsMargins(24, 12, 24, 20);
    v->setSpacing(12);

    // The big buttons, 1 : 2 : 1.
    auto *big = new QHBoxLayout();
    big->setSpacing(12);
    m_skipVibe = new CarBigButton(Icons::ThumbDown, QStringLiteral("Skip vibe"), false, content);
    m_skipVibe->setObjectName(QStringLiteral("carSkipVibe"));
    m_toggle = new CarBigButton(Icons::Play, QStringLiteral("Play"), true, content);
    m_toggle->setObjectName(QStringLiteral("carToggle"));
    m_next = new CarBigButton(Icons::SkipNext, QStringLiteral("Next"), false, content);
    m_next->setObjectName(QStringLiteral("carNext"));
    big->addWidget(m_skipVibe, 1);
    big->addWidget(m_toggle, 2);
    big->addWidget(m_next, 1);
    v->addLayout(big);

    m_command = new QLineEdit(content);
    m_command->setObjectName(QStringLiteral("carCommand"));
    m_command->setPlaceholderText(kHint);
    m_command->setFixedHeight(48);
    m_command->setFont(bodyFont(15));
    m_command->setFrame(false);
    v->addWidget(m_command);

    m_replyLabel = new PlainLabel(content);
    m_replyLabel->setObjectName(QStringLiteral("carReply"));
    m_replyLabel->setMaxLines(3);
    m_replyLabel->setFont(bodyFont(16));
    // Hidden until there is a reply, so that it takes no space in the layout.
    m_replyLabel->hide();
    v->addWidget(m_replyLabel);

    auto *chipBox = new QWidget(content);
    chipBox->setObjectName(QStringLiteral("carChips"));
    auto *flow = new FlowLayout(chipBox, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const Chip &chip : kChips) {
        auto *button = new CarPillButton(CarPillButton::Kind::Chip, QString::fromUtf8(chip.label), chipBox);
        button->setObjectName(QString::fromLatin1(chip.name));
        // The text is copied into a QString that the handler owns. A chip passes it to runButler()
        // explicitly, so whatever stands in the command field is neither used nor changed.
        const QString command = QString::fromUtf8(chip.command);
        connect(button, &QAbstractButton::clicked, this, [this, command]() {
            fireAndForget(runButler(command), [](std::exception_ptr) { logSetAside(lcUi, "A car mode quick command"); });
        });
        flow->addWidget(button);
        m_chips.append(button);
    }
    v->addWidget(chipBox);

    m_butler = new CarPillButton(CarPillButton::Kind::Outlined, QStringLiteral("Voice butler"), content);
    m_butler->setObjectName(QStringLiteral("carButler"));
    v->addWidget(m_butler);

    // Keyboard order: down the page.
    setTabOrder(m_refresh, m_pauseSwitch);
    // Each call places its second widget directly after its first, so the pairs have to be linked
    // in page order, each starting where the last one ended.
    setTabOrder(m_pauseSwitch, m_resumeSwitch);
    setTabOrder(m_resumeSwitch, m_skipVibe);
    setTabOrder(m_skipVibe, m_toggle);
    setTabOrder(m_toggle, m_next);
    setTabOrder(m_next, m_command);
    // Carries the end of the chain through the chips, so the butler button follows the last chip
    // however many the table holds.
    QWidget *previous = m_command;
    for (CarPillButton *chip : std::as_const(m_chips)) {
        setTabOrder(previous, chip);
        previous = chip;
    }
    setTabOrder(previous, m_butler);

    connect(m_skipVibe, &QAbstractButton::clicked, this, [this]() { skipAction(); });
    connect(m_next, &QAbstractButton::clicked, this, [this]() { skipAction(); });
    connect(m_toggle, &QAbstractButton::clicked, this, [this]() { toggleAction(); });
    // Enter in the field and the butler button both call runButler() without a command, which
    // makes it read the field.
    connect(m_command, &QLineEdit::returnPressed, this, [this]() {
        fireAndForget(runButler(), [](std::exception_ptr) { logSetAside(lcUi, "A car mode command"); });
    });
    connect(m_butler, &QAbstractButton::clicked, this, [this]() {
        fireAndForget(runButler(), [](std::exception_ptr) { logSetAside(lcUi, "A car mode command"); });
    });
    // The route state may be missing, so it is tested at each click and not once when connecting.
    connect(m_refresh, &QAbstractButton::clicked, this, [this]() {
        if (m_route)
            fireAndForget(m_route->refreshDevices(), [](std::exception_ptr) { logSetAside(lcUi, "Refreshing the outputs"); });
    });
    // The switch has already flipped itself by now. syncRoute() puts it back to what the state
    // holds, and a change the state takes later arrives through the watch callback. Listening to
    // clicked keeps the setChecked() calls in syncRoute() from coming back here.
    connect(m_pauseSwitch, &QAbstractButton::clicked, this, [this](bool on) {
        if (m_route)
            fireAndForget(m_route->setPauseOnDisconnect(on), [](std::exception_ptr) { logSetAside(lcUi, "A route switch"); });
        syncRoute();
    });
    connect(m_resumeSwitch, &QAbstractButton::clicked, this, [this](bool on) {
        if (m_route)
            fireAndForget(m_route->setResumeOnConnect(on), [](std::exception_ptr) { logSetAside(lcUi, "A route switch"); });
        syncRoute();
    });

    AppScope *scope = AppScope::current();
    m_player = lookup<PlayerState>(scope, this, [this]() { sync(); });
    m_session = lookup<SessionState>(scope, this, [this]() { sync(); });
    m_route = lookup<BluetoothAudioState>(scope, this, [this]() { syncRoute(); });
    if (scope) {
        try {
            // Read and not watched: the page only gives orders to this state and shows nothing of
            // it, so it needs no callback.
            m_eco = scope->read<EcoState>();
        } catch (const AppError &) {
            m_eco = nullptr;
        }
    }
    Restyle::follow(this, [this]() { restyle(); });
    // The first fill comes last, when widgets and states are both in place. follow() is given the
    // callback for later palette changes.
    restyle();
    sync();
    syncRoute();
    syncButler();
}

CarModeScreen::~CarModeScreen() = default;

// Gives the title, then the artist on a second line when one is shown. Visibility is asked
// relative to the page, so the answer is also right while the page itself is not on screen.
QString CarModeScreen::trackText() const
{
    return m_artist->isVisibleTo(this) ? m_track->text() + QLatin1Char('\n') + m_artist->text() : m_track->text();
}

// Counts the rows in use. The list also holds spare rows that syncRoute() has hidden, so its size
// would be too large.
int CarModeScreen::vehicleRowsShown() const
{
    int n = 0;
    for (QWidget *row : m_vehicleRowWidgets)
        n += row->isVisibleTo(this) ? 1 : 0;
    return n;
}

int CarModeScreen::outputRowsShown() const
{
    int n = 0;
    for (QWidget *row : m_outputRowWidgets)
        n += row->isVisibleTo(this) ? 1 : 0;
    return n;
}

// Shows the player's track and the state of the big button. It runs on changes of the player and
// of the session, and without a player it shows "No track" and Play.
void CarModeScreen::sync()
{
    // The conditional yields a temporary, and binding it to a const reference keeps it alive to
    // the end of the function. Without a player it is simply empty.
    const std::optional<NowPlaying> &now = m_player ? m_player->nowPlaying() : std::optional<NowPlaying>();
    m_track->setText(now ? now->track.title : kNoTrack);
    m_artist->setText(now ? now->track.artistName : QString());
    m_artist->setVisible(now.has_value());
    // The button follows wantPlaying(), the same flag runButler() tests before it toggles.
    const bool intent = m_player && m_player->wantPlaying();
    m_toggle->setContent(intent ? Icons::Pause : Icons::Play, intent ? QStringLiteral("Pause") : QStringLiteral("Play"));
}

// Brings the whole route card in line with the state. It is called on state changes, after each
// switch click and from restyle(), so running it again with nothing changed must do no harm.
void CarModeScreen::syncRoute()
{
    const std::optional<AudioDevice> active = m_route ? m_route->activeBluetooth() : std::nullopt;
    QString status = QStringLiteral("Audio route");
    // A status from the state comes first, then the name of the active Bluetooth device, and only
    // then the general caption.
    if (m_route && m_route->status())
        status = *m_route->status();
    else if (active)
        status = active->name;
    m_routeStatus->setText(status);
    m_routeIcon->setGlyph(active ? Icons::Bluetooth : Icons::BluetoothOff,
                          active ? CarLook::accentInk() : CarLook::muted());
    // Without a route state both switches show on.
    m_pauseSwitch->setChecked(m_route ? m_route->pauseOnDisconnect() : true);
    m_resumeSwitch->setChecked(m_route ? m_route->resumeOnConnect() : true);

    // Saved vehicles, row widgets reused in place.
    const QList<KnownVehicle> vehicles = m_route ? m_route->knownVehicles() : QList<KnownVehicle>();
    m_vehiclesHeading->setVisible(!vehicles.isEmpty());
    // Rows are added but never deleted. After a change from three vehicles to one, three widgets
    // remain, the first is filled again and the other two are hidden.
    while (m_vehicleRowWidgets.size() < vehicles.size()) {
        auto *row = new VehicleRow(m_card);
        // The handler is connected once per widget and captures the row, not the vehicle. It looks
        // up the id at click time, since a reused row may by then stand for another vehicle.
        connect(row->remove, &QAbstractButton::clicked, this, [this, row]() {
            if (m_route && !row->id.isNull())
                fireAndForget(m_route->removeVehicle(row->id), [](std::exception_ptr) { logSetAside(lcUi, "Removing a vehicle"); });
        });
        // A new row has no colours yet, and the next palette change may be a long way off.
        row->restyle();
        m_vehicleRows->addWidget(row);
        m_vehicleRowWidgets.append(row);
    }
    for (qsizetype i = 0; i < m_vehicleRowWidgets.size(); ++i) {
        auto *row = static_cast<VehicleRow *>(m_vehicleRowWidgets.at(i));
        if (i < vehicles.size()) {
            row->id = vehicles.at(i).id;
            row->name->setText(vehicles.at(i).name);
            row->type->setText(vehicles.at(i).type);
            row->setVisible(true);
        } else {
            // Clearing the id marks the row as spare; the delete handler ignores a null id.
            row->id = QString();
            row->setVisible(false);
        }
    }

    // The first outputs.
    QList<AudioDevice> devices = m_route ? m_route->devices() : QList<AudioDevice>();
    // Only the first six outputs are listed: of nine devices, the last three get no row. If the
    // active device is among those, no row carries the check mark.
    if (devices.size() > kMaxOutputs)
        devices = devices.mid(0, kMaxOutputs);
    m_outputsDivider->setVisible(!devices.isEmpty());
    m_outputsHeading->setVisible(!devices.isEmpty());
    while (m_outputRowWidgets.size() < devices.size()) {
        // No restyle() call is needed here, because OutputRow::show() does it each time the row is
        // filled.
        auto *row = new OutputRow(m_card);
        m_outputRows->addWidget(row);
        m_outputRowWidgets.append(row);
    }
    for (qsizetype i = 0; i < m_outputRowWidgets.size(); ++i) {
        auto *row = static_cast<OutputRow *>(m_outputRowWidgets.at(i));
        if (i < devices.size()) {
            // Devices are matched by id, so two outputs of the same name are not both marked.
            row->show(devices.at(i), active && active->id == devices.at(i).id);
            row->setVisible(true);
        } else {
            row->setVisible(false);
        }
    }
}

// Shows the butler's progress and its last reply. It must run after each change of m_inFlight or
// m_reply that should be seen.
void CarModeScreen::syncButler()
{
    const bool isBusy = busy();
    m_butler->setContent(isBusy ? Icons::Hourglass : Icons::Mic,
                         isBusy ? QStringLiteral("Listening…") : QStringLiteral("Voice butler"));
    // Only this button is locked during a request. The field and the chips still accept commands,
    // which is why requests are counted.
    m_butler->setEnabled(!isBusy);
    m_replyLabel->setVisible(m_reply.has_value());
    m_replyLabel->setText(m_reply.value_or(QString()));
}

// Stores the reply and shows it at once. An empty optional hides the line, which is how a new
// command clears the old answer.
void CarModeScreen::setReply(std::optional<QString> reply)
{
    m_reply = std::move(reply);
    syncButler();
}

// Sets again each colour that a widget holds as a value, then repaints the controls that look
// theirs up. The inks are fixed white or come from CarLook, since the page stays dark under a
// light palette.
void CarModeScreen::restyle()
{
    const QColor ink(Qt::white);
    setInk(m_title, ink);
    setInk(m_track, ink);
    setInk(m_artist, ink);
    setInk(m_routeStatus, ink);
    for (QLabel *label : std::as_const(m_switchLabels))
        setInk(label, ink);
    setInk(m_vehiclesHeading, CarLook::muted());
    setInk(m_outputsHeading, CarLook::muted());
    setInk(m_replyLabel, CarLook::accentInk());
    // The line is white at 12 % opacity, set in the Window role because the divider is filled with
    // that colour.
    QPalette divider = m_outputsDivider->palette();
    QColor line(Qt::white);
    line.setAlphaF(0.12);
    divider.setColor(QPalette::Window, line);
    m_outputsDivider->setPalette(divider);
    // Hidden spare rows are recoloured too, so they are right when they are used again.
    for (QWidget *row : std::as_const(m_vehicleRowWidgets))
        static_cast<VehicleRow *>(row)->restyle();
    for (QWidget *row : std::as_const(m_outputRowWidgets))
        static_cast<OutputRow *>(row)->restyle();

    const QColor surface = CarLook::surface();
    // The border is 2 px in both states and merely takes the surface colour while unfocused, so
    // the text does not shift when the focus ring appears. %1 stands for both the background and
    // that resting border.
    m_command->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: #ffffff; border: 2px solid %1; border-radius: 14px;"
                                            " padding: 0 14px; selection-background-color: %2; selection-color: %3; }"
                                            "QLineEdit:focus { border: 2px solid %4; }")
                                 .arg(surface.name(), ClmColors::accent.name(), ClmColors::onAccent().name(),
                                      CarLook::accentInk().name()));
    // The sheet has no rule for the placeholder, so its colour is set through the palette.
    QPalette field = m_command->palette();
    field.setColor(QPalette::PlaceholderText, CarLook::muted());
    m_command->setPalette(field);
    // The route icon's colour depends on whether a device is active, and syncRoute() is where that
    // is decided.
    syncRoute();
    update();
    // The painted buttons, switches and card keep no colours, so each descendant is asked to
    // repaint.
    const QList<QWidget *> painted = findChildren<QWidget *>();
    for (QWidget *w : painted)
        w->update();
}

// Serves both the Skip vibe and the Next button. Player and session are handed over together, and
// a failure is only logged, so the driver sees no error.
void CarModeScreen::skipAction()
{
    fireAndForget(sessionSkip(m_player, m_session), [](std::exception_ptr) { logSetAside(lcUi, "Skipping in car mode"); });
}

void CarModeScreen::toggleAction()
{
    fireAndForget(sessionToggle(m_player, m_session), [](std::exception_ptr) { logSetAside(lcUi, "Play/pause in car mode"); });
}

// Opens the page that the hook supplies. A missing hook and a hook that returns null are treated
// alike and lead to a placeholder page.
void CarModeScreen::openMusicDna()
{
    Navigator *nav = Navigator::of(this);
    // Checked before a page is created, because without a navigator nobody would take it over.
    if (!nav)
        return;
    QWidget *page = hooks().openMusicDna ? hooks().openMusicDna() : nullptr;
    if (!page)
        page = new PendingPage(QStringLiteral("Music DNA"));
    fireAndForget(nav->push(page));
}

// Runs one command from start to finish. A chip passes its own text, otherwise the field is read;
// blank text ends the call before anything is counted or cleared. The page may be closed during
// each wait, so what is needed later is held in guarded locals, and the members are reached only
// through self.
QCoro::Task<> CarModeScreen::runButler(std::optional<QString> command)
{
    const QString text = (command ? *command : m_command->text()).trimmed();
    if (text.isEmpty())
        co_return;
    QPointer<CarModeScreen> self(this);
    ApiClient *api = nullptr;
    if (AppScope *scope = AppScope::current()) {
        try {
            api = scope->read<ApiClient>();
        } catch (const AppError &) {
            api = nullptr;
        }
    }
    // Copied now, because the page and its members may be gone after the first wait. The pointers
    // turn null when the states are destroyed, so they are tested again before each use.
    QPointer<PlayerState> player(m_player);
    QPointer<EcoState> eco(m_eco);

    // Raised before setReply(), whose syncButler() call then already sees the request. It is a
    // count because commands can overlap: when the first of two ends, one is still left.
    ++m_inFlight;
    setReply(std::nullopt);

    std::optional<QString> outcome;
    try {
        // Thrown inside the try block, so a missing backend is shown in the reply line like a
        // failed request.
        if (!api)
            throw StateError(QStringLiteral("No backend"));
        JsonMap body;
        body.insert(QStringLiteral("text"), text);
        const JsonValue value = co_await api->post(QStringLiteral("/api/ai/assistant/parse"), JsonValue(body));
        const ButlerReply reply = readReply(value);

        // Refers into reply, which lives to the end of this block and so across the waits below.
        const QString &intent = reply.intent;
        if (intent == QLatin1String("skip")) {
            if (player)
                co_await player->skip();
        } else if (intent == QLatin1String("pause")) {
            // toggle() works both ways, so the flag is tested first: "pause" while nothing is
            // meant to play would otherwise start the music. The play branch holds the opposite
            // test for the same reason.
            if (player && player->wantPlaying())
                co_await player->toggle();
        } else if (intent == QLatin1String("play")) {
            if (player && !player->wantPlaying())
                co_await player->toggle();
        } else if (intent == QLatin1String("eco_on")) {
            if (eco)
                co_await eco->setEnabled(true);
        } else if (intent == QLatin1String("show_dna")) {
            // Opening a page needs this one on screen; if the user has left in the meantime, the
            // request is dropped.
            if (Navigator::stillShown(self))
                self->openMusicDna();
        }

        // Tracks are played in addition to the intent's action, so a reply with tracks and an
        // unknown intent still starts them. With "show_dna" they are left alone.
        if (intent != QLatin1String("show_dna") && !reply.tracks.isEmpty() && player)
            co_await player->playQueue(reply.tracks, QString::fromLatin1(kMixLabel), false, 0);
        outcome = reply.reply;
    } catch (const std::exception &error) {
        // The error takes the place of the reply, so the driver reads it in the same line.
        outcome = errorText(error);
    }

    if (!self)
        co_return;
    // Lowered before setReply(), otherwise syncButler() would still count this request when it
    // sets the butler button.
    --self->m_inFlight;
    // A page that still exists but is not shown only stores the outcome; its widgets are left
    // untouched.
    if (Navigator::stillShown(self))
        self->setReply(outcome);
    else
        self->m_reply = outcome;
}


// Fills the whole page with the fixed dark face, whatever the palette. The child widgets are
// painted over it afterwards.
void CarModeScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), CarLook::background());
}
