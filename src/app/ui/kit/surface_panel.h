#pragma once
#include <QColor>
#include <QWidget>

// The painted surface of a sheet or a dialog. A background that is one of the
// palette's surface colours (bg, elevated, card) follows the palette when it
// changes; any other colour stays as given. An invalid colour paints with the
// toolkit palette's window colour.
class SurfacePanel : public QWidget {
public:
    SurfacePanel(QWidget *parent, const QColor &background, qreal radius);

    void setBackground(const QColor &background);
    QColor background() const;

protected:
    qreal radius() const { return m_radius; }

private:
    QColor m_background;
    const QColor *m_slot = nullptr;
    qreal m_radius;
};
