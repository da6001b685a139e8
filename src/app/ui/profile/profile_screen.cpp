/*
 * Shows one of two forms in a scrolling column, signed out or signed in, and swaps them when the
 * sign-in state changes. State changes go through scheduleSync() to sync(), which rebuilds the
 * form only if that state differs, then refreshes account, flags, texts and colours in place. The
 * account's flags and overview are fetched by coroutines that outlive neither screen nor account:
 * each holds a QPointer and the m_account number it started with, and drops its result if either
 * no longer holds. Flags and overview reply live in the screen, not in the form's widgets.
 */
#include "ui/profile/profile_screen.h"

#include "domain/api/api_client.h"
#include "platform/app_scope.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "state/auth_state.h"
#include "state/locale_state.h"
#include "ui/account/auth_gate.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/ink.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/profile/desktop_playback_parts.h"
#include "ui/profile/profile_overview.h"
#include "ui/profile/profile_settings.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/scroll_content.h"
#include "ui/widgets/tab_page.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

namespace {
constexpr int kColumnWidth = 560;
constexpr int kMinColumnWidth = 500;
constexpr int kAvatarRadius = 28;

// These four tables, m_flags and m_switches share one index, the flag's number below FlagCount. A
// flag added or moved in one has to be added or moved in all, or a switch would save under another
// flag's key.
const char *const kFlagKeys[] = {"public_profile", "share_activity", "listen_report"};
const char *const kFlagNames[] = {"privacyPublic", "privacyActivity", "privacyReport"};
const char *const kFlagTitles[] = {"privacy.public", "privacy.activity", "privacy.report"};
const char *const kFlagHelps[] = {"privacy.public_help", "privacy.activity_help", "privacy.report_help"};

// The first character as a reader sees it (a letter with its marks, a whole
// emoji), upper-cased.
QString initialOf(const QString &name)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    // For "e" followed by a combining accent the boundary is 2, so both code units are kept and
    // the accent stays on its letter. With an empty name there is no boundary above 0, and the
    // result is empty.
    const qsizetype end = finder.toNextBoundary();
    return name.left(end > 0 ? end : name.size()).toUpper();
}

// The account card: a soft gradient from the secondary colour into the
// elevated one, with a border.
class AccountCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor from = ClmColors::secondary;
        from.setAlphaF(0.45f);
        QLinearGradient fill(0, 0, width(), 0);
        fill.setColorAt(0, from);
        fill.setColorAt(1, ClmColors::elevated);
        p.setPen(QPen(ClmColors::border, 1));
        p.setBrush(fill);
        // The half-pixel inset puts the one-pixel border on whole pixels inside the widget; on the
        // bare rectangle half of it would be cut off at the edges.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
    }
};

// The round avatar with the account's initial.
class Avatar : public QWidget {
public:
    explicit Avatar(QWidget *parent) : QWidget(parent) { setFixedSize(2 * kAvatarRadius, 2 * kAvatarRadius); }
    void setLetter(const QString &letter)
    {
        // sync() sets the letter on every pass, so an unchanged one is not worth a repaint.
        if (letter == m_letter)
            return;
        m_letter = letter;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ClmColors::accent);
        p.drawEllipse(rect());
        p.setPen(ClmColors::onAccent());
        p.setFont(Fonts::font(Fonts::poppins(), 22, QFont::Bold));
        p.drawText(rect(), Qt::AlignCenter, m_letter);
    }

private:
    QString m_letter;
};

QVBoxLayout *stack(QWidget *parent, int spacing)
{
    auto *layout = new QVBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QLabel *textLabel(QWidget *parent, bool wrap)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    return label;
}

// The tiles in a column of their own.
QWidget *tileGroup(QWidget *parent, const QList<ProfileTile *> &tiles)
{
    auto *group = new QWidget(parent);
    QVBoxLayout *layout = stack(group, 4);
    for (ProfileTile *tile : tiles) {
        // The tiles come with the form as their parent; from here on the group owns them and they
        // go away with it.
        tile->setParent(group);
        layout->addWidget(tile);
    }
    return group;
}
} // namespace

