#pragma once
#include <QColor>
#include <QString>

class ClmButton;
class PlainLabel;
class QBoxLayout;
class QWidget;

// What the two faces of the mini player share.
namespace MiniBarParts {
// The corner radius of both bars.
constexpr qreal kRadius = 18;

QColor ecoGreen();
// Sets a label's text unless it shows it already (no relayout then).
void setTextIfChanged(PlainLabel *label, const QString &text);
// The queue, previous, play/pause and next buttons of a bar, added to `row`;
// their object names start with `prefix` ("miniQueue", "localNext", …).
void addTransportButtons(QWidget *owner, QBoxLayout *row, const QString &prefix, ClmButton *&queue,
                         ClmButton *&previous, ClmButton *&play, ClmButton *&next);
} // namespace MiniBarParts
