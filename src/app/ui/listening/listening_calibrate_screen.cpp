/*
 * Loads the equaliser bands, preset and headphone kind from the preferences, shows them, then lays
 * the signed-in account's profile over them. User input changes m_state first and then calls
 * sync(), which writes that state back into the widgets; m_syncing keeps those writes from
 * counting as user moves. Values from the preferences or the account pass through the same checks,
 * so an unknown name or an out-of-range number doesn't reach the state. Saving works on a copy of
 * the state and goes through preferences, Acoustic Mode, upload and local player in that order.
 */
#include "ui/listening/listening_calibrate_screen.h"

#include "domain/api/api_client.h"
#include "platform/app_scope.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "state/audio_effects_state.h"
#include "state/local_player_state.h"
#include "ui/browse/artist_era_chips.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/ink.h"
#include "ui/kit/navigator.h"
#include "ui/kit/restyle.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/listening/listening_card.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/picker.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/scrolling_page.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kColumnWidth = 640;
// Sliders hold whole numbers, so a band of 0..1 is spread over 0..1000: 0.78 sits at position 780.
constexpr int kSliderSteps = 1000;
constexpr qint64 kSnackMs = 4000;

const QString kProfilePath = QStringLiteral("/api/ai/eq-profile");
// profileBody() cuts the "clm_eq_" prefix off these keys to get the account's field names, so
// renaming a key here also renames the uploaded field.
const QString kPresetKey = QStringLiteral("clm_eq_preset");
const QString kBassKey = QStringLiteral("clm_eq_bass");
const QString kMidKey = QStringLiteral("clm_eq_mid");
const QString kTrebleKey = QStringLiteral("clm_eq_treble");
const QString kHeadphoneKey = QStringLiteral("clm_eq_headphone");
const QString kCustom = QStringLiteral("custom");

// The order must match the indices of bandOf(): 0 is bass, 1 is mid, 2 is treble.
const char *const kBandNames[] = {"Bass", "Mid", "Treble"};

QFont bodyFont(qreal size, QFont::Weight weight = QFont::Normal) { return Fonts::font(Fonts::text(), size, weight); }

// Returns a reference, so bandMoved() can write through it. Any index other than 0 or 1 means
// treble.
double &bandOf(ListeningCalibrateScreenState &state, int which)
{
    return which == 0 ? state.bass : (which == 1 ? state.mid : state.treble);
}

// A stored band: finite and within 0..1, else the default.
double storedBand(const QString &key)
{
    const std::optional<double> value = Preferences::instance().getDouble(key);
    // The finite test has to come before the clamp, because std::clamp hands a NaN back unchanged.
    if (!value || !std::isfinite(*value))
        return 0.5;
    return std::clamp(*value, 0.0, 1.0);
}
} // namespace

const QList<ListeningCalibrateScreen::Preset> &ListeningCalibrateScreen::presets()
{
    // The first row doubles as the fallback of knownPreset(), so "flat" must stay on top. The
    // chips are matched to these rows by index.
    static const QList<Preset> table{
        {QStringLiteral("flat"), 0.5, 0.5, 0.5},
        {QStringLiteral("bass_boost"), 0.78, 0.5, 0.45},
        {QStringLiteral("vocal"), 0.4, 0.72, 0.62},
        {QStringLiteral("bright"), 0.42, 0.55, 0.8},
        {QStringLiteral("night"), 0.55, 0.48, 0.35},
    };
    return table;
}

const QList<ListeningCalibrateScreen::Headphone> &ListeningCalibrateScreen::headphones()
{
    // The first row is the fallback for an unknown kind and for an empty selection, so "unknown"
    // must stay first.
    static const QList<Headphone> kinds{
        {QStringLiteral("unknown"), QStringLiteral("Unknown")},
        {QStringLiteral("earbuds"), QStringLiteral("Earbuds")},
        {QStringLiteral("over_ear"), QStringLiteral("Over-ear")},
        {QStringLiteral("speakers"), QStringLiteral("Speakers")},
        {QStringLiteral("car"), QStringLiteral("Car")},
    };
    return kinds;
}