// Lays out the frame that stays for the screen's life (title, scroll area, empty column), then
// subscribes to the states, and only then calls sync() to put the first form into the column.
ProfileScreen::ProfileScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ProfileScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto *content = new ScrollContent(m_scroll);
    // The heading sits where every tab has its heading; the list is a
    // centred column below it.
    auto *page = new QVBoxLayout(content);
    const QMargins margins = TabPage::kMargins;
    page->setContentsMargins(margins.left(), margins.top(), margins.right(), 48);
    page->setSpacing(0);
    m_title = textLabel(content, false);
    m_title->setObjectName(QStringLiteral("profileTitle"));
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
    // With 1000 pixels of room the weight of 100 would give the holder nearly all of it, but its
    // maximum stops it at 560 and the two stretches share the other 440, 220 on each side. In a
    // narrow window the holder takes almost everything.
    centre->addWidget(holder, 100);
    centre->addStretch(1);
    m_column = stack(holder, 0);
    // Takes up the spare height below, so a short form stays at the top; sync() inserts the form
    // at index 0, above this stretch.
    m_column->addStretch(1);
    m_scroll->setWidget(content);
    content->setAutoFillBackground(false); // setWidget turned it on; the screen paints its own
    outer->addWidget(m_scroll);

    m_scope = AppScope::current();
    // Without a scope m_auth and m_locale stay unset: the screen then counts as signed out, shows
    // no gate and takes its texts from a default AppStrings.
    if (m_scope) {
        // Looking the account up starts its bootstrap (the saved sign-in).
        m_auth = m_scope->watch<AuthState>(this, [this]() { scheduleSync(); });
        m_locale = m_scope->watch<LocaleState>(this, [this]() { scheduleSync(); });
    }
    // A new language or palette re-labels and re-colours the list in place.
    Restyle::follow(this, [this]() {
        relabel();
        restyle();
    });
    // Run directly rather than scheduled, so the first frame already has its form.
    // m_firstFrameDone is still false here, so the startLoads() inside does nothing yet.
    sync();

    // The account's flags and overview load once the first frame is out.
    QPointer<ProfileScreen> self(this);
    QMetaObject::invokeMethod(
        this,
        [self]() {
            if (!self)
                return;
            self->m_firstFrameDone = true;
            self->startLoads();
        },
        Qt::QueuedConnection);
}

// The form and the gate in it are deleted by the base class after this body, so the gate is
// disposed of while it is still whole.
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

AuthGate *ProfileScreen::gate() const { return m_gate; }

ProfileTile *ProfileScreen::tile(const QString &objectName) const
{
    // Null before the first form is built and for a name the current form does not have.
    return m_form ? m_form->findChild<ProfileTile *>(objectName) : nullptr;
}

// m_header is set only while the signed-in form is up, so it is tested first here and in the
// lookups below. sync() clears it when it takes the form down, but leaves m_name and m_handle as
// they were.
QString ProfileScreen::nameLine() const { return m_header && m_name ? m_name->text() : QString(); }

QString ProfileScreen::handleLine() const { return m_header && m_handle ? m_handle->text() : QString(); }

ToggleSwitch *ProfileScreen::privacySwitch(int row) const
{
    if (!m_header || row < 0 || row >= m_switches.size())
        return nullptr;
    return m_switches.at(row);
}

BusyButton *ProfileScreen::privacyRetry() const { return m_header && m_privacyFailure ? m_retry : nullptr; }

ProfileOverview *ProfileScreen::overview() const
{
    // The widget exists, hidden, before its reply is there; it is handed out only once it has
    // figures to show.
    return m_header && m_overview && m_overviewReply ? m_overview.data() : nullptr;
}

ApiClient *ProfileScreen::api() const { return m_auth ? m_auth->api() : nullptr; }

bool ProfileScreen::signedIn() const { return m_auth && m_auth->signedIn(); }

