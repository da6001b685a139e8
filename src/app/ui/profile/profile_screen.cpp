#include "ui/profile/profile_screen.h"

#include "domain/api/api_client.h"
#include "platform/app_scope.h"
#include "platform/fire_and_forget.h"
#include "state/auth_state.h"
#include "state/locale_state.h"
#include "ui/account/auth_gate.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/ink.h"
#include "ui/kit/navigator.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/devices/cloud_network_screen.h"
#include "ui/devices/wave_screen.h"
#include "ui/library/for_you_screen.h"
#include "ui/library/history_screen.h"
#include "ui/library/music_dna_screen.h"
#include "ui/library/offline_screen.h"
#include "ui/listening/audio_effects_screen.h"
#include "ui/listening/car_mode_screen.h"
#include "ui/listening/eco_screen.h"
#include "ui/listening/karaoke_stem_screen.h"
#include "ui/listening/listening_calibrate_screen.h"
#include "ui/listening/sleep_wake_screen.h"
#include "ui/local/media_tools_screen.h"
#include "ui/local/picture_viewer_screen.h"
#include "ui/profile/desktop_playback_screen.h"
#include "ui/profile/watch_remote_screen.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/scroll_content.h"
#include "ui/widgets/tab_page.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <functional>

namespace {
constexpr int kColumnWidth = 560;
constexpr int kMinColumnWidth = 500;

// An outlined entry of the settings column that opens a page of its own.
BusyButton *pageEntry(QWidget *owner, QWidget *holder, const QString &name, Icons::Name icon,
                      std::function<QWidget *()> makePage)
{
    auto *entry = new BusyButton(BusyButton::Kind::Outlined, holder);
    entry->setObjectName(name);
    entry->setLeadingIcon(icon);
    QObject::connect(entry, &QPushButton::clicked, owner, [owner, makePage]() {
        if (Navigator *nav = Navigator::of(owner))
            fireAndForget(nav->push(makePage()));
    });
    return entry;
}

// The account card: the initial in a round badge, the names beside it.
class AccountCard : public QWidget {
public:
    explicit AccountCard(QWidget *parent) : QWidget(parent) {}
    void setInitial(const QString &initial)
    {
        if (initial == m_initial)
            return;
        m_initial = initial;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ClmColors::border, 1));
        p.setBrush(ClmColors::card);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
        const QRectF badge(24, 24, 64, 64);
        p.setPen(Qt::NoPen);
        p.setBrush(Painting::linearGradient(badge.topLeft(), badge.bottomRight(), {ClmColors::accent, ClmColors::secondary}));
        p.drawEllipse(badge);
        if (m_initial.isEmpty()) {
            Icons::paint(p, badge.adjusted(16, 16, -16, -16), Icons::Person, ClmColors::accentInk);
        } else {
            p.setPen(ClmColors::accentInk);
            p.setFont(Fonts::font(Fonts::poppins(), 26, QFont::DemiBold));
            p.drawText(badge, Qt::AlignCenter, m_initial);
        }
    }

private:
    QString m_initial;
};
} // namespace

