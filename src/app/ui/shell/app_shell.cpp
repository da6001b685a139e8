#include "ui/shell/app_shell.h"

#include "domain/api/api_client.h"
#include "ui/kit/clm_colors.h"
#include "domain/desktop/external_links.h"
#include "bridge/macos_bridge.h"
#include "ui/kit/platform_themes.h"
#include "bridge/transport_routing.h"
#include "platform/app_scope.h"
#include "platform/fire_and_forget.h"
#include "platform/key_sequence_owners.h"
#include "platform/preferences.h"
#include "state/eco_state.h"
#include "state/local_library_state.h"
#include "state/local_player_state.h"
#include "state/locale_state.h"
#include "state/play_history_state.h"
#include "state/player_state.h"
#include "state/theme_state.h"
#include "state/wave_state.h"
#include "ui/kit/clipboard.h"
#include "ui/kit/navigator.h"
#include "ui/kit/restyle.h"
#include "ui/kit/route.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/browse/discover_screen.h"
#include "ui/browse/home_screen.h"
#include "ui/library/library_screen.h"
#include "ui/local/local_media_screen.h"
#include "ui/library/mood_screen.h"
#include "ui/profile/profile_screen.h"
#include "ui/player/mini_player.h"
#include "ui/shell/continue_here_button.h"
#include "ui/shell/mac_sidebar.h"
#include "ui/shell/tab_switcher.h"
#include "ui/widgets/desktop_shortcuts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace {
// The shell that answers the host bridge. A shell made while another one
// exists takes the bridge over, so only the newest one clears the bridge's
// callbacks when it is disposed.
AppShell *g_bridgeShell = nullptr;

// A colour drawn over another, as the screen shows it.
QColor over(const QColor &top, const QColor &bottom)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)), float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

void setWindowColor(QWidget *widget, const QColor &color)
{
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, color);
    widget->setPalette(pal);
}

QCoro::Task<> nothing() { co_return; }

// Long enough to read a notice that settings or plays will not be kept.
constexpr qint64 kSettingsNoticeMs = 8000;
} // namespace

AppShell::AppShell(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AppShell"));
    setAccessibleName(QStringLiteral("Calimora Music"));
    // Clicking an empty place takes the focus out of a text field, so Space
    // plays and pauses again.
    setFocusPolicy(Qt::ClickFocus);

    AppScope *scope = AppScope::current();
    if (!scope)
        throw StateError(QStringLiteral("The app shell needs the app's state objects"));
    m_scope = scope;
    auto refreshNow = [this]() { refresh(); };
    m_locale = scope->watch<LocaleState>(this, refreshNow);
    m_strings = m_locale->s();
    m_themeState = scope->read<ThemeState>();
    m_theme = PlatformThemes::macos(m_themeState->palette());
    // Read, not watched: the mini player follows the players itself.
    m_player = scope->read<PlayerState>();
    m_localPlayer = scope->read<LocalPlayerState>();
    m_eco = scope->watch<EcoState>(this, refreshNow);
    m_wave = scope->watch<WaveState>(this, refreshNow); // its first lookup starts its bootstrap
    m_preferences = &Preferences::instance();
    connect(m_preferences, &Preferences::saveFailed, this, [this]() { tellStoreNotices(); });
    connect(m_preferences, &Preferences::settingsReset, this, [this]() { tellStoreNotices(); });
    m_history = scope->read<PlayHistoryState>();
    connect(m_history, &PlayHistoryState::saveFailed, this, [this]() { tellStoreNotices(); });

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_navigator = new Navigator();
    m_navigator->setObjectName(QStringLiteral("shellNavigator"));
    // The transport keys cover everything the navigator shows: the sidebar,
    // the tab's screen, the mini player and every page, sheet and dialog
    // pushed over them.
    m_shortcuts = new DesktopShortcuts(m_navigator, this);
    outer->addWidget(m_shortcuts);

    m_body = new QWidget();
    m_body->setObjectName(QStringLiteral("shellBody"));
    auto *row = new QHBoxLayout(m_body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_sidebar = new MacSidebar(m_theme, m_body);
    m_sidebar->onSelect = [this](int tab) { selectTab(tab); };
    m_sidebar->onStudio = [this]() { fireAndForget(_openTonemillStudio()); };
    m_sidebar->setStrings(m_strings);
    row->addWidget(m_sidebar);

    m_divider = new QWidget(m_body);
    m_divider->setObjectName(QStringLiteral("sidebarDivider"));
    m_divider->setFixedWidth(1);
    m_divider->setAutoFillBackground(true);
    row->addWidget(m_divider);

    m_content = new QWidget(m_body);
    m_content->setObjectName(QStringLiteral("shellContent"));
    m_content->setAutoFillBackground(true);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_switcher = new TabSwitcher(m_content);
    column->addWidget(m_switcher, 1);
    // The mini player shows itself while either player holds something.
    m_miniPlayer = new MiniPlayer(m_navigator, m_content);
    column->addWidget(m_miniPlayer);
    row->addWidget(m_content, 1);

    m_continueHere = new ContinueHereButton(m_switcher);
    connect(m_continueHere, &QAbstractButton::clicked, this, [this]() { continueHere(); });
    m_switcher->setFloating(m_continueHere);

    m_navigator->setHome(m_body);
    m_sidebar->setSelected(m_tab);
    m_switcher->setScreen(createScreen(m_tab), false);

    qApp->installEventFilter(this);
    installBridgeCallbacks();
    Restyle::follow(this, [this]() { restyle(); });
    restyle();
    refresh();
}

AppShell::~AppShell()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
    if (g_bridgeShell == this) {
        MacosDesktopBridge &bridge = MacosDesktopBridge::instance();
        bridge.onNavigate = nullptr;
        bridge.onStudio = nullptr;
        g_bridgeShell = nullptr;
    }
}

