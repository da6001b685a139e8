/*
 * Holds a colour and, where ClmColors has a slot for it, a pointer to that slot. Each announced
 * restyle reads the colour again through the pointer; without one it only repaints.
 */
#include "ui/kit/surface_panel.h"

#include "ui/kit/clm_colors.h"
#include "ui/kit/restyle.h"

SurfacePanel::SurfacePanel(QWidget *parent, const QColor &background, qreal radius) : QWidget(parent), m_radius(radius)
{
    setBackground(background);
    Restyle::follow(this, [this]() {
        if (m_slot)
            m_background = *m_slot;
        update();
    });
}

void SurfacePanel::setBackground(const QColor &background)
{
    m_background = background;
    m_slot = ClmColors::surfaceSlot(background);
    update();
}

QColor SurfacePanel::background() const
{
    return m_background.isValid() ? m_background : palette().color(QPalette::Window);
}
