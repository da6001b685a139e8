/*
 * Builds a page whose share form sits in the header of a virtual list, so that the form and the
 * inbox rows scroll as one. reload and send start coroutines that talk to the API client and write
 * what they learn into m_inbox, m_friends and m_status. redraw turns those fields and the sign-in
 * state into widgets and model rows, so a change to them shows only once it has run. The
 * coroutines hold the page through a QPointer and test it after waiting, because the page may be
 * destroyed while a request is under way.
 */
#include "ui/social/share_screen.h"

#include "domain/api/api_client.h"
#include "domain/api/api_exception.h"
#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "state/auth_state.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/ink.h"
#include "ui/kit/list_row_painter.h"
#include "ui/kit/navigator.h"
#include "ui/kit/restyle.h"
#include "ui/kit/scoped_state.h"
#include "ui/kit/surface_panel.h"
#include "ui/kit/virtual_list.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/page_title_bar.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace {
constexpr int kColumnWidth = 720;
constexpr int kRowHeight = 60;
constexpr int kSideMargin = 24;
// Model role of a row's second line. redraw writes it, and the painter and inboxSubtitles read it;
// values from Qt::UserRole up do not collide with Qt's own roles.
constexpr int kSubtitleRole = Qt::UserRole + 1;

const QString kSharedItem = QStringLiteral("Shared item");

QFont bodyFont(qreal size, QFont::Weight weight = QFont::Normal) { return Fonts::font(Fonts::text(), size, weight); }

// Anything but a string, a number included, comes back as empty text, so callers have a single
// case to test for.
QString textOf(const JsonMap &map, const char *key)
{
    const JsonValue value = map.value(QString::fromLatin1(key));
    return value.isString() ? value.toString() : QString();
}

// An inbox entry as a row: title over "from @user · message", plain text.
class InboxRowPainter : public ListRowPainter {
public:
    void paint(QPainter &p, const Row &row) const override
    {
        const QRect inner = row.rect.adjusted(12, 8, -12, -8);
        const int half = inner.height() / 2;
        const QFont titleFont = bodyFont(15, QFont::Medium);
        const QFont subFont = bodyFont(13);
        p.setFont(titleFont);
        p.setPen(ClmColors::fg);
        const QRect top(inner.left(), inner.top(), inner.width(), half);
        // The title is cut with the metrics of the very font it is drawn in; measured with another
        // font it would be cut too early or run past the edge.
        p.drawText(top, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetrics(titleFont).elidedText(row.index.data(Qt::DisplayRole).toString(), Qt::ElideRight, top.width()));
        p.setFont(subFont);
        p.setPen(ClmColors::mutedInk());
        // The lower line takes whatever height the upper one left, so an odd height loses no
        // pixel: 45 splits into 22 and 23.
        const QRect bottom(inner.left(), inner.top() + half, inner.width(), inner.height() - half);
        p.drawText(bottom, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetrics(subFont).elidedText(row.index.data(kSubtitleRole).toString(), Qt::ElideRight, bottom.width()));
    }
};
} // namespace

