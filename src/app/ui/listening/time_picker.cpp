/*
 * Shows a modal dialog with two number fields and hands the chosen time back to the awaiting
 * caller. current() looks for an installed override on each call and falls back to the one dialog
 * picker. That picker keeps no state between calls: pickTime() builds new fields each time, and
 * the time lives in a shared value that the fields' handlers update.
 */
#include "ui/listening/time_picker.h"

#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/modal_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>

#include <memory>

namespace {

TimePicker *g_override = nullptr;

// A field that shows its number with two digits ("07").
class TwoDigitField : public QSpinBox {
public:
    using QSpinBox::QSpinBox;

protected:
    QString textFromValue(int value) const override { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }
};

// Wrapping takes the minutes from 59 on to 0 without carrying into the hour, as the two fields are
// independent of each other.
QSpinBox *timeField(int maximum, int value, const QString &name, QWidget *parent)
{
    auto *field = new TwoDigitField(parent);
    field->setObjectName(name);
    field->setRange(0, maximum);
    field->setValue(value);
    field->setWrapping(true);
    field->setAlignment(Qt::AlignCenter);
    field->setFont(Fonts::font(Fonts::spaceGrotesk(), 28, QFont::Bold));
    field->setMinimumWidth(96);
    field->setAccessibleName(name == QLatin1String("hourField") ? QStringLiteral("Hour") : QStringLiteral("Minute"));
    return field;
}

// The modal dialog: hour and minute fields, Cancel and OK.
class DialogTimePicker : public TimePicker {
public:
    QCoro::Task<std::optional<QTime>> pickTime(QWidget *context, QTime initial) override
    {
        if (!initial.isValid())
            initial = QTime(7, 0);
        // Held by the coroutine and by both handlers, so the result can be read after the dialog
        // has closed without touching its fields. Each handler replaces one half: 06:30 with the
        // hour turned to 8 becomes 08:30.
        auto picked = std::make_shared<QTime>(initial.hour(), initial.minute());

        auto *content = new QWidget();
        auto *row = new QHBoxLayout(content);
        row->setContentsMargins(8, 8, 8, 8);
        row->setSpacing(8);
        QSpinBox *hour = timeField(23, initial.hour(), QStringLiteral("hourField"), content);
        QSpinBox *minute = timeField(59, initial.minute(), QStringLiteral("minuteField"), content);
        auto *colon = new QLabel(QStringLiteral(":"), content);
        colon->setFont(Fonts::font(Fonts::spaceGrotesk(), 28, QFont::Bold));
        row->addStretch(1);
        row->addWidget(hour);
        row->addWidget(colon);
        row->addWidget(minute);
        row->addStretch(1);
        QObject::connect(hour, &QSpinBox::valueChanged, content,
                         [picked](int h) { *picked = QTime(h, picked->minute()); });
        QObject::connect(minute, &QSpinBox::valueChanged, content,
                         [picked](int m) { *picked = QTime(picked->hour(), m); });

        ModalDialog::Options options;
        options.title = QStringLiteral("Alarm time");
        options.background = ClmColors::elevated;
        options.titleColor = ClmColors::fg;
        options.contentWidth = 280;
        ModalDialog *dialog = ModalDialog::open(
            context, content, options,
            {ModalDialog::Action(QStringLiteral("Cancel"), false),
             ModalDialog::Action(QStringLiteral("OK"), true, true, ClmColors::accent, ClmColors::onAccent())});
        hour->setFocus();
        const QVariant answer = co_await dialog->result();
        // An answer that does not convert to true, an empty one included, counts as dismissed, and
        // the edits are dropped.
        if (!answer.toBool())
            co_return std::nullopt;
        co_return *picked;
    }
};

} // namespace

TimePicker::~TimePicker() = default;

TimePicker &TimePicker::current()
{
    static DialogTimePicker dialog;
    return g_override ? *g_override : dialog;
}

void TimePicker::setOverride(TimePicker *picker) { g_override = picker; }