void ProfileScreen::scheduleSync()
{
    // On the next turn of the event loop: never inside the handler of a
    // control of the form that is about to go.
    if (m_pending)
        return;
    m_pending = true;
    QMetaObject::invokeMethod(this, [this]() { sync(); }, Qt::QueuedConnection);
}

// Brings the screen in line with the states and can be called at any time. A changed sign-in state
// replaces the whole form; otherwise the widgets stay, with their focus and scroll position. The
// closing relabel() and restyle() are needed in both cases, since freshly built labels have
// neither text nor colour.
void ProfileScreen::sync()
{
    m_pending = false;
    const bool in = signedIn();
    if (!m_form || in != m_formSignedIn) {
        // Before the new form is built, so that nothing built below can pick up the old account's
        // data.
        if (m_formSignedIn && !in)
            forgetAccount();
        // The gate sits inside the old form, so it is disposed of and let go before that form is
        // scheduled for deletion.
        if (m_gate) {
            m_gate->dispose();
            m_gate = nullptr;
        }
        if (m_form) {
            // Hidden at once because deleteLater() only acts back in the event loop; until then
            // both forms would show in the column.
            m_form->hide();
            m_form->deleteLater();
        }
        // All of these point into the old form. The builders append to m_switches and m_texts, so
        // leftovers would shift the flag indexes and have relabel() touch deleted labels.
        m_header = nullptr;
        m_privacyFailure = nullptr;
        m_overview = nullptr;
        m_switches.clear();
        m_texts.clear();
        m_formSignedIn = in;
        m_form = in ? buildSignedIn() : buildSignedOut();
        m_column->insertWidget(0, m_form);
    }
    if (in) {
        showAccount();
        showPrivacy();
        // Called on every pass; its own checks keep it from fetching anything twice.
        startLoads();
    }
    relabel();
    restyle();
}

void ProfileScreen::forgetAccount()
{
    // Nothing of the account that signed out stays for the next one; replies
    // still on their way for it are dropped.
    ++m_account;
    for (bool &flag : m_flags)
        flag = true;
    // The loading and saving marks are cleared here because a coroutine of the old account returns
    // early and leaves them alone. If they stayed set, the next account could neither load nor
    // save its flags.
    m_privacyLoaded = m_privacyLoading = m_privacyFailed = false;
    m_saving = m_saveAgain = false;
    m_overviewReply.reset();
    m_overviewTried = false;
}

// Starts whatever the current account still lacks. It needs both the first frame and a sign-in,
// whichever comes last, so it is called from both places.
void ProfileScreen::startLoads()
{
    if (!m_firstFrameDone || !signedIn())
        return;
    QPointer<ProfileScreen> self(this);
    // A failed load is not repeated by later syncs, which would turn every state change into
    // another request; the retry button clears m_privacyFailed and asks again.
    if (!m_privacyLoaded && !m_privacyLoading && !m_privacyFailed)
        fireAndForget(loadPrivacy(self));
    if (!m_overviewTried) {
        // Marked before the request, so the overview is asked for once per sign-in, whether or not
        // it succeeds.
        m_overviewTried = true;
        fireAndForget(loadOverview(self));
    }
}

QWidget *ProfileScreen::buildSignedOut()
{
    auto *form = new QWidget(m_column->parentWidget());
    form->setObjectName(QStringLiteral("profileSignedOut"));
    QVBoxLayout *list = stack(form, 20);
    // The gate is only built when there is an app scope; the tiles and the palette picker show
    // either way.
    if (m_scope) {
        m_gate = new AuthGate(form);
        list->addWidget(m_gate);
    }
    list->addWidget(tileGroup(form, ProfileTiles::signedOut(form)));
    auto *palettes = new QWidget(form);
    QVBoxLayout *section = stack(palettes, 10);
    section->addWidget(keyed(palettes, "profile.theme_changer", Text::Heading));
    section->addWidget(new PalettePicker(palettes));
    list->addWidget(palettes);
    return form;
}