ShareScreen::ShareScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ShareScreen"));
    // A click on the page's empty area takes the keyboard focus, and with it the cursor out of a
    // field.
    setFocusPolicy(Qt::ClickFocus);
    m_api = scopedState<ApiClient>("The share page's API client");

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The page's heading is the bar's title, in the display face.
    const PageTitleBar bar = PageTitleBar::make(this, QStringLiteral("Share"));
    m_title = bar.title;
    outer->addLayout(bar.row);
    // The callbacks below capture this guarded pointer, which turns null once the page is
    // destroyed.
    QPointer<ShareScreen> self(this);
    connect(bar.back, &QAbstractButton::clicked, this, [self]() {
        if (self)
            Navigator::popFrom(self);
    });

    // This label and the list have the same stretch in the layout; redraw shows one of them at a
    // time, and that one fills the page.
    m_signIn = Ink::label(QStringLiteral("Sign in to share with friends"), this, bodyFont(16), true);
    m_signIn->setObjectName(QStringLiteral("shareSignIn"));
    m_signIn->setAlignment(Qt::AlignCenter);
    outer->addWidget(m_signIn, 1);

    m_list = new VirtualList(this);
    m_list->setObjectName(QStringLiteral("shareInbox"));
    m_list->setRowHeight(kRowHeight);
    m_list->setMaxRowWidth(kColumnWidth);
    m_list->setRowPainter(std::make_unique<InboxRowPainter>());
    m_model = new QStandardItemModel(this);
    m_list->setModel(m_model);
    outer->addWidget(m_list, 1);

    // Everything above the inbox's rows scrolls with them.
    m_header = new QWidget();
    auto *centre = new QHBoxLayout(m_header);
    centre->setContentsMargins(kSideMargin, 4, kSideMargin, 8);
    auto *column = new QWidget(m_header);
    column->setMaximumWidth(kColumnWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The stretches of 1, 100 and 1 leave the column nearly the whole width until it reaches its
    // maximum, after which the sides share the rest. Of 510 pixels each side gets about 5; of 1000
    // the column gets 720 and each side 140.
    centre->addStretch(1);
    centre->addWidget(column, 100);
    centre->addStretch(1);
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);

    m_friendsLine = Ink::label(QString(), column, bodyFont(14), true);
    m_friendsLine->setObjectName(QStringLiteral("shareFriends"));
    v->addWidget(m_friendsLine);

    m_card = new SurfacePanel(column, ClmColors::card, 16);
    m_card->setObjectName(QStringLiteral("shareCard"));
    auto *form = new QVBoxLayout(m_card);
    form->setContentsMargins(16, 16, 16, 16);
    form->setSpacing(4);
    // Adds one labelled input to the card. The order of the calls is the order on screen, and the
    // object name goes to the inner line edit, not to the FormField around it.
    const auto field = [&](const char *name, const QString &label, Icons::Name icon) {
        auto *f = new FormField(m_card);
        f->edit()->setObjectName(QString::fromLatin1(name));
        f->setLabel(label);
        f->setIcon(icon);
        form->addWidget(f);
        return f;
    };
    m_recipient = field("shareRecipient", QStringLiteral("Friend username"), Icons::Person);
    m_album = field("shareAlbum", QStringLiteral("Album ID"), Icons::Album);
    m_track = field("shareTrack", QStringLiteral("Track ID"), Icons::MusicNote);
    m_message = field("shareMessage", QStringLiteral("Message"), Icons::Edit);
    m_send = new BusyButton(BusyButton::Kind::Filled, m_card);
    m_send->setObjectName(QStringLiteral("shareSend"));
    m_send->setText(QStringLiteral("Send share"));
    m_send->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    form->addWidget(m_send);
    v->addWidget(m_card);

    m_statusLine = Ink::label(QString(), column, bodyFont(14, QFont::Medium), true);
    m_statusLine->setObjectName(QStringLiteral("shareStatus"));
    v->addWidget(m_statusLine);

    v->addSpacing(8);
    m_inboxHeading = Ink::label(QStringLiteral("Inbox"), column, Fonts::display(22), false);
    m_inboxHeading->setObjectName(QStringLiteral("shareInboxHeading"));
    v->addWidget(m_inboxHeading);
    m_list->setHeader(m_header);

    // Enter in a field moves on to the next; in the message it sends.
    const QList<FormField *> fields{m_recipient, m_album, m_track, m_message};
    // Stops one short of the end because the last field has no successor; its Enter key is
    // connected to send below.
    for (int i = 0; i + 1 < fields.size(); ++i) {
        FormField *next = fields.at(i + 1);
        connect(fields.at(i), &FormField::returnPressed, this, [next]() { next->edit()->setFocus(Qt::TabFocusReason); });
    }
    connect(m_message, &FormField::returnPressed, this, &ShareScreen::send);
    connect(m_send, &QAbstractButton::clicked, this, &ShareScreen::send);
    // Each call places its second widget right after its first, so the chain has to be built from
    // top to bottom. The list is created before the fields, and the default order, which follows
    // creation, would not match the page.
    QWidget::setTabOrder(bar.back, m_recipient->edit());
    QWidget::setTabOrder(m_recipient->edit(), m_album->edit());
    QWidget::setTabOrder(m_album->edit(), m_track->edit());
    QWidget::setTabOrder(m_track->edit(), m_message->edit());
    QWidget::setTabOrder(m_message->edit(), m_send);
    QWidget::setTabOrder(m_send, m_list);

    m_auth = watchedState<AuthState>(this, [self]() {
        if (!self)
            return;
        // redraw switches between the sign-in text and the form at once, without waiting for the
        // network. reload then fetches for the account, or returns without a request when nobody
        // is signed in.
        self->redraw();
        self->reload();
    }, "The share page's account");

    Restyle::follow(this, [this]() { restyle(); });
    // Both calls need every widget above to exist. Until redraw has run, neither the sign-in label
    // nor the list has been hidden.
    restyle();
    redraw();
}

