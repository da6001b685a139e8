/*
 * Builds the widgets a library screen is put together from: a centred gate of two texts, a page
 * that swaps that gate for a virtualised list, and a bar of three tabs. Rows enter through the
 * page, which hands them to its model and shows the gate when there are none; the painter then
 * draws straight from the model. In the tab bar a click and a caller go through the same setter,
 * which signals only a real change. The gate and the bar take their colours in callbacks
 * registered with Restyle.
 */
#include "ui/library/library_lists.h"

#include "ui/kit/row_covers.h"

#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/ink.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/kit/virtual_list.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/player_style.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

EmptyGate::EmptyGate(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("emptyGate"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(16, 16, 16, 24);
    m_column->setSpacing(8);
    m_column->addStretch(1);
    m_title = new PlainLabel(this);
    m_title->setObjectName(QStringLiteral("gateTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    m_body = new PlainLabel(this);
    m_body->setObjectName(QStringLiteral("gateBody"));
    m_body->setAlignment(Qt::AlignCenter);
    m_body->setWordWrap(true);
    m_body->setFont(PlayerStyle::font(14));
    m_column->addWidget(m_title);
    m_column->addWidget(m_body);
    m_column->addStretch(1);
    Restyle::follow(this, [this]() { restyle(); });
    restyle();
}

void EmptyGate::setTexts(const QString &title, const QString &body)
{
    m_title->setText(title);
    // The title goes into the choice of its font, so the font is chosen anew with each text.
    m_title->setFont(Fonts::display(22, title));
    m_body->setText(body);
}

QString EmptyGate::titleText() const { return m_title->text(); }

QString EmptyGate::bodyText() const { return m_body->text(); }

// The control is appended after the closing stretch, so it sits at the foot of the gate while the
// texts stay centred in the space above it.
void EmptyGate::addAction(QWidget *action)
{
    action->setParent(this);
    m_column->addSpacing(8);
    m_column->addWidget(action, 0, Qt::AlignHCenter);
}

void EmptyGate::restyle()
{
    Ink::set(m_title, ClmColors::fg);
    Ink::set(m_body, ClmColors::mutedInk());
}

LibraryListPage::LibraryListPage(int rowHeight, QWidget *parent) : QWidget(parent)
{
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_gate = new EmptyGate(this);
    m_list = new VirtualList(this);
    m_list->setObjectName(QStringLiteral("libraryList"));
    m_list->setRowHeight(rowHeight);
    m_list->setMaxRowWidth(kMaxRowWidth);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setFocusPolicy(Qt::StrongFocus);
    m_model = new LibraryRowsModel(this);
    m_covers = new RowCovers(96, this);
    auto painter = std::make_unique<LibraryRowPainter>(m_covers);
    // The plain pointer must be taken before the move, which leaves the unique_ptr empty. The list
    // owns the painter from then on.
    m_painter = painter.get();
    m_list->setRowPainter(std::move(painter));
    m_list->setModel(m_model);
    // A cover that arrives later repaints only the rows that show its address, which replaces
    // their placeholders.
    connect(m_covers, &RowCovers::loaded, m_model, &LibraryRowsModel::coverReady);
    m_stack->addWidget(m_gate);
    m_stack->addWidget(m_list);
    m_stack->setCurrentWidget(m_gate);
}

void LibraryListPage::setRows(QList<LibraryRow> rows)
{
    // Read before the move: afterwards `rows` can no longer be asked whether it held anything.
    const bool empty = rows.isEmpty();
    m_model->setRows(std::move(rows));
    m_stack->setCurrentWidget(empty ? static_cast<QWidget *>(m_gate) : m_list);
}

bool LibraryListPage::isEmptyShown() const { return m_stack->currentWidget() == m_gate; }

LibraryTabBar::LibraryTabBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("libraryTabs"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 2);
    row->setSpacing(4);
    for (int i = 0; i < 3; ++i) {
        auto *tab = new ClmButton(this);
        tab->setObjectName(QStringLiteral("libraryTab%1").arg(i));
        tab->setTextFont(PlayerStyle::font(14, QFont::DemiBold));
        tab->setPadding(12);
        tab->setCheckable(true);
        tab->setFocusPolicy(Qt::StrongFocus);
        connect(tab, &QAbstractButton::clicked, this, [this, i]() { setCurrentIndex(i); });
        m_tabs << tab;
        row->addWidget(tab);
    }
    row->addStretch(1);
    // The index is 0 already, so this ticks and colours the first tab without emitting
    // currentChanged.
    setCurrentIndex(0);
    Restyle::follow(this, [this]() { restyle(); });
}

void LibraryTabBar::setLabels(const QStringList &labels)
{
    // Stops at the shorter of the two lists, so surplus labels are dropped and tabs without one
    // keep their text.
    for (int i = 0; i < m_tabs.size() && i < labels.size(); ++i)
        m_tabs[i]->setText(labels.at(i));
    updateGeometry();
    update();
}

void LibraryTabBar::setCurrentIndex(int index)
{
    if (index < 0 || index >= m_tabs.size())
        return;
    const bool changed = index != m_current;
    m_current = index;
    // A click has already toggled the checkable button itself, so clicking the current tab would
    // leave it unticked. The loop therefore runs even when the index is unchanged.
    for (int i = 0; i < m_tabs.size(); ++i)
        m_tabs[i]->setChecked(i == index);
    restyle();
    if (changed)
        Q_EMIT currentChanged(index);
}

void LibraryTabBar::restyle()
{
    for (int i = 0; i < m_tabs.size(); ++i)
        m_tabs[i]->setColor(i == m_current ? ClmColors::legible(ClmColors::accent, ClmColors::bg) : ClmColors::mutedInk());
    update();
}

void LibraryTabBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRect(0, height() - 1, width(), 1), ClmColors::border);
    if (m_current < 0 || m_current >= m_tabs.size())
        return;
    // The line hangs on the button's real geometry, 8 pixels in from either side: a tab 100 wide
    // at x = 0 gets a line from 8 that is 84 long.
    const QRect tab = m_tabs.at(m_current)->geometry();
    p.setPen(Qt::NoPen);
    p.setBrush(ClmColors::accent);
    p.drawRoundedRect(QRectF(tab.left() + 8, height() - 3, tab.width() - 16, 3), 1.5, 1.5);
}