void AppShell::installBridgeCallbacks()
{
    MacosDesktopBridge &bridge = MacosDesktopBridge::instance();
    QPointer<AppShell> self(this);
    bridge.onNavigate = [self](int tab) {
        if (self)
            self->selectTab(tab);
    };
    bridge.onStudio = [self]() -> QCoro::Task<> { return self ? self->_openTonemillStudio() : nothing(); };
    g_bridgeShell = this;
}

QWidget *AppShell::createScreen(int tab)
{
    switch (std::clamp(tab, 0, kTabCount - 1)) {
    case 0: return new HomeScreen();
    case 1: return new DiscoverScreen();
    case 2: return new MoodScreen();
    case 3: return new LibraryScreen();
    case 4: return new LocalMediaScreen();
    default: return new ProfileScreen();
    }
}

QWidget *AppShell::currentScreen() const { return m_switcher->current(); }

bool AppShell::isCrossFading() const { return m_switcher->crossFading(); }

QAbstractButton *AppShell::continueHereButton() const { return m_continueHere; }

QAbstractButton *AppShell::tile(int tab) const { return m_sidebar->tile(tab); }

void AppShell::selectTab(int tab)
{
    tab = std::clamp(tab, 0, kTabCount - 1);
    if (tab == m_tab)
        return;
    m_tab = tab;
    m_sidebar->setSelected(tab);
    // Eco mode leaves the cross-fade out.
    m_switcher->setScreen(createScreen(tab), !m_eco->enabled());
    // A control of the screen that was left may have held the focus; the
    // transport keys' wrapper takes it back so the keys keep working.
    QWidget *focus = window()->focusWidget();
    if (!focus || !focus->isVisible())
        m_shortcuts->setFocus(Qt::OtherFocusReason);
}

void AppShell::refresh()
{
    // The labels follow the UI language at once.
    const AppStrings strings = m_locale->s();
    if (strings.lang() != m_strings.lang()) {
        m_strings = strings;
        m_sidebar->setStrings(m_strings);
    }
    m_sidebar->setSelected(m_tab);

    // The hand-over button, only while an offer waits.
    const auto &offer = m_wave->incoming();
    if (offer) {
        m_continueHere->setNearby(offer->nearby);
        m_continueHere->setEnabled(!m_wave->busy() && !m_claiming);
        m_switcher->placeFloating();
        m_continueHere->show();
    } else {
        m_continueHere->hide();
    }
}

void AppShell::restyle()
{
    m_theme = PlatformThemes::macos(m_themeState->palette());
    m_sidebar->setTheme(m_theme);
    setWindowColor(m_divider, over(m_theme.divider, m_theme.window));
    setWindowColor(m_content, ClmColors::bg);
    m_strings = m_locale->s();
    m_sidebar->setStrings(m_strings);
    m_continueHere->update();
    m_switcher->placeFloating();
}

