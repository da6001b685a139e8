/*
 * Builds the frame that catalogue pages share: a bar with back button, title and actions, a busy
 * line, an optional toolbar, and a stack showing either the row list or a centred ring or message.
 * showList(), showLoading() and showMessage() switch the stack and record the choice in m_body.
 * placeColumns() keeps the header and toolbar in line with the rows whenever the list's viewport
 * is resized. The player, the API client and the language come from the current AppScope, and the
 * code here copes with there being none.
 */
#include "ui/browse/catalog_page.h"

#include "domain/api/api_client.h"
#include "platform/app_scope.h"
#include "state/locale_state.h"
#include "state/player_state.h"
#include "ui/browse/catalog_row_painter.h"
#include "ui/browse/catalog_rows_model.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/navigator.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/kit/virtual_list.h"
#include "ui/player/player_screen.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/player_style.h"
#include "ui/widgets/progress_line.h"
#include "ui/widgets/progress_ring.h"
#include "ui/widgets/song_select.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPaintEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {
// A header column whose height follows its width (wrapping texts).
class HeaderColumn : public QWidget {
public:
    using QWidget::QWidget;
    bool hasHeightForWidth() const override { return true; }
    // A text that wraps onto more lines in a narrow window makes the header taller, so the height
    // is worked out from the width offered.
    int heightForWidth(int width) const override
    {
        if (!layout())
            return 0;
        // Without a wrapping child the layout has no height for a width.
        const int h = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : -1;
        // -1 marks a layout that cannot give a height for a width; its ordinary size hint is used
        // then.
        return h >= 0 ? h : layout()->totalSizeHint().height();
    }
};
} // namespace

CatalogPage::CatalogPage(QWidget *parent) : QWidget(parent)
{
    // Looked up once and kept, unlike the client and the player, which are looked up at each call.
    // Without a scope it stays unset and strings() falls back to default texts.
    if (AppScope *scope = AppScope::current())
        m_locale = scope->read<LocaleState>();

    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);

    auto *bar = new QHBoxLayout();
    bar->setContentsMargins(8, 8, kSideMargin, 8);
    bar->setSpacing(8);
    m_back = new ClmButton(Icons::Back, this);
    m_back->setObjectName(QStringLiteral("backButton"));
    m_back->setFocusPolicy(Qt::StrongFocus);
    m_title = new PlainLabel(this);
    m_title->setObjectName(QStringLiteral("pageTitle"));
    m_title->setElideMode(Qt::ElideRight);
    // Ignored keeps a long title from widening the page: the label takes the room the buttons
    // leave and elides the rest.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_actions = new QHBoxLayout();
    m_actions->setSpacing(4);
    bar->addWidget(m_back);
    bar->addWidget(m_title, 1);
    bar->addLayout(m_actions);
    m_column->addLayout(bar);

    m_progress = new ProgressLine(this);
    m_progress->setObjectName(QStringLiteral("busyLine"));
    m_column->addWidget(m_progress);

    m_stack = new QStackedLayout();
    m_column->addLayout(m_stack, 1);

    const RowList rows = makeRowList(this, QStringLiteral("catalogList"));
    m_list = rows.list;
    m_painter = rows.painter;
    m_rows = rows.rows;
    // The rows are laid out in the viewport, whose width can change without the page's own, so its
    // resizes are the ones to watch.
    m_list->viewport()->installEventFilter(this);
    m_header = new HeaderColumn();
    m_header->setObjectName(QStringLiteral("catalogHeader"));
    // Inside the list's viewport labels would take the Text role; the
    // header's texts are page texts (WindowText), as ink setters expect.
    m_header->setBackgroundRole(QPalette::Window);
    m_header->setForegroundRole(QPalette::WindowText);
    m_headerColumn = new QVBoxLayout(m_header);
    // These are the margins placeColumns() gives for an inset of 0; change both together.
    m_headerColumn->setContentsMargins(CatalogRowPainter::kSideMargin + 12, 8, kSideMargin + 8, 8);
    m_headerColumn->setSpacing(10);
    m_list->setHeader(m_header);
    m_stack->addWidget(m_list);

    m_center = new QWidget(this);
    m_center->setObjectName(QStringLiteral("catalogCenter"));
    auto *center = new QVBoxLayout(m_center);
    center->setContentsMargins(32, 24, 32, 48);
    center->setSpacing(16);
    center->addStretch(1);
    m_ring = new ProgressRing(m_center);
    center->addWidget(m_ring, 0, Qt::AlignHCenter);
    m_message = new PlainLabel(m_center);
    m_message->setObjectName(QStringLiteral("centerMessage"));
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setFont(PlayerStyle::font(15));
    center->addWidget(m_message);
    center->addStretch(1);
    m_stack->addWidget(m_center);

    QPointer<CatalogPage> self(this);
    connect(m_back, &QAbstractButton::clicked, this, [self]() {
        if (self)
            Navigator::popFrom(self);
    });
    restyle();
    Restyle::follow(this, [this]() { restyle(); });
}

