/*
 * Draws one row from a copy of the theme, its own selected flag and the button's hover, press and
 * focus state. A click does not select the tile: it only emits the button's signals, and the owner
 * calls setSelected in response. Both setters request a repaint, since nothing drawn is cached.
 */
#include "ui/shell/mac_nav_tile.h"

#include "ui/kit/painting.h"
#include "ui/widgets/player_style.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>

namespace {
constexpr int kTileHeight = 32;
constexpr int kTileWidth = 200; // the sidebar's width less its margins
} // namespace

MacNavTile::MacNavTile(const PlatformTheme &theme, Icons::Name icon, QWidget *parent)
    : QAbstractButton(parent), m_theme(theme), m_icon(icon)
{
    // Tab alone gives focus under this policy, so a click has to move it by hand in the handler
    // below.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFixedHeight(kTileHeight);
    // A click on a tile takes the focus from another tile, so that the ring
    // of a keyboard visit does not stay on a tab that is no longer selected.
    connect(this, &QAbstractButton::pressed, this, [this]() {
        if (qobject_cast<MacNavTile *>(QApplication::focusWidget()) && !hasFocus())
            setFocus(Qt::MouseFocusReason);
    });
}

void MacNavTile::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
    update();
}

void MacNavTile::setTheme(const PlatformTheme &theme)
{
    m_theme = theme;
    update();
}

QSize MacNavTile::sizeHint() const { return {kTileWidth, kTileHeight}; }

void MacNavTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = Painting::roundedRect(area, 7);
    // Selection wins over hover and press, so a selected tile looks the same under the pointer.
    if (m_selected)
        p.fillPath(shape, m_theme.railIndicator);
    else if (underMouse() || isDown())
        p.fillPath(shape, Painting::withAlpha(m_theme.onSurface, isDown() ? 0.10 : 0.06));
    // The ring needs both focus and the window's mark that focus last moved by keyboard, so focus
    // taken by a click does not draw it by itself.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        p.setPen(QPen(Painting::withAlpha(m_theme.primary, 0.7), 1.5));
        p.drawPath(shape);
    }

    const QRectF iconRect(12, (height() - 18) / 2.0, 18, 18);
    // The unselected state is normally an outline; MusicNotes is painted by the filled routine in
    // both states and only dimmed.
    if (m_selected)
        Icons::paint(p, iconRect, m_icon, m_theme.railSelectedInk);
    else if (m_icon == Icons::MusicNotes)
        Icons::paint(p, iconRect, m_icon, Painting::withAlpha(m_theme.onSurface, 0.7));
    else
        Icons::paintOutlined(p, iconRect, m_icon, Painting::withAlpha(m_theme.onSurface, 0.7), 1.6);

    p.setFont(PlayerStyle::font(13, m_selected ? QFont::DemiBold : QFont::Medium));
    p.setPen(m_selected ? m_theme.railSelectedInk : m_theme.onSurface);
    // The icon ends at 30 and the label starts at 40. At the hinted width of 200 that leaves 152
    // px, and longer texts are cut with an ellipsis.
    const QRect labelRect = rect().adjusted(40, 0, -8, 0);
    p.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(text(), Qt::ElideRight, labelRect.width()));
}

void MacNavTile::keyPressEvent(QKeyEvent *event)
{
    // click() runs the whole press and release, so listeners get the same signals as from the
    // mouse; other keys keep the base class's handling.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}
