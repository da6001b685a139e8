#pragma once
#include "platform/json.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class AppScope;
class ApiClient;
class AuthGate;
class AuthState;
class BusyButton;
class LocaleState;
class PlainLabel;
class ProfileOverview;
class ProfileTile;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class ToggleSwitch;

// The Profile tab, the account and settings hub. Signed out it lists the
// sign-in form, four tiles and the palette swatches; signed in, the account
// header, the tiles, the overview of the account, the language pickers, the
// privacy switches, the palettes and the account actions.
//
// Each visit of the tab makes a new screen; once it has shown its first frame
// and while signed in, it loads the privacy flags and the overview (both at
// once). A sign-in or a sign-out swaps the form; a change of language or
// palette re-labels and re-colours in place, so the typed text of the form,
// the flags, the overview and the scroll position stay.
//
// The switches stay disabled until the flags were loaded (a failed load
// offers a retry), so no save ever sends flags the server did not give.
// Saves go one at a time: a change made while one is on its way is sent,
// with all three switches as they are then, once it is back.
class ProfileScreen : public QWidget {
    Q_OBJECT
public:
    explicit ProfileScreen(QWidget *parent = nullptr);
    ~ProfileScreen() override;

    // The form while signed out, else null.
    AuthGate *gate() const;
    // The list of the form shown (signed in or out).
    QWidget *list() const { return m_form; }
    // The account header while signed in, else null.
    QWidget *accountHeader() const { return m_header; }
    // A tile of the list by its object name, or null.
    ProfileTile *tile(const QString &objectName) const;

    // The account card's texts while signed in.
    QString avatarLetter() const { return m_avatarLetter; }
    QString nameLine() const;
    QString handleLine() const;

    // The privacy switches in their order (public profile, share activity,
    // listening report) while signed in, else null.
    ToggleSwitch *privacySwitch(int row) const;
    // The retry offered after a failed load of the flags, else null.
    BusyButton *privacyRetry() const;
    bool privacyLoaded() const { return m_privacyLoaded; }
    // The overview block while one was loaded and signed in, else null.
    ProfileOverview *overview() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    enum Flag { PublicProfile, ShareActivity, ListenReport, FlagCount };

    // How a text of the list looks.
    enum class Text { Heading, Help, RowTitle, RowHelp };
    struct Keyed {
        QLabel *label;
        QString key;
        Text role;
    };

    ApiClient *api() const;
    bool signedIn() const;
    void scheduleSync();
    // Shows the form the account state asks for and starts what it lacks.
    void sync();
    void forgetAccount();
    void startLoads();
    void restyle();
    void relabel();
    QWidget *buildSignedOut();
    QWidget *buildSignedIn();
    QWidget *buildHeader(QWidget *parent);
    QWidget *buildPrivacy(QWidget *parent);
    // A label of the list showing the text of `key`.
    QLabel *keyed(QWidget *parent, const char *key, Text role);
    void showAccount();
    void showPrivacy();
    void flagToggled(int flag, bool on);

    static QCoro::Task<> loadPrivacy(QPointer<ProfileScreen> self);
    static QCoro::Task<> loadOverview(QPointer<ProfileScreen> self);
    static QCoro::Task<> savePrivacy(QPointer<ProfileScreen> self);

    AppScope *m_scope = nullptr;
    AuthState *m_auth = nullptr;
    LocaleState *m_locale = nullptr;
    ApiClient *m_api = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_column = nullptr;
    QLabel *m_title = nullptr;
    QPointer<AuthGate> m_gate;
    QPointer<QWidget> m_form;
    bool m_formSignedIn = false;
    bool m_firstFrameDone = false;
    bool m_pending = false;

    // Parts of the signed-in form (valid while it is shown).
    QPointer<QWidget> m_header;
    QLabel *m_platform = nullptr;
    QWidget *m_avatar = nullptr;
    PlainLabel *m_name = nullptr;
    PlainLabel *m_handle = nullptr;
    QString m_avatarLetter;
    QPointer<ProfileOverview> m_overview;
    QList<Keyed> m_texts;
    QList<ToggleSwitch *> m_switches;
    QPointer<QWidget> m_privacyFailure;
    QLabel *m_privacyFailureText = nullptr;
    BusyButton *m_retry = nullptr;

    // What lasts across the forms, for the signed-in account.
    bool m_flags[FlagCount] = {true, true, true};
    bool m_privacyLoaded = false;
    bool m_privacyLoading = false;
    bool m_privacyFailed = false;
    bool m_saving = false;
    bool m_saveAgain = false;
    std::optional<JsonMap> m_overviewReply;
    bool m_overviewTried = false;
    // Moves on at each sign-out: replies for an earlier account are dropped.
    int m_account = 0;
};