CatalogPage::~CatalogPage() = default;

CatalogPage::RowList CatalogPage::makeRowList(QWidget *parent, const QString &objectName)
{
    auto *list = new VirtualList(parent);
    list->setObjectName(objectName);
    list->setRowHeight(kRowHeight);
    list->setMaxRowWidth(kMaxContentWidth);
    list->setRowRadius(14);
    auto painter = std::make_unique<CatalogRowPainter>();
    // The list takes ownership of the painter on the next line. This plain pointer is for later
    // calls such as setToolTips() and is valid only while the list keeps that painter.
    CatalogRowPainter *painterRef = painter.get();
    list->setRowPainter(std::move(painter));
    auto *rows = new CatalogRowsModel(parent);
    list->setModel(rows);
    return RowList{list, painterRef, rows};
}

void CatalogPage::setTitle(const QString &title)
{
    m_title->setText(title);
    // The font depends on the text as well as the size, so a new title needs its font chosen
    // again.
    m_title->setFont(PlayerStyle::display(22, title));
}

QString CatalogPage::title() const { return m_title->text(); }

void CatalogPage::setBusy(bool busy) { m_progress->setRunning(busy); }

bool CatalogPage::isBusy() const { return m_progress->isRunning(); }

void CatalogPage::setToolbar(QWidget *toolbar)
{
    // Without this return, setting the toolbar already in place would mark it for deletion.
    if (m_toolbar == toolbar)
        return;
    // A button of the old toolbar that had the focus hands it to the list.
    const bool hadFocus = m_toolbar && m_toolbar->isAncestorOf(QApplication::focusWidget());
    // Deletion waits for the event loop, so a button of the old toolbar may cause this call from
    // its own click handler.
    if (m_toolbar)
        m_toolbar->deleteLater();
    m_toolbar = toolbar;
    if (toolbar) {
        toolbar->setParent(this);
        // Needs m_toolbar to be set already, and gives the new toolbar its margins before it is
        // first shown.
        placeColumns();
        // Place 0 holds the bar and 1 the busy line, so the toolbar lands between them and the
        // stack. Adding anything above it changes this number.
        m_column->insertWidget(2, toolbar);
        toolbar->show();
        if (hadFocus) {
            const QList<QWidget *> children = toolbar->findChildren<QWidget *>();
            for (QWidget *child : children) {
                // The test is for the tab bit, so a child with StrongFocus counts too. The first
                // match takes over the focus the old toolbar had.
                if (child->focusPolicy() & Qt::TabFocus) {
                    child->setFocus(Qt::OtherFocusReason);
                    break;
                }
            }
        }
    } else if (hadFocus) {
        m_list->setFocus(Qt::OtherFocusReason);
    }
}

void CatalogPage::showList()
{
    m_body = Body::List;
    m_stack->setCurrentWidget(m_list);
}

void CatalogPage::showLoading()
{
    m_body = Body::Loading;
    m_message->clear();
    m_message->hide();
    m_ring->show();
    if (m_messageAction)
        m_messageAction->deleteLater();
    m_stack->setCurrentWidget(m_center);
}

bool CatalogPage::showLoadingOrError(bool loading, const std::optional<QString> &error)
{
    if (loading)
        showLoading();
    else if (error)
        showMessage(*error);
    // Loading wins when an error is present too. A false result means nothing was switched, and
    // the caller still has to show its list.
    return loading || error;
}

void CatalogPage::showMessage(const QString &text, QWidget *action)
{
    m_body = Body::Message;
    m_ring->hide();
    m_message->setText(text);
    m_message->show();
    // The page takes over the action widget and deletes it when another message or the loading
    // ring replaces it. Passing the same widget again keeps it.
    if (m_messageAction && m_messageAction != action)
        m_messageAction->deleteLater();
    m_messageAction = action;
    if (action) {
        action->setParent(m_center);
        // The cast holds because the constructor gives m_center a QVBoxLayout. The action goes
        // right below the message, above the closing stretch that keeps the group centred.
        auto *column = static_cast<QVBoxLayout *>(m_center->layout());
        column->insertWidget(column->indexOf(m_message) + 1, action, 0, Qt::AlignHCenter);
        action->show();
    }
    m_stack->setCurrentWidget(m_center);
}

// The label keeps its text after showList(), so m_body decides whether a message is really on
// show.
QString CatalogPage::messageText() const { return m_body == Body::Message ? m_message->text() : QString(); }

