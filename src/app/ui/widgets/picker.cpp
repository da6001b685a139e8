/*
 * Dresses a combo box with one style sheet built from the current palette and draws the arrow
 * itself. The constructor applies the sheet once and registers the same step for palette changes,
 * while painting reads its colours afresh each time.
 */
#include "ui/widgets/picker.h"

#include "ui/kit/clm_colors.h"
#include "ui/kit/icons.h"
#include "ui/kit/restyle.h"

#include <QPainter>

namespace {
constexpr int kArrowBox = 28;
constexpr int kArrowSize = 20;
} // namespace

Picker::Picker(QWidget *parent) : QComboBox(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    restyle();
    Restyle::follow(this, [this]() { restyle(); });
}

// The focus rule thickens the border by one pixel and takes one off each padding: 1 + 12 and 2 +
// 11 both start the text at 13px, so it does not shift on focus.
void Picker::restyle()
{
    // The style draws no arrow box of its own (it would put a sunken edge
    // inside the rounded border); the arrow is painted over the box.
    setStyleSheet(QStringLiteral("QComboBox{background:%4;color:%1;border:1px solid %2;border-radius:10px;"
                                 "padding:8px %6px 8px 12px;}"
                                 "QComboBox:focus{border:2px solid %3;padding:7px %7px 7px 11px;}"
                                 "QComboBox::drop-down{border:none;width:0px;}"
                                 "QComboBox::down-arrow{image:none;}"
                                 "QComboBox QAbstractItemView{background:%4;color:%1;"
                                 "selection-background-color:%3;selection-color:%5;}")
                      .arg(ClmColors::fg.name(), ClmColors::border.name(), ClmColors::accent.name(), ClmColors::elevated.name(),
                           ClmColors::onAccent().name(), QString::number(kArrowBox), QString::number(kArrowBox - 1)));
    update();
}

void Picker::paintEvent(QPaintEvent *event)
{
    QComboBox::paintEvent(event);
    QPainter p(this);
    // In a picker 200 wide the box starts at x 168 and ends 4px before the edge.
    const QRect box(width() - kArrowBox - 4, 0, kArrowBox, height());
    Icons::paintCentred(p, box, Icons::ExpandMore, isEnabled() ? ClmColors::mutedInk() : ClmColors::border, kArrowSize);
}