QString ListeningCalibrateScreen::knownPreset(const JsonValue &value)
{
    if (value.isString()) {
        const QString name = value.toString();
        // "custom" has no row in the table, since it stands for bands moved by hand, so it is
        // accepted separately.
        if (name == kCustom)
            return name;
        for (const Preset &preset : presets())
            if (preset.name == name)
                return name;
    }
    return presets().first().name;
}

QString ListeningCalibrateScreen::knownHeadphone(const JsonValue &value)
{
    if (value.isString()) {
        const QString kind = value.toString();
        for (const Headphone &headphone : headphones())
            if (headphone.value == kind)
                return kind;
    }
    return headphones().first().value;
}

std::optional<double> ListeningCalibrateScreen::band(const JsonValue &value)
{
    if (!Json::isNumber(value))
        return std::nullopt;
    // Whole numbers are read as integers and then widened, so a band sent as 1 gives the same
    // result as 1.0.
    const double number = value.isInteger() ? double(value.toInteger()) : value.toDouble();
    if (!std::isfinite(number))
        return std::nullopt;
    return std::clamp(number, 0.0, 1.0);
}

ListeningCalibrateScreenState ListeningCalibrateScreen::stored()
{
    const Preferences &prefs = Preferences::instance();
    // Starts from the struct's defaults, so a missing preset or headphone key leaves "flat" or
    // "unknown" in place.
    ListeningCalibrateScreenState state;
    if (const std::optional<QString> preset = prefs.getString(kPresetKey))
        state.preset = knownPreset(JsonValue(*preset));
    state.bass = storedBand(kBassKey);
    state.mid = storedBand(kMidKey);
    state.treble = storedBand(kTrebleKey);
    if (const std::optional<QString> headphone = prefs.getString(kHeadphoneKey))
        state.headphone = knownHeadphone(JsonValue(*headphone));
    return state;
}

ListeningCalibrateScreenState ListeningCalibrateScreen::merged(ListeningCalibrateScreenState local, const JsonMap &profile)
{
    // Names need this test because knownPreset() and knownHeadphone() turn anything unknown into
    // the fallback: without it, a profile lacking "preset" would reset the local one to "flat".
    // Bands don't need it, as band() already returns nothing for a value that isn't a number. For
    // example, a profile with bass 1.4 and no mid sets bass to 1.0 and keeps the local mid.
    const auto given = [&profile](const QString &key) {
        const JsonValue value = profile.value(key);
        return !Json::isAbsent(value);
    };
    if (given(QStringLiteral("preset")))
        local.preset = knownPreset(profile.value(QStringLiteral("preset")));
    if (const std::optional<double> bass = band(profile.value(QStringLiteral("bass"))))
        local.bass = *bass;
    if (const std::optional<double> mid = band(profile.value(QStringLiteral("mid"))))
        local.mid = *mid;
    if (const std::optional<double> treble = band(profile.value(QStringLiteral("treble"))))
        local.treble = *treble;
    if (given(QStringLiteral("headphone")))
        local.headphone = knownHeadphone(profile.value(QStringLiteral("headphone")));
    return local;
}

QList<QPair<QString, QVariant>> ListeningCalibrateScreen::preferenceWrites(const ListeningCalibrateScreenState &state)
{
    // The values are checked once more on the way out, a band that isn't finite becoming 0.5. The
    // bands go in as doubles and the names as strings; save() and profileBody() pick the setter by
    // that type.
    return {
        {kPresetKey, knownPreset(JsonValue(state.preset))},
        {kBassKey, band(JsonValue(state.bass)).value_or(0.5)},
        {kMidKey, band(JsonValue(state.mid)).value_or(0.5)},
        {kTrebleKey, band(JsonValue(state.treble)).value_or(0.5)},
        {kHeadphoneKey, knownHeadphone(JsonValue(state.headphone))},
    };
}

JsonMap ListeningCalibrateScreen::profileBody(const ListeningCalibrateScreenState &state)
{
    JsonMap body;
    for (const auto &[key, value] : preferenceWrites(state)) {
        // Drops the seven characters of the prefix: "clm_eq_bass" becomes "bass".
        const QString name = key.mid(QStringLiteral("clm_eq_").size());
        if (value.typeId() == QMetaType::Double)
            body.insert(name, value.toDouble());
        else
            body.insert(name, value.toString());
    }
    return body;
}

