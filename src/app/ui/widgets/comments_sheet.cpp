/*
 * Shows a track's comments in a bottom sheet and lets the user sort, like, reply and write. The
 * members hold the state (order, loading flag, error, both lists), and `showLists` redraws from
 * them, so code that changes them calls it afterwards. `_load` fetches both lists; `_send` and
 * `_like` post and then run `_load`, so a change shows once the backend reports it. Every
 * coroutine here that waits on the network checks afterwards that the sheet still exists and is
 * open before it touches a member. `_load` also counts its runs, so that an overtaken reply is
 * dropped.
 */
#include "ui/widgets/comments_sheet.h"

#include "domain/api/api_client.h"
#include "l10n/app_strings.h"
#include "platform/app_scope.h"
#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "platform/scheduler.h"
#include "state/locale_state.h"
#include "state/player_state.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/ink.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/comment_row.h"
#include "ui/widgets/comment_thread.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/progress_ring.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
constexpr double kSheetHeight = 0.72;
constexpr int kSide = 16;
// Room on the right of the header for the sheet's own close button.
constexpr int kCloseRoom = 44;

// A checkable button flips itself when clicked. For the two sort chips `showLists` then puts the
// state right from `m_sort`.
QPushButton *makeChip(const QString &name, QWidget *parent)
{
    auto *chip = new QPushButton(parent);
    chip->setObjectName(name);
    chip->setCheckable(true);
    chip->setCursor(Qt::PointingHandCursor);
    chip->setFont(Fonts::font(Fonts::poppins(), 12, QFont::Medium));
    return chip;
}

// The colours are baked into the string, so it has to be built and set again after a restyle.
QString chipStyle()
{
    return QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 14px; padding: 4px 12px; color: %2;"
                          " background: transparent; }"
                          "QPushButton:checked { background: %3; color: %4; border-color: %3; }")
        .arg(ClmColors::border.name(QColor::HexArgb), ClmColors::fg.name(QColor::HexArgb),
             ClmColors::accent.name(QColor::HexArgb), ClmColors::onAccent().name(QColor::HexArgb));
}

// Anything but an array gives an empty list, so a missing key reads as no comments and not as an
// error.
JsonList mapsOf(const JsonValue &value)
{
    JsonList out;
    if (!value.isArray())
        return out;
    for (const JsonValue &v : value.toArray())
        if (v.isMap())
            out.append(v);
    return out;
}

// Requests and replies of the sheet, kept out of its coroutines (string
// literals inside a coroutine body trip GCC 12).
QString commentsPath(qint64 trackId) { return QStringLiteral("/api/tracks/%1/comments").arg(trackId); }
QString likePath(qint64 id) { return QStringLiteral("/api/comments/%1/like").arg(id); }
ApiClient::Query sortQuery(const QString &sort) { return ApiClient::Query{{QStringLiteral("sort"), sort}}; }

JsonValue sendBody(const QString &text, std::optional<qint64> parent)
{
    JsonMap body;
    body.insert(QStringLiteral("body"), text);
    // A top-level comment sends an explicit null, so the key is in the body either way.
    body.insert(QStringLiteral("parent_id"), parent ? JsonValue(*parent) : JsonValue(nullptr));
    return JsonValue(body);
}

// The `key` list of a load's reply, without entries that are no maps; fails
// when the reply is not a map.
JsonList replyList(const JsonValue &reply, const char *key)
{
    if (!reply.isMap())
        throw StateError(QStringLiteral("The comments reply is not a map"));
    return mapsOf(reply.toMap().value(QString::fromLatin1(key)));
}

QString stamped(const QString &text, qint64 positionMs)
{
    return QLatin1Char('[') + CommentThread::formatPosition(positionMs) + QStringLiteral("] ") + text;
}

