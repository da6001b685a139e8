#pragma once
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

class Engine;
class Messenger;

// The outcome of setting a ringtone. This desktop has no ringtone setting of
// its own: `desktop` means the file exists and the user is told to pick it in
// the system's sound settings; `missing` means there is no file.
enum class RingtoneKind { desktop, missing };

struct RingtoneResult {
    RingtoneKind kind = RingtoneKind::missing;
    QString detail;
};

// The ringtone bridge: what the platform offers for using a cached track as a
// ringtone, and the system channel ("calimora.music/system") through which a
// phone would open its write-settings page. Nothing answers that channel on
// this desktop; calls on it fail quietly.
class RingtoneBridge {
public:
    static constexpr const char *kChannel = "calimora.music/system";

    // The messenger of the engine the app runs in (set at start-up; tests
    // set their own). Without one, channel calls do nothing.
    static void attach(Engine *engine);
    static void setMessenger(Messenger *messenger);
    static Messenger *messenger();

    // `desktop` when a file exists at `path`, else `missing`; the detail is empty.
    static QCoro::Task<RingtoneResult> setFromFile(QString path);
    // Asks the system channel to open its write-settings page; every failure
    // (no handler, an error reply) is ignored.
    static QCoro::Task<> openWriteSettings();
};