ShareScreen::~ShareScreen() = default;

std::optional<qint64> ShareScreen::idFromText(const QString &text, const QString &field)
{
    if (text.isEmpty())
        return std::nullopt;
    // Anchored at both ends, so the text has to hold one number and nothing else; the group leaves
    // out the white space around it. " +42 " gives 42, while "4 2" does not match.
    static const QRegularExpression whole(QStringLiteral("^\\s*([+-]?\\d+)\\s*$"));
    const QRegularExpressionMatch match = whole.match(text);
    // Stays false when the pattern does not match, and toLongLong also sets it to false when the
    // digits do not fit into 64 bits. Both cases therefore end in the same error.
    bool ok = false;
    const qint64 value = match.hasMatch() ? match.captured(1).toLongLong(&ok) : 0;
    if (!ok)
        throw FormatError(QStringLiteral("%1 must be a whole number").arg(field));
    return value;
}

JsonMap ShareScreen::shareBody(const QString &recipient, const QString &album, const QString &track, const QString &message)
{
    JsonMap body;
    body.insert(QStringLiteral("recipient_username"), recipient.trimmed());
    // The label passed along becomes the start of the error text, as in "Album ID must be a whole
    // number". With "12" as album and an empty track, album_id is 12 and track_id is null.
    body.insert(QStringLiteral("album_id"), Json::orNull(idFromText(album, QStringLiteral("Album ID"))));
    body.insert(QStringLiteral("track_id"), Json::orNull(idFromText(track, QStringLiteral("Track ID"))));
    // Only a message without any characters becomes null; one made of spaces is sent as typed.
    body.insert(QStringLiteral("message"), message.isEmpty() ? JsonValue(nullptr) : JsonValue(message));
    return body;
}

bool ShareScreen::signedIn() const { return m_api && m_api->signedIn(); }

// isVisibleTo asks whether the list would show if the page did, so the answer holds even while the
// page itself is not on screen.
bool ShareScreen::showsForm() const { return m_list->isVisibleTo(this); }

QString ShareScreen::signInText() const { return m_signIn->isVisibleTo(this) ? m_signIn->text() : QString(); }

QString ShareScreen::friendsLine() const { return m_friendsLine->text(); }

QString ShareScreen::status() const { return m_status.value_or(QString()); }

// Reads the model rather than m_inbox, so the result includes the fallback titles chosen by
// redraw.
QStringList ShareScreen::inboxTitles() const
{
    QStringList out;
    for (int row = 0; row < m_model->rowCount(); ++row)
        out.append(m_model->item(row)->data(Qt::DisplayRole).toString());
    return out;
}

QStringList ShareScreen::inboxSubtitles() const
{
    QStringList out;
    for (int row = 0; row < m_model->rowCount(); ++row)
        out.append(m_model->item(row)->data(kSubtitleRole).toString());
    return out;
}

void ShareScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_loadedOnce)
        return;
    // Set even when nobody is signed in and the load returns at once; the account callback in the
    // constructor starts the load after a later sign-in.
    m_loadedOnce = true;
    reload();
}

void ShareScreen::reload() { fireAndForget(_load(QPointer<ShareScreen>(this))); }

void ShareScreen::send() { fireAndForget(_send(QPointer<ShareScreen>(this))); }

// An empty optional hides the status line. The redraw behind it also rebuilds the inbox rows from
// m_inbox.
void ShareScreen::setStatus(std::optional<QString> status)
{
    m_status = std::move(status);
    redraw();
}

