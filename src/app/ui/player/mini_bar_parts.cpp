/*
 * Holds the pieces both bars of the mini player build on, so their transport rows have the same
 * buttons, sizes and order. The functions keep no state of their own.
 */
#include "ui/player/mini_bar_parts.h"

#include "ui/kit/plain_label.h"
#include "ui/widgets/clm_button.h"

#include <QBoxLayout>

namespace MiniBarParts {

QColor ecoGreen() { return QColor::fromRgba(0xFF3DDC97); }

void setTextIfChanged(PlainLabel *label, const QString &text)
{
    if (label->text() != text)
        label->setText(text);
}

// The button pointers are references to the caller's members and are overwritten here; `owner`
// becomes the Qt parent and deletes the buttons.
void addTransportButtons(QWidget *owner, QBoxLayout *row, const QString &prefix, ClmButton *&queue,
                         ClmButton *&previous, ClmButton *&play, ClmButton *&next)
{
    queue = new ClmButton(Icons::Queue, owner);
    queue->setObjectName(prefix + QStringLiteral("Queue"));
    queue->setGlyphSize(22);
    previous = new ClmButton(Icons::SkipPrevious, owner);
    previous->setObjectName(prefix + QStringLiteral("Previous"));
    play = new ClmButton(Icons::Play, owner);
    play->setObjectName(prefix + QStringLiteral("PlayPause"));
    play->setGlyphSize(22);
    play->setPadding(7);
    next = new ClmButton(Icons::SkipNext, owner);
    next->setObjectName(prefix + QStringLiteral("Next"));
    // The order of this list is the order on screen, left to right.
    for (ClmButton *b : {queue, previous, play, next})
        row->addWidget(b, 0, Qt::AlignVCenter);
}

} // namespace MiniBarParts
