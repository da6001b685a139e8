#include "ui/shell/calimora_music_app.h"

#include "domain/api/api_client.h"
#include "domain/api/lyrics_service.h"
#include "domain/theme/clm_palette.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/platform_themes.h"
#include "ui/kit/restyle.h"
#include "ui/kit/tween_animation.h"
#include "platform/app_scope.h"
#include "platform/fire_and_forget.h"
#include "state/audio_effects_state.h"
#include "state/auth_state.h"
#include "state/bluetooth_audio_state.h"
#include "state/cover_palette_state.h"
#include "state/eco_state.h"
#include "state/favorite_state.h"
#include "state/local_enrichment_state.h"
#include "state/local_library_state.h"
#include "state/local_player_state.h"
#include "state/locale_state.h"
#include "state/messages_state.h"
#include "state/offline_state.h"
#include "state/play_history_state.h"
#include "state/player_state.h"
#include "state/session_state.h"
#include "state/sleep_wake_state.h"
#include "state/smart_precache_state.h"
#include "state/social_state.h"
#include "state/songbook_state.h"
#include "state/theme_state.h"
#include "state/ticket_state.h"
#include "state/updater_state.h"
#include "state/wave_state.h"
#include "ui/browse/browse_routes.h"
#include "ui/library/personal_parts.h"
#include "ui/devices/devices_parts.h"
#include "ui/social/social_parts.h"
#include "ui/assistant/assistant_parts.h"
#include "ui/listening/listening_parts.h"
#include "ui/player/player_parts.h"
#include "ui/local/local_player_screen.h"
#include "ui/player/mini_player.h"
#include "ui/shell/updater_host.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMainWindow>
#include <QTranslator>
#include <QVBoxLayout>