// Static, with the page passed as a guarded pointer, since the coroutine can outlive the page and
// a plain this would then dangle.
QCoro::Task<> ShareScreen::_load(QPointer<ShareScreen> self)
{
    if (!self || !self->signedIn())
        co_return;
    ApiClient *api = self->m_api;
    // Only the newest load's replies (or failure) reach the page.
    const quint64 load = ++self->m_loads;
    // If load 1 is still waiting when another reload starts load 2, m_loads is 2 and load 1 fails
    // this test. The pointer is tested first because the counter is read through it.
    const auto current = [&self, load]() { return self && self->m_loads == load; };
    try {
        QCoro::Task<JsonValue> askingInbox = api->get(QStringLiteral("/api/shares/inbox"));
        const JsonValue inbox = co_await std::move(askingInbox);
        // A reply of the wrong shape is thrown into the handler below, so it is treated just like
        // a failed request.
        if (!inbox.isArray())
            throw TypeError(QStringLiteral("The inbox is not a list"));
        if (!current())
            co_return;
        QCoro::Task<JsonValue> askingFriends = api->get(QStringLiteral("/api/friends"));
        const JsonValue friends = co_await std::move(askingFriends);
        if (!friends.isArray())
            throw TypeError(QStringLiteral("The friends are not a list"));
        if (!current())
            co_return;
        // Both replies have arrived before either list is touched, so a failure of the second
        // request leaves the previous inbox and friends in place.
        self->m_inbox.clear();
        for (const JsonValue &entry : inbox.toArray()) {
            if (entry.isMap())
                self->m_inbox.append(entry.toMap());
        }
        self->m_friends.clear();
        for (const JsonValue &entry : friends.toArray()) {
            if (entry.isMap())
                self->m_friends.append(textOf(entry.toMap(), "username"));
        }
        // Leaves m_status alone, so the "Shared" set by _send is still on the page after the
        // reload that follows it.
        self->redraw();
    } catch (...) {
        if (current())
            self->setStatus(ownErrorText(std::current_exception()));
        else
            logSetAside(lcUi, "loading shares for a page that has closed or loads again");
    }
}

QCoro::Task<> ShareScreen::_send(QPointer<ShareScreen> self)
{
    if (!self || !self->m_api)
        co_return;
    ApiClient *api = self->m_api;
    try {
        // Built inside the try block: an id that is not a whole number throws here, its error text
        // becomes the status and nothing is posted.
        JsonMap body = shareBody(self->m_recipient->text(), self->m_album->text(), self->m_track->text(), self->m_message->text());
        QCoro::Task<JsonValue> posting = api->post(QStringLiteral("/api/shares"), JsonValue(std::move(body)));
        // The reply's content is not used; reaching the next line without an exception counts as
        // success.
        co_await std::move(posting);
        if (!self)
            co_return;
        self->setStatus(QStringLiteral("Shared"));
        self->reload();
    } catch (...) {
        if (self)
            self->setStatus(ownErrorText(std::current_exception()));
        else
            logSetAside(lcUi, "sending a share from a page that has closed");
    }
}

void ShareScreen::redraw()
{
    const bool in = signedIn();
    m_signIn->setVisible(!in);
    m_list->setVisible(in);

    m_friendsLine->setText(m_friends.isEmpty() ? QStringLiteral("No friends yet \u2014 add some on web /friends")
                                               : QStringLiteral("Friends: ") + m_friends.join(QStringLiteral(", ")));
    m_statusLine->setVisible(m_status.has_value());
    m_statusLine->setText(m_status.value_or(QString()));

    // The model owns its items, so clearing it deletes the old rows, and appendRow below hands
    // over the new ones.
    m_model->clear();
    for (const JsonMap &entry : std::as_const(m_inbox)) {
        // The track's title wins over the album's, and an entry with neither still gets a readable
        // row.
        QString title = textOf(entry, "track_title");
        if (title.isEmpty())
            title = textOf(entry, "album_title");
        if (title.isEmpty())
            title = kSharedItem;
        // The separator is added only along with a message: sender "u" with message "hi" gives
        // "from @u · hi", and without a message "from @u".
        QString subtitle = QStringLiteral("from @") + textOf(entry, "sharer_username");
        const QString message = textOf(entry, "message");
        if (!message.isEmpty())
            subtitle += QStringLiteral(" \u00B7 ") + message;
        auto *item = new QStandardItem(title);
        item->setData(subtitle, kSubtitleRole);
        item->setEditable(false);
        m_model->appendRow(item);
    }
}

void ShareScreen::restyle()
{
    Ink::set(m_title, ClmColors::fg);
    Ink::set(m_signIn, ClmColors::mutedInk());
    Ink::set(m_friendsLine, ClmColors::mutedInk());
    Ink::set(m_statusLine, ClmColors::onSurfaces(ClmColors::accent));
    Ink::set(m_inboxHeading, ClmColors::fg);
    // The rows are not widgets with an ink of their own; the painter picks its colours while
    // painting, so a repaint is enough.
    m_list->viewport()->update();
}