// Fills `box` with `lines`, reusing the rows it already holds.
void fillRows(QVBoxLayout *box, QList<CommentRow *> &pool, const QList<CommentLine> &lines, QWidget *owner,
              const std::function<void(CommentRow *)> &wire)
{
    // The pool grows and never shrinks. `wire` runs once per row, at creation; running it on a
    // reused row would connect its signals twice and send each like twice.
    while (pool.size() < lines.size()) {
        auto *row = new CommentRow(owner);
        wire(row);
        box->addWidget(row);
        pool.append(row);
    }
    for (qsizetype i = 0; i < pool.size(); ++i) {
        if (i < lines.size()) {
            const CommentLine &line = lines.at(i);
            pool.at(i)->setComment(line.comment, line.indent, line.canReply, line.hot);
        }
        // Surplus rows are hidden, not deleted: with five rows and three lines, the last two keep
        // their old comment out of sight until they are needed again.
        pool.at(i)->setVisible(i < lines.size());
    }
}
} // namespace

// The title is taken by value because a coroutine may outlive its caller's arguments. Without a
// context widget or a current scope it ends without showing anything.
QCoro::Task<> showCommentsSheet(QWidget *context, QString title, qint64 trackId)
{
    AppScope *scope = AppScope::current();
    if (!context || !scope)
        co_return;
    auto *sheet = new CommentsSheet(trackId, std::move(title), scope);
    BottomSheet::Options options;
    options.heightFactor = kSheetHeight;
    options.background = ClmColors::elevated;
    options.closeName = scope->read<LocaleState>()->s().t(QStringLiteral("common.close"));
    co_await BottomSheet::showModal(context, sheet, options);
}