QWidget *ProfileScreen::buildSignedIn()
{
    auto *form = new QWidget(m_column->parentWidget());
    form->setObjectName(QStringLiteral("profileSignedIn"));
    QVBoxLayout *list = stack(form, 24);
    m_header = buildHeader(form);
    list->addWidget(m_header);
    list->addWidget(tileGroup(form, ProfileTiles::signedIn(1, 6, form)));
    m_overview = new ProfileOverview(form);
    // Stays hidden until there is a reply, so no row of zeros is shown as if it were the account's
    // figures. loadOverview() shows it when the reply comes after the form.
    m_overview->setVisible(false);
    if (m_overviewReply) {
        m_overview->setReply(*m_overviewReply);
        m_overview->setVisible(true);
    }
    list->addWidget(m_overview);

    // A heading, its help and the control under them.
    auto section = [this, form](const char *heading, const char *help, QWidget *control) {
        auto *box = new QWidget(form);
        QVBoxLayout *layout = stack(box, 6);
        layout->addWidget(keyed(box, heading, Text::Heading));
        if (help)
            layout->addWidget(keyed(box, help, Text::Help));
        layout->addSpacing(4);
        // The pickers are created without a parent; this hands them to the box, which then deletes
        // them with the form.
        control->setParent(box);
        layout->addWidget(control);
        return box;
    };
    list->addWidget(section("profile.ui_lang", "profile.ui_lang_help", new UiLanguagePicker()));
    list->addWidget(section("profile.lyrics_lang", "profile.lyrics_help", new LyricsLanguagePicker()));
    list->addWidget(buildPrivacy(form));
    list->addWidget(section("profile.theme_changer", "profile.theme_help", new PalettePicker()));
    list->addWidget(tileGroup(form, ProfileTiles::signedIn(7, 22, form)));
    list->addWidget(new AccountActions(form));
    return form;
}

QWidget *ProfileScreen::buildHeader(QWidget *parent)
{
    auto *header = new QWidget(parent);
    header->setObjectName(QStringLiteral("accountHeader"));
    QVBoxLayout *column = stack(header, 16);
    m_platform = textLabel(header, true);
    m_platform->setObjectName(QStringLiteral("platformLine"));
    m_platform->setFont(Fonts::font(Fonts::poppins(), 13));
    column->addWidget(m_platform);

    auto *card = new AccountCard(header);
    card->setObjectName(QStringLiteral("accountCard"));
    QVBoxLayout *inside = stack(card, 4);
    inside->setContentsMargins(24, 20, 24, 20);
    m_avatar = new Avatar(card);
    inside->addWidget(m_avatar);
    inside->addSpacing(8);
    m_name = new PlainLabel(card);
    // No text is set in the header: showAccount() fills the name, handle and initial, and
    // relabel() the platform line.
    m_name->setObjectName(QStringLiteral("accountName"));
    m_name->setElideMode(Qt::ElideRight);
    m_handle = new PlainLabel(card);
    m_handle->setObjectName(QStringLiteral("accountUsername"));
    m_handle->setElideMode(Qt::ElideRight);
    m_handle->setFont(Fonts::font(Fonts::poppins(), 14));
    inside->addWidget(m_name);
    inside->addWidget(m_handle);
    column->addWidget(card);
    return header;
}

