#pragma once
#include "ui/kit/platform_theme.h"
#include "l10n/app_strings.h"

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

class AppScope;
class ContinueHereButton;
class DesktopShortcuts;
class EcoState;
class LocalPlayerState;
class LocaleState;
class MacSidebar;
class MiniPlayer;
class Navigator;
class PlayHistoryState;
class PlayerState;
class Preferences;
class QAbstractButton;
class TabSwitcher;
class ThemeState;
class WaveState;

// The main window's content below the update host: a fixed sidebar with the
// six tabs in two sections and the creator studio link, the selected tab's
// screen with the mini player below it, the wave hand-over's floating button,
// and the window-level keys (Space, Ctrl+O, Ctrl+,, Escape). Pages pushed by
// the screens go on the shell's navigator, over the whole shell. The
// navigator sits inside the transport keys' wrapper (`DesktopShortcuts`),
// which takes the focus when the shell is first shown.
//
// The shell is built once with the application view. A change of language,
// palette or eco mode re-labels and re-colours it in place: the selected tab,
// pushed pages, open sheets and the navigator itself stay.
//
// While it exists, the shell answers the host bridge's tab and studio
// commands; it drops them when it goes.
class AppShell : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTabCount = 6;
    static constexpr int kLocalTab = 4;
    static constexpr int kProfileTab = 5;
    static constexpr int kSidebarWidth = 220;
    static constexpr qint64 kCrossFadeMs = 200;

    explicit AppShell(QWidget *parent = nullptr);
    ~AppShell() override;

    // The selected tab, 0–5.
    int tab() const { return m_tab; }
    // Selects a tab (clamped to 0–5); its screen is built anew.
    void selectTab(int tab);

    // The screen of a tab, as the shell builds it.
    static QWidget *createScreen(int tab);

    Navigator *navigator() const { return m_navigator; }
    // The transport keys' wrapper around the navigator.
    DesktopShortcuts *shortcuts() const { return m_shortcuts; }
    QWidget *currentScreen() const;
    // True while the previous tab's screen is still fading out.
    bool isCrossFading() const;
    MiniPlayer *miniPlayer() const { return m_miniPlayer; }
    QAbstractButton *continueHereButton() const;
    // The sidebar tile of a tab; -1 gives the creator studio tile.
    QAbstractButton *tile(int tab) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Syncs the sidebar, the mini player slot and the floating button with
    // the state objects.
    void refresh();
    // Takes the current palette and language (after an announced change).
    void restyle();
    bool handleKey(QWidget *target, QKeyEvent *key);
    // Space: play or pause on the player the routing rule picks.
    void _macosTogglePlayback();
    // Opens <base>/studio in the browser; copies and announces the link
    // when the system refuses it.
    QCoro::Task<> _openTonemillStudio();
    void continueHere();
    void installBridgeCallbacks();
    // Tells the user, once per run each, that the settings were found
    // damaged and reset, that settings will not be kept, and that the play
    // history will not be kept: whatever of it happened and was not told yet.
    void tellStoreNotices();
    // Shows a notice; one of the shell's notices still showing stays above it.
    void showNotice(const QString &text);

    PlatformTheme m_theme;
    AppStrings m_strings;
    QPointer<AppScope> m_scope;
    QPointer<Preferences> m_preferences;
    QPointer<PlayHistoryState> m_history;
    QString m_shownNotice; // the last notice the shell showed
    LocaleState *m_locale = nullptr;
    ThemeState *m_themeState = nullptr;
    PlayerState *m_player = nullptr;
    LocalPlayerState *m_localPlayer = nullptr;
    EcoState *m_eco = nullptr;
    WaveState *m_wave = nullptr;

    DesktopShortcuts *m_shortcuts = nullptr;
    Navigator *m_navigator = nullptr;
    QWidget *m_body = nullptr;
    MacSidebar *m_sidebar = nullptr;
    QWidget *m_divider = nullptr;
    QWidget *m_content = nullptr;
    TabSwitcher *m_switcher = nullptr;
    MiniPlayer *m_miniPlayer = nullptr;
    ContinueHereButton *m_continueHere = nullptr;
    int m_tab = 0;
    bool m_claiming = false; // a press of Continue Here is being carried out
    bool m_shownOnce = false;
};
