#pragma once
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

class LocalMediaEngine;
class Messenger;
class Engine;

// What the desktop filter chain is built from.
struct DesktopFxSettings {
    bool bitPerfect = false;
    double bass = 0.5;
    double mid = 0.5;
    double treble = 0.5;
    bool reverb = false;
    bool widen = false;
    bool compress = false;
};

// The desktop DSP switches and the libmpv audio filter chain (`af`) of the
// local player. The preferences store holds all of its state; the cloud
// player never gets a filter.
class DesktopAudioFx {
public:
    static constexpr const char *kChannel = "calimora.music/audio_fx";

    // Builds the chain from the preferences and sets it on `player` when it is
    // the native libmpv engine; an absent player is a no-op and a failed
    // property write is logged and ignored.
    static QCoro::Task<> applyTo(LocalMediaEngine *player);
    // Writes each given switch; an omitted one stays as stored. Does not apply.
    static QCoro::Task<> setDsp(std::optional<bool> reverb = std::nullopt, std::optional<bool> widen = std::nullopt,
                                std::optional<bool> compress = std::nullopt);
    // Writes the bit-perfect switch. Does not apply.
    static QCoro::Task<> setBitPerfect(bool value);

    // The settings as stored now; damaged band values read as the default.
    static DesktopFxSettings stored();
    // The `af` value for `settings`: empty when bit-perfect or nothing is on.
    static QString chain(const DesktopFxSettings &settings);
    // Equaliser gain in dB for a band value: (value clamped to 0..1 - 0.5) x 24;
    // a value that is not finite counts as 0.5.
    static double _gainDb(double value);

    // The messenger of the host the effect channel talks to (none: no host).
    static void attach(Engine *engine);
    static void setMessenger(Messenger *messenger);
    static Messenger *messenger();
};
