#pragma once
#include <QList>
#include <QModelIndex>
#include <QRect>
#include <QString>

class QPainter;

// A painted button inside a row of a VirtualList. `id` is the owner's own
// number for it (VirtualList::buttonClicked reports it); `rect` is in the
// same coordinates as the row's rect. A press on a drag handle starts a
// reorder drag of its row (when the list is reorderable) instead of a click.
struct ListRowButton {
    int id = 0;
    QRect rect;
    QString toolTip;
    bool dragHandle = false;
};

// Paints the rows of a VirtualList: the list calls it for the rows that are
// on screen only, and asks it where a row's buttons are when it hit-tests a
// press or the pointer. It holds no per-row state; everything a row shows
// comes from the model through `index` and from the state flags below.
//
// The list paints what every list shares before it calls paint(): the hover,
// selection and focus marks, the soft circle under a hovered or pressed
// button, and the raised surface of a lifted row. The painter draws the
// row's content (texts, icons, the buttons' glyphs) over it. Colours are read
// while painting (ClmColors), so a restyle only needs a repaint.
class ListRowPainter {
public:
    struct Row {
        QModelIndex index;
        QRect rect;             // the row, in the list's viewport
        bool hovered = false;   // the pointer is over it
        bool selected = false;  // the list's current row
        bool focused = false;   // selected and the list has the keyboard focus
        bool lifted = false;    // being dragged
        int hoveredButton = -1; // the id of the button under the pointer, else -1
        int pressedButton = -1; // the id of the button held down, else -1
    };

    virtual ~ListRowPainter() = default;

    virtual void paint(QPainter &painter, const Row &row) const = 0;
    // The row's buttons, for a row at `rect`. None by default.
    virtual QList<ListRowButton> buttons(const QModelIndex &index, const QRect &rect) const
    {
        Q_UNUSED(index);
        Q_UNUSED(rect);
        return {};
    }
};