CalimoraMusicApp::CalimoraMusicApp(const StartupObjects &objects, QWidget *parent)
    : QWidget(parent), m_objects(objects)
{
    setObjectName(QStringLiteral("CalimoraMusicApp"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setAutoFillBackground(true);

    // The objects that exist from the first build; apart from the cover
    // palette, which follows the cloud player at once, none starts any work.
    auto *player = objects.player;
    m_sleepWake = new SleepWakeState(player, this);
    m_audioEffects = new AudioEffectsState(player, objects.localPlayer, this);
    m_eco = new EcoState(player, this);
    m_auth = new AuthState(objects.api, QStringLiteral("intl"), this);
    m_wave = new WaveState(objects.api, player, m_auth, objects.offline, this);
    m_session = new SessionState(objects.api, player, m_auth, this);
    m_precache = new SmartPrecacheState(player, objects.offline, objects.api, objects.history, this);
    m_coverPalette = new CoverPaletteState(objects.api, player, this);

    m_scope = new AppScope(this);
    AppScope::setCurrent(m_scope);
    BrowseRoutes::installPlayerHooks();
    PlayerParts::install();
    ListeningParts::install();
    PersonalParts::install();
    DevicesParts::install();
    SocialParts::install();
    AssistantParts::install();
    MiniPlayer::localPlayerPage() = []() -> QWidget * { return new LocalPlayerScreen(); };
    provideAll();
    buildApplicationView();

    // Lyrics cached more than seven days ago leave the preferences whether
    // or not their tracks are played again; the cache is read on a worker,
    // after the first frames.
    m_lyricsSweep = Scheduler::instance().singleShot(kLyricsSweepDelayMs, [] { fireAndForget(LyricsService::sweepCache()); });
}

CalimoraMusicApp::~CalimoraMusicApp()
{
    // The view goes before the objects it shows.
    delete m_home;
    if (AppScope::current() == m_scope)
        AppScope::setCurrent(nullptr);
}

void CalimoraMusicApp::provideAll()
{
    AppScope &s = *m_scope;
    const StartupObjects o = m_objects;
    // Bootstraps started here run detached; each keeps its defaults on failure.
    s.provide<ApiClient>(o.api);
    s.provide<AuthState>(m_auth, [](AuthState *a) { fireAndForget(a->bootstrap()); });
    s.provideLazy<FavoriteState>([api = o.api] { return new FavoriteState(api); },
                                 [](FavoriteState *f) { fireAndForget(f->refresh()); });
    s.provideLazy<LocaleState>([] { return new LocaleState(); }, [](LocaleState *l) { fireAndForget(l->bootstrap()); });
    s.provide<OfflineState>(o.offline, [](OfflineState *x) { fireAndForget(x->bootstrap()); });
    s.provide<PlayerState>(o.player);
    s.provide<PlayHistoryState>(o.history);
    s.provide<LocalPlayerState>(o.localPlayer);
    s.provide<LocalLibraryState>(o.localLibrary, [](LocalLibraryState *x) { fireAndForget(x->bootstrap()); });
    s.provide<LocalEnrichmentState>(o.localEnrichment);
    s.provide<SleepWakeState>(m_sleepWake, [](SleepWakeState *x) { fireAndForget(x->bootstrap()); });
    s.provide<AudioEffectsState>(m_audioEffects, [](AudioEffectsState *x) { fireAndForget(x->bootstrap()); });
    s.provideLazy<BluetoothAudioState>([player = o.player, local = o.localPlayer] { return new BluetoothAudioState(player, local); },
                                       [](BluetoothAudioState *x) { fireAndForget(x->bootstrap()); });
    s.provide<EcoState>(m_eco, [](EcoState *x) { fireAndForget(x->bootstrap()); });
    s.provide<WaveState>(m_wave, [](WaveState *x) { fireAndForget(x->bootstrap()); });
    s.provide<SessionState>(m_session, [](SessionState *x) { fireAndForget(x->bootstrap()); });
    s.provide<SmartPrecacheState>(m_precache, [](SmartPrecacheState *x) { fireAndForget(x->bootstrap()); });
    s.provideLazy<UpdaterState>([api = o.api] { return new UpdaterState(api); });
    s.provideLazy<TicketState>([api = o.api] { return new TicketState(api); });
    s.provideLazy<SocialState>([api = o.api] { return new SocialState(api); });
    s.provideLazy<SongbookState>([api = o.api] { return new SongbookState(api); });
    s.provideLazy<MessagesState>([api = o.api] { return new MessagesState(api); });
    s.provide<CoverPaletteState>(m_coverPalette);
    s.provideLazy<ThemeState>([api = o.api] { return new ThemeState(api); }, [](ThemeState *x) { fireAndForget(x->bootstrap()); });
}

void CalimoraMusicApp::buildApplicationView()
{
    ++m_builds;
    auto restyle = [this] { applyLook(); };
    // Looking these three up first starts their bootstraps before any other.
    m_theme = m_scope->watch<ThemeState>(this, restyle);
    m_scope->watch<EcoState>(this, restyle);
    m_locale = m_scope->watch<LocaleState>(this, restyle);
    // The precache works in the background and no view looks it up: its
    // bootstrap starts with the view, or it would never run.
    m_scope->read<SmartPrecacheState>();
    applyLook();
    if (QWidget *top = window(); top && top != this)
        top->setWindowTitle(QStringLiteral("Calimora Music"));

    // Home: the update host around the app shell, built once.
    m_home = new UpdaterHost(this);
    layout()->addWidget(m_home);
}

void CalimoraMusicApp::applyLook()
{
    const ClmPalette &palette = m_theme->palette();
    const QString language = m_locale->locale();
    const bool eco = m_eco->enabled();
    const bool paletteChanged = m_paletteId != palette.id;
    if (!paletteChanged && language == m_language && eco == m_ecoApplied && m_looked)
        return;
    const bool first = !m_looked;
    m_looked = true;
    m_ecoApplied = eco;

    // The old look, to fade out over the new one.
    QPixmap previous;
    if (paletteChanged && !first && m_home && isVisible())
        previous = m_home->grab();

    // Colours: the palette's slots, then the toolkit's light or dark look
    // after the palette's brightness.
    ClmColors::bind(palette.id);
    m_paletteId = palette.id;
    const PlatformTheme platformTheme = PlatformThemes::macos(palette);
    platformTheme.apply(qobject_cast<QApplication *>(QCoreApplication::instance()));
    Fonts::applyToApplication();
    QPalette own = this->palette();
    own.setColor(QPalette::Window, platformTheme.window);
    setPalette(own);

    applyLanguage(language);

    // Every view below re-labels and re-colours itself in place.
    if (!first)
        Restyle::announce();
    if (!previous.isNull())
        fadeFrom(previous);
}

void CalimoraMusicApp::applyLanguage(const QString &code)
{
    if (code == m_language)
        return;
    m_language = code;
    QLocale::setDefault(QLocale(code));

    // The toolkit's own control texts (dialog buttons and the like).
    if (m_qtTranslator) {
        QCoreApplication::removeTranslator(m_qtTranslator);
        delete m_qtTranslator;
        m_qtTranslator = nullptr;
    }
    if (code == QLatin1String("en"))
        return;
    const QString name = code == QLatin1String("zh") ? QStringLiteral("qtbase_zh_CN") : QStringLiteral("qtbase_") + code;
    auto *translator = new QTranslator(this);
    if (translator->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
        m_qtTranslator = translator;
    } else {
        delete translator;
    }
}

void CalimoraMusicApp::fadeFrom(const QPixmap &previous)
{
    // The old look fades out over the new one; a fade still running gives
    // way to the newer one.
    delete m_fade;
    auto *overlay = new QLabel(this);
    m_fade = overlay;
    overlay->setObjectName(QStringLiteral("themeFade"));
    overlay->setPixmap(previous);
    overlay->setGeometry(rect());
    overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *effect = new QGraphicsOpacityEffect(overlay);
    overlay->setGraphicsEffect(effect);
    overlay->show();
    overlay->raise();
    auto *fade = new TweenAnimation(overlay);
    fade->setDuration(kThemeAnimationMs);
    fade->setEasing(QEasingCurve::Linear);
    connect(fade, &TweenAnimation::valueChanged, effect, [effect](double v) { effect->setOpacity(v); });
    connect(fade, &TweenAnimation::finished, overlay, &QObject::deleteLater);
    fade->start(1.0, 0.0);
}