// Builds the rows in their resting state, with the failure row hidden and each switch disabled.
// showPrivacy() sets them from the flags and load marks afterwards.
QWidget *ProfileScreen::buildPrivacy(QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("privacySection"));
    QVBoxLayout *layout = stack(box, 6);
    layout->addWidget(keyed(box, "privacy.title", Text::Heading));
    layout->addWidget(keyed(box, "privacy.help", Text::Help));

    // Shown after a failed load, with a way to try again.
    auto *failure = new QWidget(box);
    failure->setObjectName(QStringLiteral("privacyFailure"));
    auto *failureRow = new QHBoxLayout(failure);
    failureRow->setContentsMargins(0, 4, 0, 4);
    failureRow->setSpacing(12);
    failureRow->addWidget(keyed(failure, "privacy.load_failed", Text::Help), 1);
    m_retry = new BusyButton(BusyButton::Kind::Outlined, failure);
    m_retry->setObjectName(QStringLiteral("privacyRetry"));
    m_retry->setProperty("textKey", QStringLiteral("common.retry"));
    failureRow->addWidget(m_retry);
    QPointer<ProfileScreen> self(this);
    connect(m_retry, &QAbstractButton::clicked, this, [self]() {
        // A click during a load is ignored, so two loads never run side by side. The failed mark
        // is cleared first; the row stays visible meanwhile because showPrivacy() keeps an already
        // shown one up while loading.
        if (!self || self->m_privacyLoading)
            return;
        self->m_privacyFailed = false;
        fireAndForget(loadPrivacy(self));
    });
    failure->setVisible(false);
    m_privacyFailure = failure;
    layout->addWidget(failure);

    for (int flag = 0; flag < FlagCount; ++flag) {
        auto *row = new QWidget(box);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 6, 0, 6);
        line->setSpacing(12);
        auto *texts = new QVBoxLayout();
        texts->setSpacing(2);
        texts->addWidget(keyed(row, kFlagTitles[flag], Text::RowTitle));
        texts->addWidget(keyed(row, kFlagHelps[flag], Text::RowHelp));
        line->addLayout(texts, 1);
        auto *toggle = new ToggleSwitch(row);
        toggle->setObjectName(QString::fromLatin1(kFlagNames[flag]));
        // Until the flags have arrived the switch would show a default, and a click on it would
        // save that default for the other flags too.
        toggle->setEnabled(false);
        // clicked comes only from the user. toggled would also fire when showPrivacy() calls
        // setChecked(), and each load would then send a save.
        connect(toggle, &QAbstractButton::clicked, this, [this, flag](bool on) { flagToggled(flag, on); });
        line->addWidget(toggle, 0, Qt::AlignVCenter);
        m_switches.append(toggle);
        layout->addWidget(row);
    }
    return box;
}

// Creates a label without text and enters it in m_texts, from where relabel() and restyle() give
// it text, font and colour by its role. Headings keep to one line; the other roles wrap.
QLabel *ProfileScreen::keyed(QWidget *parent, const char *key, Text role)
{
    QLabel *label = textLabel(parent, role != Text::Heading);
    m_texts.append({label, QString::fromLatin1(key), role});
    return label;
}

void ProfileScreen::showAccount()
{
    if (!m_header || !m_auth)
        return;
    const QString displayName = m_auth->displayName().value_or(QString()).trimmed();
    const QString username = m_auth->username().value_or(QString()).trimmed();
    // With no display name and the username "ana", the avatar shows "C", the name line "ana" and
    // the handle "@ana". With neither, both lines are hidden and only the avatar is left.
    m_avatarLetter = displayName.isEmpty() ? QStringLiteral("C") : initialOf(displayName);
    static_cast<Avatar *>(m_avatar)->setLetter(m_avatarLetter);
    m_name->setText(!displayName.isEmpty() ? displayName : username);
    // Set after the text, since the display font is chosen for the text it has to show.
    m_name->setFont(Fonts::display(22, m_name->text()));
    m_name->setVisible(!m_name->text().isEmpty());
    m_handle->setText(username.isEmpty() ? QString() : QStringLiteral("@") + username);
    m_handle->setVisible(!username.isEmpty());
}

// Copies the flags and load marks into the widgets, never the other way round, so it can be called
// after any change to them.
void ProfileScreen::showPrivacy()
{
    if (!m_header)
        return;
    for (int flag = 0; flag < m_switches.size(); ++flag) {
        m_switches[flag]->setChecked(m_flags[flag]);
        m_switches[flag]->setEnabled(m_privacyLoaded);
    }
    if (m_privacyFailure) {
        // On a first load the row is hidden and stays so. On a retry it is already visible and
        // stays up with its button disabled, rather than vanishing and coming back if the load
        // fails again. A load that succeeds hides it.
        m_privacyFailure->setVisible(m_privacyFailed || (m_privacyLoading && !m_privacyFailure->isHidden()));
        m_retry->setEnabled(!m_privacyLoading);
    }
}

