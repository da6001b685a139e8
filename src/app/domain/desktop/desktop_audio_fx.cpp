/*
 * Keeps the desktop sound switches in the preferences and turns them, with the equaliser bands,
 * into the text of mpv's `af` property. applyTo reads everything afresh through stored, lets chain
 * build the text and sets it on the player; setDsp and setBitPerfect only write, so a change
 * reaches the player with the next applyTo. The messenger is the one thing held in memory, as a
 * guarded pointer behind currentMessenger.
 */
#include "domain/desktop/desktop_audio_fx.h"

#include "domain/playback/local_media_engine.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/messenger.h"
#include "platform/preferences.h"

#include <QPointer>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {
// These strings name values already saved: with a changed key, stored would read the default
// instead. The three band keys are only read here.
const QString kReverbKey = QStringLiteral("clm_dsp_reverb");
const QString kWidenKey = QStringLiteral("clm_dsp_widen");
const QString kCompressKey = QStringLiteral("clm_dsp_compress");
const QString kBitPerfectKey = QStringLiteral("clm_bit_perfect");
const QString kBassKey = QStringLiteral("clm_eq_bass");
const QString kMidKey = QStringLiteral("clm_eq_mid");
const QString kTrebleKey = QStringLiteral("clm_eq_treble");

constexpr double kDefaultBand = 0.5;
// Gains within this many dB of flat leave the equaliser out. The small margin
// keeps a value that is exactly on the edge (up to rounding) out as well.
constexpr double kFlatDb = 0.15;
// A band of 0.50625 gives 0.15 dB and still counts as flat; 0.51 gives 0.24 dB and does not.
constexpr double kFlatMargin = 1e-9;

// Catches only values that are not finite; one outside 0..1 passes through and is clamped in
// _gainDb.
double band(const QString &key)
{
    const double v = Preferences::instance().getDouble(key, kDefaultBand);
    return std::isfinite(v) ? v : kDefaultBand;
}

// Two decimals, always with a point whatever the locale; never "-0.00".
QString gainText(double db)
{
    const double rounded = std::round(db * 100.0) / 100.0;
    // Negative zero equals 0.0, so -0.004 is written as "0.00".
    return QString::number(rounded == 0.0 ? 0.0 : rounded, 'f', 2);
}

QPointer<Messenger> &currentMessenger()
{
    // The QPointer turns null when the messenger is destroyed, so messenger() then reports no
    // host.
    static QPointer<Messenger> messenger;
    return messenger;
}
} // namespace

double DesktopAudioFx::_gainDb(double value)
{
    if (!std::isfinite(value))
        value = kDefaultBand;
    // 0 gives -12 dB, 0.5 gives 0 and 1 gives +12.
    return (std::clamp(value, 0.0, 1.0) - 0.5) * 24.0;
}

DesktopFxSettings DesktopAudioFx::stored()
{
    const Preferences &prefs = Preferences::instance();
    DesktopFxSettings s;
    s.bitPerfect = prefs.getBool(kBitPerfectKey, false);
    s.bass = band(kBassKey);
    s.mid = band(kMidKey);
    s.treble = band(kTrebleKey);
    s.reverb = prefs.getBool(kReverbKey, false);
    s.widen = prefs.getBool(kWidenKey, false);
    s.compress = prefs.getBool(kCompressKey, false);
    return s;
}

QString DesktopAudioFx::chain(const DesktopFxSettings &s)
{
    if (s.bitPerfect)
        return QString();
    const double b = _gainDb(s.bass);
    const double m = _gainDb(s.mid);
    const double t = _gainDb(s.treble);
    QStringList elements;
    const double limit = kFlatDb + kFlatMargin;
    // One band off flat brings in all three filters: bass 0.75 alone gives gains of 6.00, 0.00 and
    // 0.00.
    if (std::abs(b) > limit || std::abs(m) > limit || std::abs(t) > limit) {
        elements.append(QStringLiteral("lavfi=[equalizer=f=110:width_type=o:width=1.5:g=%1,"
                                       "equalizer=f=1000:width_type=o:width=1.2:g=%2,"
                                       "equalizer=f=8000:width_type=o:width=1.5:g=%3]")
                            .arg(gainText(b), gainText(m), gainText(t)));
    }
    if (s.compress)
        elements.append(QStringLiteral("lavfi=[acompressor=threshold=-18dB:ratio=3:attack=20:release=250]"));
    if (s.widen)
        elements.append(QStringLiteral("lavfi=[extrastereo=m=1.35]"));
    if (s.reverb)
        elements.append(QStringLiteral("lavfi=[aecho=0.8:0.88:60:0.3]"));
    // The order of the list is the order in which the sound passes through: equaliser, compressor,
    // widening, echo. The brackets keep the commas inside a lavfi graph apart from the ones that
    // join the elements.
    return elements.join(QLatin1Char(','));
}

QCoro::Task<> DesktopAudioFx::applyTo(LocalMediaEngine *player)
{
    if (!player || !player->isNativeMpv())
        co_return;
    // An empty text is set as well, which removes filters from an earlier call.
    const QString af = chain(stored());
    try {
        co_await player->setEngineProperty(QStringLiteral("af"), af);
    } catch (...) {
        logSetAside(lcPlayback, "Setting the audio filter chain");
    }
}

QCoro::Task<> DesktopAudioFx::setDsp(std::optional<bool> reverb, std::optional<bool> widen, std::optional<bool> compress)
{
    Preferences &prefs = Preferences::instance();
    // Tests whether a value was given, not what it is, so an explicit false is stored too.
    if (reverb)
        prefs.setBool(kReverbKey, *reverb);
    if (widen)
        prefs.setBool(kWidenKey, *widen);
    if (compress)
        prefs.setBool(kCompressKey, *compress);
    co_return;
}

QCoro::Task<> DesktopAudioFx::setBitPerfect(bool value)
{
    Preferences::instance().setBool(kBitPerfectKey, value);
    co_return;
}

void DesktopAudioFx::attach(Engine *engine) { setMessenger(engine ? engine->messenger() : nullptr); }

void DesktopAudioFx::setMessenger(Messenger *messenger) { currentMessenger() = messenger; }

Messenger *DesktopAudioFx::messenger() { return currentMessenger(); }