ProfileScreen::ProfileScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ProfileScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *content = new ScrollContent(scroll);
    content->setAutoFillBackground(false);
    // The heading sits where every tab has its heading; the form or the
    // account view is a centred column below it.
    auto *page = new QVBoxLayout(content);
    const QMargins margins = TabPage::kMargins;
    page->setContentsMargins(margins.left(), margins.top(), margins.right(), 48);
    page->setSpacing(0);
    m_title = new QLabel(content);
    m_title->setObjectName(QStringLiteral("profileTitle"));
    m_title->setTextFormat(Qt::PlainText);
    page->addWidget(m_title);
    page->addSpacing(TabPage::kTitleGap);
    auto *centre = new QHBoxLayout();
    centre->setContentsMargins(0, 0, 0, 0);
    page->addLayout(centre, 1);
    auto *holder = new QWidget(content);
    holder->setMaximumWidth(kColumnWidth);
    holder->setMinimumWidth(kMinColumnWidth);
    holder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Stretches on both sides (not an alignment): the column then gets its
    // real width when heights for the width are worked out.
    centre->addStretch(1);
    centre->addWidget(holder, 100);
    centre->addStretch(1);
    m_column = new QVBoxLayout(holder);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(20);
    m_column->addStretch(1);
    // Settings pages, whether signed in or not.
    m_desktopPlayback = pageEntry(this, holder, QStringLiteral("desktopPlaybackEntry"), Icons::Settings,
                                  []() -> QWidget * { return new DesktopPlaybackScreen(); });
    m_desktopPlayback->setText(QStringLiteral("Desktop playback"));
    m_column->insertWidget(0, m_desktopPlayback);
    m_watchRemote = pageEntry(this, holder, QStringLiteral("watchRemoteEntry"), Icons::PhoneLink,
                              []() -> QWidget * { return new WatchRemoteScreen(); });
    m_column->insertWidget(1, m_watchRemote);
    auto *pictureViewer = pageEntry(this, holder, QStringLiteral("pictureViewerEntry"), Icons::Image,
                                    []() -> QWidget * { return new PictureViewerScreen(); });
    pictureViewer->setText(QStringLiteral("Picture Viewer"));
    m_column->insertWidget(2, pictureViewer);
    auto *mediaTools = pageEntry(this, holder, QStringLiteral("mediaToolsEntry"), Icons::Movie,
                                 []() -> QWidget * { return new MediaToolsScreen(); });
    mediaTools->setText(QStringLiteral("Media Tools"));
    m_column->insertWidget(3, mediaTools);
    // The listening tools.
    const struct {
        const char *name;
        Icons::Name icon;
        const char *text;
        std::function<QWidget *()> make;
    } tools[] = {
        {"carModeEntry", Icons::Car, "Car Mode", []() -> QWidget * { return new CarModeScreen(); }},
        {"sleepWakeEntry", Icons::Alarm, "Sleep & Wake", []() -> QWidget * { return new SleepWakeScreen(); }},
        {"karaokeEntry", Icons::Mic, "Stem Karaoke", []() -> QWidget * { return new KaraokeStemScreen(); }},
        {"calibrateEntry", Icons::Equalizer, "Listening calibrate", []() -> QWidget * { return new ListeningCalibrateScreen(); }},
        {"effectsEntry", Icons::Headphones, "Live Effects", []() -> QWidget * { return new AudioEffectsScreen(); }},
        {"ecoEntry", Icons::Eco, "Eco-Streaming", []() -> QWidget * { return new EcoScreen(); }},
        {"historyEntry", Icons::History, "History", []() -> QWidget * { return new HistoryScreen(); }},
        {"offlineEntry", Icons::Download, "Offline & Mesh", []() -> QWidget * { return new OfflineScreen(); }},
        {"forYouEntry", Icons::Heart, "For You", []() -> QWidget * { return new ForYouScreen(); }},
        {"musicDnaEntry", Icons::Insights, "Music DNA", []() -> QWidget * { return new MusicDnaScreen(); }},
        {"cloudNetworkEntry", Icons::Cloud, "Cloud & Network", []() -> QWidget * { return new CloudNetworkScreen(); }},
        {"waveEntry", Icons::PhoneLink, "Wave Transfer", []() -> QWidget * { return new WaveScreen(); }},
    };
    int at = 4;
    for (const auto &tool : tools) {
        BusyButton *entry = pageEntry(this, holder, QString::fromLatin1(tool.name), tool.icon, tool.make);
        entry->setText(QString::fromUtf8(tool.text));
        m_column->insertWidget(at++, entry);
    }
    scroll->setWidget(content);
    content->setAutoFillBackground(false); // setWidget turned it on; the screen paints its own
    outer->addWidget(scroll);

    m_scope = AppScope::current();
    if (m_scope) {
        // Looking the account up starts its bootstrap (the saved sign-in).
        m_auth = m_scope->watch<AuthState>(this, [this]() { scheduleSync(); });
        m_locale = m_scope->watch<LocaleState>(this, [this]() { scheduleSync(); });
    }
    // A new language or palette re-labels and re-colours what shows; the form
    // and the account view stay as they are.
    Restyle::follow(this, [this]() { restyle(); });
    sync();
}

ProfileScreen::~ProfileScreen()
{
    if (m_gate)
        m_gate->dispose();
}

void ProfileScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), ClmColors::bg);
}

void ProfileScreen::scheduleSync()
{
    // On the next turn of the event loop: never inside the handler of a
    // control of the view that is about to go.
    if (m_pending)
        return;
    m_pending = true;
    QMetaObject::invokeMethod(this, [this]() { sync(); }, Qt::QueuedConnection);
}