void ProfileScreen::flagToggled(int flag, bool on)
{
    // The click has already flipped the switch, so showPrivacy() puts it back to the stored flag
    // and nothing is saved.
    if (!m_privacyLoaded) {
        showPrivacy();
        return;
    }
    // Stored before the save starts, because savePrivacy() reads the flags from m_flags and not
    // from the switches.
    m_flags[flag] = on;
    fireAndForget(savePrivacy(QPointer<ProfileScreen>(this)));
}

// Writes every text of the current form in the current language. It creates nothing, so it serves
// both a language change and a form that sync() has just built.
void ProfileScreen::relabel()
{
    const AppStrings s = m_locale ? m_locale->s() : AppStrings();
    m_title->setText(s.t(QStringLiteral("profile.title")));
    m_title->setFont(Fonts::display(TabPage::kTitleSize, m_title->text()));
    for (const Keyed &text : std::as_const(m_texts)) {
        text.label->setText(s.t(text.key));
        switch (text.role) {
        case Text::Heading: text.label->setFont(Fonts::display(18, text.label->text())); break;
        case Text::Help: text.label->setFont(Fonts::font(Fonts::poppins(), 13)); break;
        case Text::RowTitle: text.label->setFont(Fonts::font(Fonts::poppins(), 15, QFont::Medium)); break;
        case Text::RowHelp: text.label->setFont(Fonts::font(Fonts::poppins(), 12)); break;
        }
    }
    // m_retry is built along with the header in the signed-in form, so this one test covers both.
    if (m_header) {
        m_platform->setText(s.t(QStringLiteral("profile.platform_macos")));
        m_retry->setText(s.t(QStringLiteral("common.retry")));
    }
    if (m_overview)
        m_overview->relabel(s);
    if (m_form) {
        const QList<ProfileTile *> tiles = m_form->findChildren<ProfileTile *>();
        for (ProfileTile *tile : tiles)
            tile->relabel(s);
    }
}

void ProfileScreen::restyle()
{
    Ink::set(m_title, ClmColors::fg);
    for (const Keyed &text : std::as_const(m_texts)) {
        const bool muted = text.role == Text::Help || text.role == Text::RowHelp;
        Ink::set(text.label, muted ? ClmColors::mutedInk() : ClmColors::fg);
    }
    if (m_header) {
        Ink::set(m_platform, ClmColors::mutedInk());
        Ink::set(m_name, ClmColors::fg);
        Ink::set(m_handle, ClmColors::mutedInk());
        // The card and the avatar read their colours while painting and hold none, so a new
        // palette only needs a repaint of the header and of everything in it.
        m_header->update();
        const QList<QWidget *> parts = m_header->findChildren<QWidget *>();
        for (QWidget *part : parts)
            part->update();
    }
    if (m_overview)
        m_overview->restyle();
    for (ToggleSwitch *toggle : std::as_const(m_switches))
        toggle->update();
}