ListeningCalibrateScreen::ListeningCalibrateScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ListeningCalibrateScreen"));
    setFocusPolicy(Qt::ClickFocus);
    const ScrollingPage frame = ScrollingPage::make(this, QStringLiteral("Listening calibrate"));
    m_back = frame.back;
    m_title = frame.title;
    QWidget *column = buildContent(frame.content);
    frame.setColumn(column, kColumnWidth, QMargins(20, 8, 20, 40));
    // buildContent() adds one chip per preset in table order, so index i names the same preset in
    // both lists. The name is captured by value because the lambda outlives the loop.
    for (int i = 0; i < m_chips.size(); ++i) {
        const QString name = presets().at(i).name;
        connect(m_chips.at(i), &QAbstractButton::clicked, this, [this, name]() { applyPreset(name); });
    }
    // valueChanged also fires when sync() sets a slider, which is why bandMoved() checks
    // m_syncing.
    for (int i = 0; i < m_sliders.size(); ++i)
        connect(m_sliders.at(i), &QSlider::valueChanged, this, [this, i](int position) { bandMoved(i, position); });
    // activated fires only for a choice by the user, not for setCurrentIndex(), so
    // headphoneChosen() needs no such guard.
    connect(m_headphone, &QComboBox::activated, this, [this](int index) { headphoneChosen(index); });
    connect(m_save, &QAbstractButton::clicked, this, [this]() { fireAndForget(save()); });

    if (AppScope *scope = AppScope::current()) {
        m_api = scope->read<ApiClient>();
        // The player is read only when the scope lists it; otherwise m_local stays null and save()
        // skips the step that re-applies its effects.
        if (scope->providedTypes().contains(QStringLiteral("LocalPlayerState")))
            m_local = scope->read<LocalPlayerState>();
    }

    Restyle::follow(this, [this]() { restyle(); });
    restyle();
    // Comes last because it calls sync(), which needs the widgets built. The task runs at once up
    // to its first wait, so the stored values are on screen before any reply.
    fireAndForget(bootstrap());
}

QWidget *ListeningCalibrateScreen::buildContent(QWidget *parent)
{
    auto *column = new QWidget(parent);
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);

    m_intro = Ink::label(QStringLiteral("Quick hearing / headphone calibration. Bands sync to your account when signed in."),
                        column, bodyFont(14), true);
    m_intro->setObjectName(QStringLiteral("introText"));
    v->addWidget(m_intro);

    // Presets.
    auto *presetCard = new ListeningCard(column);
    presetCard->setObjectName(QStringLiteral("presetCard"));
    auto *chipBox = new QWidget(presetCard);
    auto *flow = new FlowLayout(chipBox, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const Preset &preset : presets()) {
        // Only the visible text loses its underscore, "bass_boost" reading "bass boost"; the
        // object name keeps the table's spelling.
        auto *chip = new ArtistChip(QString(preset.name).replace(QLatin1Char('_'), QLatin1Char(' ')), chipBox);
        chip->setObjectName(QStringLiteral("preset:") + preset.name);
        chip->setAccessibleName(chip->text());
        flow->addWidget(chip);
        m_chips.append(chip);
    }
    presetCard->body()->addWidget(chipBox);
    v->addWidget(presetCard);

    // Bands.
    auto *bandCard = new ListeningCard(column);
    bandCard->setObjectName(QStringLiteral("bandCard"));
    for (int i = 0; i < 3; ++i) {
        const QString name = QString::fromLatin1(kBandNames[i]);
        QLabel *label = Ink::label(name, bandCard, bodyFont(14, QFont::Medium), false);
        m_labels.append(label);
        auto *slider = new QSlider(Qt::Horizontal, bandCard);
        slider->setObjectName(name.toLower() + QStringLiteral("Slider"));
        slider->setAccessibleName(name);
        slider->setRange(0, kSliderSteps);
        // An arrow key moves a band by 10 of 1000 steps, or 0.01, and a page key by 0.1.
        slider->setSingleStep(10);
        slider->setPageStep(100);
        slider->setFocusPolicy(Qt::StrongFocus);
        label->setBuddy(slider);
        bandCard->body()->addWidget(label);
        bandCard->body()->addWidget(slider);
        m_sliders.append(slider);
    }
    v->addWidget(bandCard);

    // Headphones.
    auto *headCard = new ListeningCard(column);
    headCard->setObjectName(QStringLiteral("headphoneCard"));
    QLabel *headLabel = Ink::label(QStringLiteral("Headphones"), headCard, bodyFont(12), false);
    m_labels.append(headLabel);
    m_headphone = new Picker(headCard);
    m_headphone->setObjectName(QStringLiteral("headphonePicker"));
    m_headphone->setAccessibleName(QStringLiteral("Headphones"));
    m_headphone->setFont(bodyFont(14));
    // The stored value travels as item data: headphoneChosen() reads it back and sync() finds the
    // row by it, so labels can change freely.
    for (const Headphone &kind : headphones())
        m_headphone->addItem(kind.label, kind.value);
    headLabel->setBuddy(m_headphone);
    headCard->body()->addWidget(headLabel);
    headCard->body()->addWidget(m_headphone);
    v->addWidget(headCard);

    m_save = new BusyButton(BusyButton::Kind::Filled, column);
    m_save->setObjectName(QStringLiteral("saveProfile"));
    m_save->setText(QStringLiteral("Save profile"));
    m_save->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    v->addWidget(m_save);
    v->addStretch(1);
    return column;
}

