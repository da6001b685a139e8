/*
 * Asks one question and waits for the answer inside a coroutine. Each function builds its content
 * widget, registers a repaint for palette changes, shows the content in a sheet or dialog, and
 * turns the variant that comes back into an optional. Rows and the Enter key answer by popping the
 * surface through Navigator with a value, and a result that does not fit counts as no answer.
 */
#include "ui/widgets/question_sheets.h"

#include "ui/kit/bottom_sheet.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/icons.h"
#include "ui/kit/ink.h"
#include "ui/kit/modal_dialog.h"
#include "ui/kit/navigator.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace QuestionSheets {

namespace {
constexpr int kRowHeight = 44;

// Translucent fills are written with their alpha (HexArgb), because the plain colour name drops it
// and would make the tint solid.
QString rowStyle(bool current)
{
    const QColor fill = current ? Painting::withAlpha(ClmColors::accent, 0.14) : QColor(Qt::transparent);
    return QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:10px;padding:0 12px;text-align:left;}"
                          "QPushButton:hover{background:%3;}QPushButton:focus{border:2px solid %4;}")
        .arg(fill.name(QColor::HexArgb), (current ? ClmColors::accent : ClmColors::fg).name(),
             Painting::withAlpha(ClmColors::fg, 0.08).name(QColor::HexArgb), ClmColors::accent.name());
}

// Border and padding add up to 9px in both states (1 + 8 and 2 + 7), so the text stays put when
// the field gains focus.
QString fieldStyle()
{
    return QStringLiteral("QLineEdit{background:%1;color:%2;border:1px solid %3;border-radius:8px;padding:8px;}"
                          "QLineEdit:focus{border:2px solid %4;padding:7px;}")
        .arg(ClmColors::card.name(), ClmColors::fg.name(), ClmColors::border.name(), ClmColors::accent.name());
}
} // namespace

// The arguments are taken by value because the coroutine still reads `labels` after the sheet has
// closed, when the caller's own strings may be gone.
QCoro::Task<std::optional<int>> choose(QWidget *context, QString title, QStringList labels, int current)
{
    // Checked before any widget is made, so an early return leaves nothing to delete.
    if (!context || labels.isEmpty())
        co_return std::nullopt;
    auto *content = new QWidget();
    content->setObjectName(QStringLiteral("choiceSheet"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 8, 20, 16);
    layout->setSpacing(4);
    auto *heading = new PlainLabel(title, content);
    heading->setObjectName(QStringLiteral("choiceTitle"));
    heading->setElideMode(Qt::ElideRight);
    heading->setFont(Fonts::font(Fonts::text(), 16, QFont::DemiBold));
    layout->addWidget(heading);
    layout->addSpacing(6);
    QList<QPushButton *> rows;
    for (int i = 0; i < labels.size(); ++i) {
        // Labels may be outside text: "&" is shown, never a shortcut mark.
        QString shown = labels.at(i);
        auto *row = new QPushButton(shown.replace(QLatin1Char('&'), QStringLiteral("&&")), content);
        row->setObjectName(QStringLiteral("choiceRow"));
        // The property holds the label as it was passed in; the doubled "&" exists only in the
        // copy used for the button text.
        row->setProperty("option", labels.at(i));
        row->setProperty("current", i == current);
        row->setFixedHeight(kRowHeight);
        row->setFlat(true);
        row->setCursor(Qt::PointingHandCursor);
        // The row's index travels as the sheet's result and is checked again once the wait below
        // ends.
        QObject::connect(row, &QPushButton::clicked, content, [row, i]() { Navigator::popFrom(row, i); });
        layout->addWidget(row);
        rows << row;
    }
    layout->addStretch(1);
    // Icons are drawn in a fixed colour, so a palette switch has to rebuild the check mark as well
    // as the style sheets.
    auto paint = [heading, rows, current]() {
        Ink::set(heading, ClmColors::fg);
        for (int i = 0; i < rows.size(); ++i) {
            rows.at(i)->setStyleSheet(rowStyle(i == current));
            rows.at(i)->setIcon(i == current ? Icons::icon(Icons::Check, ClmColors::accent, 20) : QIcon());
        }
    };
    Restyle::follow(content, paint);
    paint();
    // An index outside the list, such as the default -1, puts the focus on the first row. That row
    // exists because an empty list was turned away above.
    rows.value(current >= 0 && current < rows.size() ? current : 0)->setFocus();

    BottomSheet::Options options;
    options.background = ClmColors::elevated;
    const int wanted = 110 + int(labels.size()) * (kRowHeight + 4);
    const int windowHeight = context->window() ? qMax(1, context->window()->height()) : 600;
    // Three labels want 110 + 3 * 48 = 254, which is about 0.32 of a window 800 high. Twenty want
    // 1070 and are held at 0.9.
    options.heightFactor = qBound(0.2, double(wanted) / windowHeight, 0.9);
    const QVariant chosen = co_await BottomSheet::showModal(context, content, options);
    // Tested before the conversion, since toInt gives 0 for a null variant and a dismissed sheet
    // would then read as a choice of the first row.
    if (chosen.isNull() || !chosen.canConvert<int>())
        co_return std::nullopt;
    const int index = chosen.toInt();
    if (index < 0 || index >= labels.size())
        co_return std::nullopt;
    co_return index;
}

QCoro::Task<std::optional<QString>> askText(QWidget *context, TextQuestion question)
{
    if (!context)
        co_return std::nullopt;
    auto *content = new QWidget();
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    PlainLabel *caption = nullptr;
    if (!question.caption.isEmpty()) {
        caption = new PlainLabel(question.caption, content);
        caption->setFont(Fonts::font(Fonts::text(), 13, QFont::Medium));
        layout->addWidget(caption);
    }
    auto *field = new QLineEdit(question.text, content);
    field->setObjectName(question.fieldName);
    field->setPlaceholderText(question.placeholder);
    // Without a caption the dialog's title names the field for assistive tools.
    field->setAccessibleName(question.caption.isEmpty() ? question.title : question.caption);
    layout->addWidget(field);
    // The caption is optional, so the repaint has to cope with a null pointer.
    auto paint = [caption, field]() {
        if (caption)
            Ink::set(caption, ClmColors::mutedInk());
        field->setStyleSheet(fieldStyle());
    };
    Restyle::follow(content, paint);
    paint();
    // Enter closes the dialog with the same "ok" value as the confirming action, so both take one
    // path below.
    QObject::connect(field, &QLineEdit::returnPressed, content, [field]() { Navigator::popFrom(field, QStringLiteral("ok")); });
    // Read while the field still exists; the dialog deletes it on closing.
    auto typed = std::make_shared<QString>(question.text);
    // The shared string starts as the initial text, so confirming without an edit returns that
    // text. Each change is copied into it, and the coroutine keeps it alive after the field is
    // gone.
    QObject::connect(field, &QLineEdit::textChanged, content, [typed](const QString &now) { *typed = now; });
    field->setFocus();

    ModalDialog::Options options;
    options.title = question.title;
    options.background = ClmColors::elevated;
    options.contentWidth = question.width;
    // Cancel carries an empty variant, which reads as an empty string below and so ends like any
    // other result that is not "ok".
    const QList<ModalDialog::Action> actions{
        ModalDialog::Action(question.cancelText, QVariant()),
        ModalDialog::Action(question.okText, QStringLiteral("ok"), true),
    };
    const QVariant result = co_await ModalDialog::showModal(context, content, options, actions);
    if (result.toString() != QLatin1String("ok"))
        co_return std::nullopt;
    co_return *typed;
}

} // namespace QuestionSheets