// Works through self instead of this, since the screen may be deleted while the request is out.
// Everything up to the co_await runs at once within the call, so m_privacyLoading is already set
// when the caller goes on, and a second startLoads() sends nothing.
QCoro::Task<> ProfileScreen::loadPrivacy(QPointer<ProfileScreen> self)
{
    if (!self || !self->signedIn())
        co_return;
    ApiClient *api = self->api();
    const int account = self->m_account;
    self->m_privacyLoading = true;
    self->showPrivacy();
    std::optional<JsonMap> reply;
    try {
        QCoro::Task<JsonValue> asking = api->get(QStringLiteral("/api/me/privacy"));
        const JsonValue value = co_await std::move(asking);
        // An answer that is not a map leaves reply empty and counts as a failed load, just like an
        // exception.
        if (value.isMap())
            reply = value.toMap();
    } catch (...) {
        logSetAside(lcUi, "Loading the privacy flags");
    }
    if (!self || self->m_account != account)
        co_return;
    self->m_privacyLoading = false;
    if (reply) {
        // Only the boolean false turns a flag off.
        for (int flag = 0; flag < FlagCount; ++flag) {
            const JsonValue value = reply->value(QString::fromLatin1(kFlagKeys[flag]));
            // A missing or mistyped entry therefore leaves the flag on, which is also the value
            // forgetAccount() resets it to.
            self->m_flags[flag] = !(value.isBool() && !value.toBool());
        }
        self->m_privacyLoaded = true;
        self->m_privacyFailed = false;
    } else {
        self->m_privacyFailed = true;
    }
    // Enables the switches after a success, or brings up the failure row with its retry button.
    self->showPrivacy();
}

// Follows the same pattern as loadPrivacy(), but a failure is only logged: the section then stays
// hidden and there is no retry.
QCoro::Task<> ProfileScreen::loadOverview(QPointer<ProfileScreen> self)
{
    if (!self || !self->signedIn())
        co_return;
    ApiClient *api = self->api();
    const int account = self->m_account;
    std::optional<JsonMap> reply;
    try {
        QCoro::Task<JsonValue> asking = api->get(QStringLiteral("/api/me/overview"));
        const JsonValue value = co_await std::move(asking);
        if (value.isMap())
            reply = value.toMap();
    } catch (...) {
        logSetAside(lcUi, "Loading the account overview");
    }
    if (!self || self->m_account != account || !reply)
        co_return;
    // Kept in the screen as well as shown, because buildSignedIn() fills a new form from it and
    // overview() checks it.
    self->m_overviewReply = reply;
    if (self->m_overview) {
        self->m_overview->setReply(*reply);
        self->m_overview->setVisible(true);
    }
}

// Keeps to one request at a time, so an older state cannot reach the backend after a newer one. If
// the user flips a flag and then two more while the first save is out, the later calls only set
// m_saveAgain and return; the running loop then sends one more request, which carries both
// changes.
QCoro::Task<> ProfileScreen::savePrivacy(QPointer<ProfileScreen> self)
{
    if (!self)
        co_return;
    if (self->m_saving) {
        // Sent once the save on its way is back.
        self->m_saveAgain = true;
        co_return;
    }
    const int account = self->m_account;
    self->m_saving = true;
    do {
        // Cleared before the body is read, so a flip made during the request sets it again and
        // leads to another round.
        self->m_saveAgain = false;
        ApiClient *api = self->api();
        if (!api)
            break;
        // Each request carries all the flags as they are now, which is why any number of waiting
        // changes fits into one more round.
        JsonMap body;
        for (int flag = 0; flag < FlagCount; ++flag)
            body.insert(QString::fromLatin1(kFlagKeys[flag]), self->m_flags[flag]);
        QString failure;
        try {
            QCoro::Task<JsonValue> putting = api->put(QStringLiteral("/api/me/privacy"), body);
            const JsonValue answer = co_await std::move(putting);
            Q_UNUSED(answer);
        } catch (...) {
            failure = formatApiError(std::current_exception());
        }
        // A save for an account that has signed out meanwhile says nothing.
        if (!self || self->m_account != account)
            co_return;
        if (!failure.isEmpty()) {
            // A failed save shows its error right away, even if another round follows. The "saved"
            // message waits for the last round, so a quick series of flips reports success once.
            SnackBarHost::showText(self, failure);
        } else if (!self->m_saveAgain) {
            const AppStrings s = self->m_locale ? self->m_locale->s() : AppStrings();
            SnackBarHost::showText(self, s.t(QStringLiteral("privacy.saved")));
        }
    } while (self->m_saveAgain);
    // Also reached through the break when there is no ApiClient, so a later flip can start a new
    // save.
    self->m_saving = false;
}