// Builds the widgets, hooks them to player, language and style changes, and puts off the first
// load to the event loop. `showLists` and `refreshTimeChip` run at the end, since they touch
// widgets made all through the body.
CommentsSheet::CommentsSheet(qint64 trackId, QString title, AppScope *scope, QWidget *parent)
    : QWidget(parent), m_trackId(trackId), m_titleText(std::move(title)), m_api(scope->read<ApiClient>()),
      m_player(scope->read<PlayerState>()), m_locale(scope->read<LocaleState>())
{
    setObjectName(QStringLiteral("commentsSheet"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kSide, 0, kSide, 12);
    column->setSpacing(8);

    m_title = new PlainLabel(m_titleText, this);
    m_title->setObjectName(QStringLiteral("commentsTitle"));
    m_title->setElideMode(Qt::ElideRight);
    m_title->setFont(Fonts::font(Fonts::poppins(), 16, QFont::Bold));
    m_title->setContentsMargins(0, 0, kCloseRoom, 0);
    column->addWidget(m_title);

    auto *chips = new QHBoxLayout();
    chips->setSpacing(8);
    m_hotChip = makeChip(QStringLiteral("commentHotChip"), this);
    m_newChip = makeChip(QStringLiteral("commentNewChip"), this);
    chips->addWidget(m_hotChip);
    chips->addWidget(m_newChip);
    chips->addStretch(1);
    column->addLayout(chips);
    // `clicked` and not `toggled`: `showLists` calls `setChecked`, which emits `toggled`, and each
    // redraw would then start another load.
    connect(m_hotChip, &QPushButton::clicked, this, [this]() { chooseSort(QStringLiteral("hot")); });
    connect(m_newChip, &QPushButton::clicked, this, [this]() { chooseSort(QStringLiteral("new")); });

    m_progress = new ProgressRing(this);
    // The ring, the failure text and the list share this place in the column, each with stretch 1;
    // `showLists` makes at most one of them visible.
    column->addWidget(m_progress, 1, Qt::AlignCenter);
    m_fail = new PlainLabel(this);
    m_fail->setObjectName(QStringLiteral("commentsFail"));
    m_fail->setAlignment(Qt::AlignCenter);
    column->addWidget(m_fail, 1);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("commentsList"));
    // Lets the content follow the viewport's width, so that long bodies wrap; sideways scrolling
    // is turned off below.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *list = new QWidget();
    list->setAutoFillBackground(false);
    auto *listBox = new QVBoxLayout(list);
    listBox->setContentsMargins(0, 0, 0, 0);
    listBox->setSpacing(0);
    // Pinned and other rows have a layout each, so either pool can append rows without disturbing
    // the order: pinned, divider, thread, empty notice.
    m_pinnedBox = new QVBoxLayout();
    m_pinnedBox->setSpacing(0);
    listBox->addLayout(m_pinnedBox);
    m_divider = new QFrame(list);
    m_divider->setFrameShape(QFrame::HLine);
    m_divider->setFixedHeight(1);
    listBox->addWidget(m_divider);
    m_threadBox = new QVBoxLayout();
    m_threadBox->setSpacing(0);
    listBox->addLayout(m_threadBox);
    m_empty = new PlainLabel(list);
    m_empty->setObjectName(QStringLiteral("commentsEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setContentsMargins(0, 24, 0, 24);
    listBox->addWidget(m_empty);
    listBox->addStretch(1);
    m_scroll->setWidget(list);
    list->setAutoFillBackground(false); // on the sheet (setWidget turns filling on)
    m_scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);

    m_timeChip = makeChip(QStringLiteral("commentTimeChip"), this);
    m_timeChip->setChecked(m_attachTime);
    connect(m_timeChip, &QPushButton::toggled, this, [this](bool on) { m_attachTime = on; });
    column->addWidget(m_timeChip, 0, Qt::AlignLeft);

    auto *inputRow = new QHBoxLayout();
    inputRow->setSpacing(8);
    m_field = new FormField(this);
    // `input()` goes through `m_field`, so it may be used only from here on.
    input()->setObjectName(QStringLiteral("commentInput"));
    inputRow->addWidget(m_field, 1);
    m_send = new ClmButton(this);
    m_send->setObjectName(QStringLiteral("commentSend"));
    m_send->setText(QStringLiteral("➤"));
    m_send->setPadding(10);
    inputRow->addWidget(m_send, 0, Qt::AlignVCenter);
    column->addLayout(inputRow);
    // Return in the field and the send button share `_send`. Disabling the button would not hold
    // back Return, so `_send` checks `m_sending` itself.
    connect(input(), &QLineEdit::returnPressed, this, [this]() { fireAndForget(_send()); });
    connect(m_send, &QAbstractButton::clicked, this, [this]() { fireAndForget(_send()); });

    scope->watch<PlayerState>(this, [this]() { refreshTimeChip(); });
    scope->watch<LocaleState>(this, [this]() { relabel(); });
    Restyle::follow(this, [this]() {
        relabel();
        applyColors();
    });
    relabel();
    applyColors();
    showLists();
    refreshTimeChip();

    // After the first frame: the first load, and the focus in the field.
    QPointer<CommentsSheet> self(this);
    // The callback holds a QPointer because the sheet may be gone or closed before the event loop
    // gets to it.
    Scheduler::instance().singleShot(0, [self]() {
        if (!self || self->closed())
            return;
        self->input()->setFocus();
        fireAndForget(self->_load());
    }).detach();
}

CommentsSheet::~CommentsSheet() = default;

QLineEdit *CommentsSheet::input() const { return m_field->edit(); }

QString CommentsSheet::t(const char *key) const { return m_locale->s().t(QString::fromLatin1(key)); }

// A widget that sits in no BottomSheet counts as open, so it also works on its own.
bool CommentsSheet::closed() const
{
    const BottomSheet *sheet = BottomSheet::of(this);
    return sheet && !sheet->isOpen();
}

// False as well when nothing is playing.
bool CommentsSheet::isCurrentTrack() const
{
    const auto &np = m_player->nowPlaying();
    return np && np->track.id == m_trackId;
}

// Sets every translated text, and the placeholder for the current reply target, which is why
// `setReplyTarget` calls it too. The loops cover the whole pools, hidden rows included, so a row
// that comes back later has the right language.
void CommentsSheet::relabel()
{
    m_hotChip->setText(t("comment.hot"));
    m_newChip->setText(t("comment.new"));
    m_fail->setText(t("comment.fail"));
    m_empty->setText(t("comment.empty"));
    input()->setPlaceholderText(m_replyToId ? t("comment.reply_to").replace(QStringLiteral("{n}"), m_replyToName)
                                            : t("comment.placeholder"));
    for (CommentRow *row : std::as_const(m_pinned))
        row->setTexts(t("comment.hot"), t("comment.reply"));
    for (CommentRow *row : std::as_const(m_thread))
        row->setTexts(t("comment.hot"), t("comment.reply"));
    if (BottomSheet *sheet = BottomSheet::of(this))
        sheet->setCloseName(t("common.close"));
    refreshTimeChip();
}

// The comment rows are absent here because each follows restyles by itself.
void CommentsSheet::applyColors()
{
    Ink::set(m_title, ClmColors::fg);
    Ink::set(m_fail, ClmColors::mutedInk());
    Ink::set(m_empty, ClmColors::mutedInk());
    const QString style = chipStyle();
    for (QPushButton *chip : {m_hotChip, m_newChip, m_timeChip})
        chip->setStyleSheet(style);
    QPalette divider = m_divider->palette();
    divider.setColor(QPalette::WindowText, ClmColors::border);
    m_divider->setPalette(divider);
    m_send->setColor(ClmColors::onAccent());
    m_send->setFill(ClmColors::accent);
}

// Shows the chip only while this sheet's track is the one in the player; its time follows the
// player's position.
void CommentsSheet::refreshTimeChip()
{
    const bool current = isCurrentTrack();
    m_timeChip->setVisible(current);
    if (current)
        m_timeChip->setText(t("comment.at_time") + QLatin1Char(' ') + CommentThread::formatPosition(m_player->position()));
}

// Redraws from the members alone and fetches nothing. Loading wins over an error, and an error
// over the list.
void CommentsSheet::showLists()
{
    // Both chips are set from `m_sort`, because a click on the chosen chip has just unchecked it.
    m_hotChip->setChecked(m_sort == QLatin1String("hot"));
    m_newChip->setChecked(m_sort == QLatin1String("new"));
    m_send->setEnabled(!m_sending);
    m_progress->setVisible(m_loading);
    m_fail->setVisible(!m_loading && m_error.has_value());
    const bool list = !m_loading && !m_error;
    m_scroll->setVisible(list);
    // While the list is hidden the rows and the shown counts stay as they were.
    if (!list)
        return;

    const CommentThread thread = CommentThread::build(m_comments);
    const QList<CommentLine> pinned = CommentThread::pinnedLines(m_hotComments);
    const QList<CommentLine> rest = thread.threadLines(m_hotComments);
    // Gives a new row its texts, which `relabel` could not set before the row existed, and ties
    // its signals to the sheet. The id comes with the signal, so the row may show other comments
    // later.
    const auto wire = [this](CommentRow *row) {
        row->setTexts(t("comment.hot"), t("comment.reply"));
        connect(row, &CommentRow::likeRequested, this, [this](qint64 id) { fireAndForget(_like(id)); });
        connect(row, &CommentRow::replyRequested, this, [this](qint64 id, const QString &name) {
            setReplyTarget(id, name);
            input()->setFocus();
        });
    };
    fillRows(m_pinnedBox, m_pinned, pinned, m_scroll->widget(), wire);
    fillRows(m_threadBox, m_thread, rest, m_scroll->widget(), wire);
    m_pinnedShown = int(pinned.size());
    m_threadShown = int(rest.size());
    m_divider->setVisible(!pinned.isEmpty());
    // Depends on the roots that are not hot, so the notice can also stand below pinned comments.
    m_empty->setVisible(!thread.hasShownRoots(m_hotComments));
}

// The pool may be longer than what is shown; the visible rows are its first `m_pinnedShown`.
QList<CommentRow *> CommentsSheet::pinnedRows() const { return m_pinned.mid(0, m_pinnedShown); }

QList<CommentRow *> CommentsSheet::threadRows() const { return m_thread.mid(0, m_threadShown); }

// Follows the same order as `showLists`, and gives the translated failure text, not the stored
// error.
QString CommentsSheet::statusText() const
{
    if (m_loading)
        return QString();
    if (m_error)
        return m_fail->text();
    // `isVisibleTo` looks no higher than the list's content, so the answer holds even if the sheet
    // itself is not on screen.
    return m_empty->isVisibleTo(m_scroll->widget()) ? m_empty->text() : QString();
}

// Without an id the name is dropped too, and the placeholder goes back to the ordinary one.
void CommentsSheet::setReplyTarget(std::optional<qint64> id, const QString &name)
{
    m_replyToId = id;
    m_replyToName = id ? name : QString();
    relabel();
}

void CommentsSheet::snack(const QString &text) { SnackBarHost::showText(this, text); }

void CommentsSheet::snackNeedSignIn() { snack(t("comment.need_signin")); }

// The order must be set before `_load` starts, which uses it for the chips and the query. Choosing
// the same order again reloads.
void CommentsSheet::chooseSort(const QString &sort)
{
    m_sort = sort;
    fireAndForget(_load());
}

QCoro::Task<> CommentsSheet::_load()
{
    QPointer<CommentsSheet> self(this);
    // Say Hot starts load 1 and New then starts load 2. Whenever the reply to 1 arrives, 1 no
    // longer equals the counter and it is dropped, and the ring stays until load 2 ends.
    const int generation = ++m_loadGeneration;
    m_loading = true;
    m_error.reset();
    showLists();
    ApiClient *api = m_api;
    std::optional<QString> failure;
    JsonList comments, hot;
    try {
        const JsonValue reply = co_await api->get(commentsPath(m_trackId), sortQuery(m_sort));
        comments = replyList(reply, "comments");
        hot = replyList(reply, "hot");
    } catch (const std::exception &e) {
        logSetAside(lcUi, "Loading comments");
        // Only noted here; it is applied below, after the check that success and failure share.
        failure = errorText(e);
    }
    // A sheet that closed, or a load that a newer one (another order) has
    // replaced, changes nothing.
    if (!self || self->closed() || generation != self->m_loadGeneration)
        co_return;
    if (failure) {
        // The earlier lists stay in the members, but the error keeps them hidden until a new load
        // clears it.
        m_error = failure;
    } else {
        m_comments = comments;
        m_hotComments = hot;
    }
    m_loading = false;
    showLists();
}

// Posts the field's text as a comment or as a reply to the current target. The sign-in check comes
// first, so a signed-out user gets the hint even with an empty field.
QCoro::Task<> CommentsSheet::_send()
{
    if (!m_api->signedIn()) {
        snackNeedSignIn();
        co_return;
    }
    QString text = input()->text().trimmed();
    if (text.isEmpty() || m_sending)
        co_return;
    // A time is added only to a top-level comment, with the chip on, this track in the player and
    // past its start. At 65 000 ms "nice" becomes "[1:05] nice"; text that already begins with "["
    // stays as typed.
    if (m_attachTime && !m_replyToId && isCurrentTrack() && m_player->position() > 0
        && !text.startsWith(QLatin1Char('[')))
        text = stamped(text, m_player->position());

    QPointer<CommentsSheet> self(this);
    // Must be set before the first wait, so that a second Return meanwhile ends at the check
    // above.
    m_sending = true;
    m_send->setEnabled(false);
    std::optional<QString> failure;
    try {
        // The body is built before the wait, so choosing another reply target meanwhile does not
        // change this comment.
        co_await m_api->post(commentsPath(m_trackId), sendBody(text, m_replyToId));
    } catch (const std::exception &e) {
        logSetAside(lcUi, "Sending a comment");
        failure = formatApiError(e);
    }
    if (!self || self->closed())
        co_return;
    // Released before the failure is handled, so the user can try again; the text and the reply
    // target are still in place then.
    m_sending = false;
    m_send->setEnabled(true);
    if (failure) {
        snack(*failure);
        co_return;
    }
    input()->clear();
    setReplyTarget(std::nullopt, QString());
    co_await _load();
}

// The heart and the count are not changed in advance: they change when the reload after a
// successful post redraws the rows. A failed like shows a message and leaves the list alone.
QCoro::Task<> CommentsSheet::_like(qint64 id)
{
    if (!m_api->signedIn()) {
        snackNeedSignIn();
        co_return;
    }
    QPointer<CommentsSheet> self(this);
    std::optional<QString> failure;
    try {
        co_await m_api->post(likePath(id));
    } catch (const std::exception &e) {
        logSetAside(lcUi, "Liking a comment");
        failure = formatApiError(e);
    }
    if (!self || self->closed())
        co_return;
    if (failure) {
        snack(*failure);
        co_return;
    }
    co_await _load();
}