QCoro::Task<> ListeningCalibrateScreen::bootstrap()
{
    // Taken before the wait, so the code after it can tell whether the page still exists before
    // touching a member.
    QPointer<ListeningCalibrateScreen> self(this);
    m_state = stored();
    sync();
    QPointer<ApiClient> api = m_api;
    // When signed out, the stored values already shown are the final ones.
    if (!api || !api->signedIn())
        co_return;
    m_loading = true;
    JsonValue reply;
    bool answered = false;
    try {
        reply = co_await api->get(kProfilePath);
        answered = true;
    } catch (...) {
        logSetAside(lcUi, "Loading the account's listening profile");
    }
    if (!Navigator::stillShown(self))
        co_return;
    m_loading = false;
    // A reply that isn't a map, or has no map under "profile", changes nothing.
    if (answered && reply.isMap()) {
        const JsonValue profile = reply.toMap().value(QStringLiteral("profile"));
        if (profile.isMap())
            m_state = merged(m_state, profile.toMap());
    }
    sync();
}

void ListeningCalibrateScreen::applyPreset(const QString &name)
{
    for (const Preset &preset : presets()) {
        if (preset.name != name)
            continue;
        m_state.preset = preset.name;
        m_state.bass = preset.bass;
        m_state.mid = preset.mid;
        m_state.treble = preset.treble;
        // sync() moves the sliders under its guard, so the new positions don't turn the preset
        // into "custom".
        sync();
        return;
    }
}

void ListeningCalibrateScreen::bandMoved(int which, int position)
{
    if (m_syncing)
        return;
    // Position 780 becomes 0.78, and sync() rounds that back to 780, so the slider doesn't shift
    // under the user's hand.
    bandOf(m_state, which) = double(position) / kSliderSteps;
    // No chip carries this name, so the next sync() unchecks them all.
    m_state.preset = kCustom;
    sync();
}

void ListeningCalibrateScreen::headphoneChosen(int index)
{
    // An index of -1 means no row is selected and gives "unknown".
    m_state.headphone = index >= 0 ? m_headphone->itemData(index).toString() : headphones().first().value;
    sync();
}