void AppShell::continueHere()
{
    if (!m_wave->incoming() || m_wave->busy() || m_claiming)
        return;
    m_claiming = true;
    refresh();
    fireAndForget([](QPointer<AppShell> self, QPointer<WaveState> wave) -> QCoro::Task<> {
        if (wave)
            co_await wave->continueHere();
        if (!self)
            co_return;
        self->m_claiming = false;
        self->refresh();
    }(QPointer<AppShell>(this), QPointer<WaveState>(m_wave)));
}

void AppShell::_macosTogglePlayback()
{
    fireAndForget(routeTransport(TransportCommand::toggle, m_player, m_localPlayer));
}

QCoro::Task<> AppShell::_openTonemillStudio()
{
    QPointer<AppShell> self(this);
    if (!m_scope)
        co_return;
    const QString link = m_scope->read<ApiClient>()->base() + QStringLiteral("/studio");
    const bool opened = co_await openExternalUrl(link);
    if (opened || !self)
        co_return;
    Clipboard::setText(link);
    SnackBarHost::showText(m_navigator, m_strings.t(QStringLiteral("about.link_copied")) + QStringLiteral(": ") + link);
}

bool AppShell::handleKey(QWidget *target, QKeyEvent *key)
{
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (key->key() == Qt::Key_Space && modifiers == Qt::NoModifier) {
        // Inside the content the transport keys play and pause; the shell
        // answers Space only where they do not reach, so a press toggles once.
        if (m_shortcuts->covers(target))
            return false;
        // A space typed into a text field stays text.
        if (isEditableTextField(target))
            return false;
        _macosTogglePlayback();
        return true;
    }
    // Escape from outside the navigator (the sidebar) closes its top route;
    // inside it, or in a sheet of the window, the focused control, the sheet
    // and then the navigator handle it.
    if (key->key() == Qt::Key_Escape && modifiers == Qt::NoModifier && m_navigator && target != m_navigator &&
        !m_navigator->isAncestorOf(target)) {
        if (Route *route = Route::of(target); route && route->kind() != Route::Kind::Page)
            return false;
        return m_navigator->dismissTop();
    }
    if (modifiers != Qt::ControlModifier || key->isAutoRepeat())
        return false;
    // A combination the host's menus bind is theirs: it reaches the app as
    // the menu's channel call, not here as well.
    if (KeySequenceOwners::claimedByHost(QKeyCombination(modifiers, Qt::Key(key->key()))))
        return false;
    if (key->key() == Qt::Key_O) {
        selectTab(kLocalTab);
        if (m_scope)
            m_scope->read<LocalLibraryState>()->requestMenu(LocalMenuCommand::openFiles);
        return true;
    }
    if (key->key() == Qt::Key_Comma) {
        selectTab(kProfileTab);
        return true;
    }
    return false;
}

bool AppShell::eventFilter(QObject *watched, QEvent *event)
{
    // The shell's keys come before those of the control with the focus,
    // wherever the focus is inside the shell (pushed pages included).
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto *target = static_cast<QWidget *>(watched);
        if ((target == this || isAncestorOf(target)) && handleKey(target, static_cast<QKeyEvent *>(event))) {
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AppShell::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_shownOnce) {
        // The transport keys' wrapper took the focus as it was shown, so the
        // keys work before anything has been clicked.
        m_shownOnce = true;
        // Reading or saving may have failed before the shell was there.
        tellStoreNotices();
    }
}

void AppShell::tellStoreNotices()
{
    if (!m_shownOnce)
        return;
    if (m_preferences && m_preferences->takeResetNotice()) {
        showNotice(m_strings.t(QStringLiteral("preferences.reset"))
                       .replace(QStringLiteral("{path}"), m_preferences->resetKeptAs()));
    }
    if (m_preferences && m_preferences->takeSaveFailureNotice())
        showNotice(m_strings.t(QStringLiteral("preferences.not_saved")));
    if (m_history && m_history->takeSaveFailureNotice())
        showNotice(m_strings.t(QStringLiteral("history.not_saved")));
}

void AppShell::showNotice(const QString &text)
{
    SnackBarHost *host = SnackBarHost::of(m_navigator);
    // The bar holds one message: a notice that is still showing is kept, so
    // each is read once.
    const bool stillShowing = host->isShowing() && !m_shownNotice.isEmpty() && host->currentText() == m_shownNotice;
    m_shownNotice = stillShowing ? m_shownNotice + QLatin1Char('\n') + text : text;
    host->showMessage(m_shownNotice, kSettingsNoticeMs);
}