void ProfileScreen::sync()
{
    m_pending = false;
    const bool signedIn = m_auth && m_auth->signedIn();

    if (signedIn) {
        if (m_gate) {
            m_gate->dispose();
            m_gate->hide();
            m_gate->deleteLater();
            m_gate = nullptr;
        }
        if (!m_account) {
            m_account = buildAccountView();
            m_column->insertWidget(0, m_account);
        }
        // Names may have changed (a later profile load): shown in place.
        showAccount();
    } else {
        if (m_account) {
            m_account->hide();
            m_account->deleteLater();
            m_account = nullptr;
        }
        if (!m_gate && m_scope) {
            m_gate = new AuthGate(m_column->parentWidget());
            m_column->insertWidget(0, m_gate);
        }
    }
    restyle();
}

void ProfileScreen::restyle()
{
    const AppStrings s = m_locale ? m_locale->s() : AppStrings();
    m_title->setText(s.t(QStringLiteral("profile.title")));
    m_title->setFont(Fonts::display(TabPage::kTitleSize, m_title->text()));
    Ink::set(m_title, ClmColors::fg);
    m_watchRemote->setText(s.t(QStringLiteral("profile.watch_remote")));
    if (!m_account)
        return;
    m_signedInAs->setText(s.t(QStringLiteral("profile.signed_in_as")));
    Ink::set(m_signedInAs, ClmColors::muted);
    Ink::set(m_accountName, ClmColors::fg);
    Ink::set(m_accountHandle, ClmColors::muted);
    m_signOut->setText(s.t(QStringLiteral("profile.sign_out")));
    m_card->update();
}

void ProfileScreen::showAccount()
{
    const QString displayName = m_auth->displayName().value_or(QString()).trimmed();
    const QString username = m_auth->username().value_or(QString()).trimmed();
    const QString shown = !displayName.isEmpty() ? displayName : username;
    static_cast<AccountCard *>(m_card)->setInitial(shown.left(1).toUpper());
    m_accountName->setText(shown);
    m_accountHandle->setText(username.isEmpty() ? QString() : QStringLiteral("@") + username);
    m_accountHandle->setVisible(!username.isEmpty());
}

QWidget *ProfileScreen::buildAccountView()
{
    auto *view = new QWidget(m_column->parentWidget());
    view->setObjectName(QStringLiteral("accountView"));
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto *card = new AccountCard(view);
    m_card = card;
    card->setMinimumHeight(112);
    auto *row = new QVBoxLayout(card);
    row->setContentsMargins(108, 24, 24, 24);
    row->setSpacing(2);
    m_signedInAs = new QLabel(card);
    m_signedInAs->setObjectName(QStringLiteral("signedInAs"));
    m_signedInAs->setTextFormat(Qt::PlainText);
    m_signedInAs->setFont(Fonts::font(Fonts::poppins(), 12));
    m_accountName = new PlainLabel(card);
    m_accountName->setObjectName(QStringLiteral("accountName"));
    m_accountName->setElideMode(Qt::ElideRight);
    m_accountName->setFont(Fonts::font(Fonts::poppins(), 22, QFont::DemiBold));
    m_accountHandle = new PlainLabel(card);
    m_accountHandle->setObjectName(QStringLiteral("accountUsername"));
    m_accountHandle->setElideMode(Qt::ElideRight);
    m_accountHandle->setFont(Fonts::font(Fonts::poppins(), 14));
    row->addWidget(m_signedInAs);
    row->addWidget(m_accountName);
    row->addWidget(m_accountHandle);
    column->addWidget(card);

    auto *signOut = new BusyButton(BusyButton::Kind::Outlined, view);
    m_signOut = signOut;
    signOut->setObjectName(QStringLiteral("signOutButton"));
    signOut->setLeadingIcon(Icons::Logout);
    AuthState *auth = m_auth;
    connect(signOut, &QPushButton::clicked, signOut, [auth, signOut]() {
        signOut->setEnabled(false);
        // Signed out either way; when the keyring kept the saved sign-in, the
        // user is told on the window's host (this view goes with the sign-out).
        QPointer<SnackBarHost> host = SnackBarHost::of(signOut);
        fireAndForget(auth->logout(), [host](std::exception_ptr error) {
            if (host)
                host->showMessage(formatApiError(error));
        });
    });
    column->addWidget(signOut);
    return view;
}

AuthGate *ProfileScreen::gate() const { return m_gate; }
