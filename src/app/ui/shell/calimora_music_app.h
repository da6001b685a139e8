#pragma once
#include "platform/scheduler.h"
#include "ui/shell/startup_objects.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class AppScope;
class AudioEffectsState;
class AuthState;
class CoverPaletteState;
class EcoState;
class LocaleState;
class ThemeState;
class QTranslator;
class SessionState;
class SleepWakeState;
class SmartPrecacheState;
class WaveState;

// The app root: the main window's central widget. It creates the eight
// long-lived state objects that exist from the first build, provides all 24
// state objects by type to every view below it (through AppScope), and holds
// the application view: the toolkit theme, the UI language and the update host
// around the app shell. The application view is built again whenever the
// theme, eco mode or the UI language changes.
class CalimoraMusicApp : public QWidget {
    Q_OBJECT
public:
    explicit CalimoraMusicApp(const StartupObjects &objects, QWidget *parent = nullptr);
    ~CalimoraMusicApp() override;

    static constexpr int kThemeAnimationMs = 200;
    // How long after the root is built the lyrics cache is swept, once the
    // first frames are up.
    static constexpr qint64 kLyricsSweepDelayMs = 5000;

    AppScope *scope() const { return m_scope; }
    const StartupObjects &objects() const { return m_objects; }
    // The application view's home (the update host).
    QWidget *home() const { return m_home; }
    // The old look while it fades out after a palette change, else null.
    QWidget *fadingLook() const { return m_fade; }
    // How many times the application view has been built (once).
    int builds() const { return m_builds; }

    SleepWakeState *sleepWake() const { return m_sleepWake; }
    AudioEffectsState *audioEffects() const { return m_audioEffects; }
    EcoState *eco() const { return m_eco; }
    AuthState *auth() const { return m_auth; }
    WaveState *wave() const { return m_wave; }
    SessionState *session() const { return m_session; }
    SmartPrecacheState *precache() const { return m_precache; }
    CoverPaletteState *coverPalette() const { return m_coverPalette; }

private:
    void provideAll();
    void buildApplicationView();
    // Applies the palette, language and eco mode of the moment; announces
    // a change.
    void applyLook();
    void applyLanguage(const QString &code);
    void fadeFrom(const QPixmap &previous);

    StartupObjects m_objects;
    SleepWakeState *m_sleepWake = nullptr;
    AudioEffectsState *m_audioEffects = nullptr;
    EcoState *m_eco = nullptr;
    AuthState *m_auth = nullptr;
    WaveState *m_wave = nullptr;
    SessionState *m_session = nullptr;
    SmartPrecacheState *m_precache = nullptr;
    CoverPaletteState *m_coverPalette = nullptr;

    AppScope *m_scope = nullptr;
    QPointer<QWidget> m_home;
    QPointer<QWidget> m_fade; // the old look while it fades out
    QTranslator *m_qtTranslator = nullptr;
    QString m_language;
    ThemeState *m_theme = nullptr;
    LocaleState *m_locale = nullptr;
    QString m_paletteId;
    bool m_ecoApplied = false;
    bool m_looked = false;
    int m_builds = 0;
    Timer m_lyricsSweep;
};