QCoro::Task<> CatalogPage::playTracks(QList<Track> tracks, QString label, int start)
{
    PlayerState *player = playerState();
    if (tracks.isEmpty() || !player)
        co_return;
    // With 5 tracks a start of 9 becomes 4 and -1 becomes 0. The empty list has to be turned away
    // first, as its upper bound would be -1.
    const int index = qBound(0, start, int(tracks.size()) - 1);
    QCoro::Task<> started = player->playQueue(tracks, label, false, index);
    co_await PlayerScreen::playAndOpen(this, std::move(started));
}

void CatalogPage::setTabChain(const QList<QWidget *> &beforeToolbar, const QList<QWidget *> &afterToolbar)
{
    QList<QWidget *> chain{m_back};
    chain << beforeToolbar;
    // Only a song selection toolbar adds its buttons here; with another kind or none the chain
    // runs straight on.
    if (auto *select = qobject_cast<SongSelectToolbar *>(m_toolbar.data())) {
        for (QAbstractButton *b : select->buttons())
            chain.append(b);
    }
    chain << afterToolbar << m_list;
    // setTabOrder() links one pair at a time, so the pairs are set from front to back: first with
    // second, then second with third.
    for (int i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain.at(i - 1), chain.at(i));
}

ApiClient *CatalogPage::apiClient()
{
    AppScope *scope = AppScope::current();
    return scope ? scope->read<ApiClient>() : nullptr;
}

PlayerState *CatalogPage::playerState()
{
    AppScope *scope = AppScope::current();
    return scope ? scope->read<PlayerState>() : nullptr;
}

AppStrings CatalogPage::strings() const { return m_locale ? m_locale->s() : AppStrings(); }

// Worked out at each call, because the readable shade depends on the current background.
QColor CatalogPage::errorInk() { return ClmColors::legible(QColor::fromRgb(0xE5484D), ClmColors::bg); }

PlainLabel *CatalogPage::makeErrorLine(QWidget *parent)
{
    auto *line = new PlainLabel(parent);
    line->setObjectName(QStringLiteral("errorLine"));
    line->setWordWrap(true);
    line->setFont(PlayerStyle::font(14));
    line->hide();
    // This covers later colour changes; the call below sets the first colour.
    Restyle::follow(line, [line]() { PlayerStyle::setInk(line, errorInk()); });
    PlayerStyle::setInk(line, errorInk());
    return line;
}

void CatalogPage::setErrorLine(PlainLabel *line, const QString &text)
{
    line->setText(text);
    // A hidden line takes no room in its layout, so an empty text leaves no gap in the header.
    line->setVisible(!text.isEmpty());
}

PlainLabel *CatalogPage::makeMutedLine(QWidget *parent)
{
    auto *line = new PlainLabel(parent);
    line->setWordWrap(true);
    line->setFont(PlayerStyle::font(14));
    Restyle::follow(line, [line]() { PlayerStyle::setInk(line, ClmColors::mutedInk()); });
    PlayerStyle::setInk(line, ClmColors::mutedInk());
    return line;
}

void CatalogPage::restyle()
{
    const AppStrings s = strings();
    m_back->setColor(ClmColors::fg);
    m_back->setToolTip(s.t(QStringLiteral("common.back")));
    m_title->setFont(PlayerStyle::display(22, m_title->text()));
    PlayerStyle::setInk(m_title, ClmColors::fg);
    PlayerStyle::setInk(m_message, ClmColors::mutedInk());
    m_painter->setToolTips(s.t(QStringLiteral("common.play")), s.t(QStringLiteral("common.select")));
    update();
    m_list->viewport()->update();
}

void CatalogPage::placeColumns()
{
    // Half of the width left over beside the rows: a viewport 200 wider than kMaxContentWidth
    // gives 100, a narrower one gives 0.
    const int inset = qMax(0, (m_list->viewport()->width() - kMaxContentWidth) / 2);
    const QMargins header(inset + CatalogRowPainter::kSideMargin + 12, 8, inset + kSideMargin + 8, 8);
    // This runs at every viewport resize, so margins are written only when they differ.
    if (m_headerColumn->contentsMargins() != header)
        m_headerColumn->setContentsMargins(header);
    if (m_toolbar) {
        const QMargins bar(inset + CatalogRowPainter::kSideMargin + 12, 4, inset + kSideMargin + 8, 4);
        if (m_toolbar->contentsMargins() != bar)
            m_toolbar->setContentsMargins(bar);
    }
}

bool CatalogPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list->viewport() && event->type() == QEvent::Resize)
        placeColumns();
    // The resize is only observed here; the viewport still receives it.
    return QWidget::eventFilter(watched, event);
}

void CatalogPage::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.fillRect(event->rect(), ClmColors::bg);
}
