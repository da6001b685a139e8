#pragma once
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

// The small questions pages ask: one choice out of a list, or one line of
// text. Each completes with nothing when it is cancelled or dismissed.
namespace QuestionSheets {

// A bottom sheet listing `labels` (plain text) under `title`, the row at
// `current` marked with a check; gives the index of the row chosen. Its rows
// are buttons named "choiceRow" (properties "option": the label, "current")
// under a "choiceTitle" heading.
QCoro::Task<std::optional<int>> choose(QWidget *context, QString title, QStringList labels, int current = -1);

struct TextQuestion {
    QString title;
    QString fieldName;   // the field's object name
    QString text;        // what the field holds at first
    QString placeholder;
    QString caption;     // a line over the field (empty: none)
    QString cancelText;
    QString okText;
    int width = 360;
};

// A dialog with one text field, focused; Enter or the OK action gives the
// field's text as typed.
QCoro::Task<std::optional<QString>> askText(QWidget *context, TextQuestion question);

} // namespace QuestionSheets