QCoro::Task<> ListeningCalibrateScreen::save()
{
    // A second call during a running save ends here, so two saves can't interleave.
    if (m_saving)
        co_return;
    QPointer<ListeningCalibrateScreen> self(this);
    m_saving = true;
    sync();
    // A copy, so that moving a slider during the waits can't make the upload differ from what was
    // stored.
    const ListeningCalibrateScreenState values = m_state;
    // Taken now: the page may be gone after any wait below.
    QPointer<ApiClient> api = m_api;
    QPointer<LocalPlayerState> local = m_local;

    // Written before the first wait: the values are kept even if the page closes, and they are in
    // place when the local player re-applies its effects below.
    Preferences &prefs = Preferences::instance();
    for (const auto &[key, value] : preferenceWrites(values)) {
        if (value.typeId() == QMetaType::Double)
            prefs.setDouble(key, value.toDouble());
        else
            prefs.setString(key, value.toString());
    }

    // Two presets bring Acoustic Mode with them; none takes it away.
    if (values.preset == QLatin1String("vocal") || values.preset == QLatin1String("night")) {
        try {
            AudioEffectsState *effects = AppScope::current() ? AppScope::current()->read<AudioEffectsState>() : nullptr;
            if (effects) {
                QCoro::Task<> switching = effects->setAcoustic(true);
                co_await std::move(switching);
            }
        } catch (...) {
            logSetAside(lcUi, "Switching Acoustic Mode on for a listening preset");
        }
    }

    // Stays empty when signed out, so a save to this device alone reports success.
    std::optional<QString> failure;
    if (api && api->signedIn()) {
        try {
            QCoro::Task<JsonValue> upload = api->put(kProfilePath, profileBody(values));
            co_await std::move(upload);
        } catch (...) {
            failure = formatApiError(std::current_exception());
        }
    }

    // The bands are stored: the local player takes them now, also when the
    // page was closed meanwhile.
    if (local) {
        try {
            QCoro::Task<> applying = local->reapplyAudioFx();
            co_await std::move(applying);
        } catch (...) {
            logSetAside(lcUi, "Applying the saved equaliser to the local player");
        }
    }

    // Up to here the code after a wait uses only locals; from here on it touches members, so the
    // page must still be there.
    if (!Navigator::stillShown(self))
        co_return;
    m_saving = false;
    sync();
    SnackBarHost::showText(this,
                           failure ? QStringLiteral("Not saved to your account · ") + *failure
                                   : QStringLiteral("Listening profile saved"),
                           kSnackMs);
}

void ListeningCalibrateScreen::sync()
{
    // Stays set until the last widget is written; an early return added in between would leave the
    // sliders deaf to the user.
    m_syncing = true;
    for (int i = 0; i < m_chips.size(); ++i) {
        const bool on = presets().at(i).name == m_state.preset;
        if (m_chips.at(i)->isChecked() != on)
            m_chips.at(i)->setChecked(on);
    }
    ListeningCalibrateScreenState shown = m_state;
    for (int i = 0; i < m_sliders.size(); ++i) {
        // Rounded rather than cut, so a product that lands just below a whole number doesn't lose
        // a step.
        const int position = int(std::lround(std::clamp(bandOf(shown, i), 0.0, 1.0) * kSliderSteps));
        if (m_sliders.at(i)->value() != position)
            m_sliders.at(i)->setValue(position);
    }
    const int kind = m_headphone->findData(m_state.headphone);
    // A value without a row gives -1 from findData(), and the first row is shown instead.
    m_headphone->setCurrentIndex(kind >= 0 ? kind : 0);
    m_save->setEnabled(!m_saving);
    m_save->setText(m_saving ? QStringLiteral("Saving…") : QStringLiteral("Save profile"));
    m_syncing = false;
}

void ListeningCalibrateScreen::restyle()
{
    Ink::set(m_title, ClmColors::fg);
    m_back->setColor(ClmColors::fg);
    for (QLabel *label : findChildren<QLabel *>())
        Ink::set(label, ClmColors::fg);
    // Must follow the loop above, which gives every label the full foreground colour, the intro
    // included.
    Ink::set(m_intro, ClmColors::mutedInk());
    const QString accent = ClmColors::accent.name();
    const QString sliderStyle =
        QStringLiteral("QSlider::groove:horizontal{height:4px;border-radius:2px;background:%1;}"
                       "QSlider::sub-page:horizontal{background:%2;border-radius:2px;}"
                       "QSlider::handle:horizontal{background:%2;width:16px;height:16px;margin:-6px 0;border-radius:8px;}"
                       "QSlider::handle:horizontal:focus{border:2px solid %3;}")
            .arg(ClmColors::border.name(), accent, ClmColors::fg.name());
    for (QSlider *slider : std::as_const(m_sliders))
        slider->setStyleSheet(sliderStyle);
    update();
}

