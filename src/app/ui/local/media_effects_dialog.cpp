/*
 * Asks for video effects in a modal dialog and turns the answer into form fields. sliders() and
 * switches() are the tables the rest is built from: the neutral description, the dialog's rows and
 * the order of the fields all follow them. While the dialog is open its widgets write into a
 * shared Values, and ask() builds its result from that after Apply. formFields() takes such a
 * description and fills in whatever is missing.
 */
#include "ui/local/media_effects_dialog.h"

#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/modal_dialog.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QSlider>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace MediaEffectsDialog {

namespace {
// Slider positions: continuous to the eye, exact at both ends.
constexpr int kSteps = 1000;
// Fixed widths for the label and the number make the sliders of all rows start and end at the same
// place.
constexpr int kLabelWidth = 86;
constexpr int kValueWidth = 40;

QString twoDecimals(double value) { return QString::number(value, 'f', 2); }

// Sets both roles, since labels take their text colour from WindowText and a check box may take it
// from either, depending on the style.
void setInk(QWidget *w, const QColor &color)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::ButtonText, color);
    w->setPalette(pal);
}

// Gives the fallback for a missing key, a null value or one that does not convert to a number, so
// a caller need not tell these apart.
double numberIn(const QVariantMap &map, const QString &key, double fallback)
{
    const QVariant v = map.value(key);
    if (!v.isValid() || v.isNull())
        return fallback;
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? d : fallback;
}

// What the dialog holds while it is open: the values survive the widgets.
struct Values {
    // Slider key to number; filled with the start values before any slider exists.
    QVariantMap eq;
    QVariantMap flags;
};
} // namespace

// Fields are key, label, min, max and start. max must be above min, because ask() divides by their
// difference, and start must lie between them to have a slider position.
QList<SliderSpec> sliders()
{
    return {
        {QStringLiteral("brightness"), QStringLiteral("Brightness"), -0.5, 0.5, 0.0},
        {QStringLiteral("contrast"), QStringLiteral("Contrast"), 0.2, 2.0, 1.0},
        {QStringLiteral("saturation"), QStringLiteral("Saturation"), 0.0, 2.0, 1.0},
        {QStringLiteral("gamma"), QStringLiteral("Gamma"), 0.2, 2.5, 1.0},
    };
}

QList<QPair<QString, QString>> switches()
{
    return {
        {QStringLiteral("grayscale"), QStringLiteral("Grayscale")},
        {QStringLiteral("blur"), QStringLiteral("Blur")},
        {QStringLiteral("sharpen"), QStringLiteral("Sharpen")},
    };
}

// The slider values sit in a nested map under "eq", the flags beside it at the top level;
// formFields() reads the same shape.
QVariantMap neutral()
{
    QVariantMap eq;
    for (const SliderSpec &s : sliders())
        eq.insert(s.key, s.start);
    QVariantMap effects;
    effects.insert(QStringLiteral("eq"), eq);
    for (const auto &sw : switches())
        effects.insert(sw.first, false);
    return effects;
}

QString decimalText(double value)
{
    // Infinity and NaN leave early, as they would otherwise get ".0" added to their names.
    if (!std::isfinite(value))
        return QString::number(value);
    if (value == 0)
        value = 0; // no "-0.0"
    // Gives the fewest digits that read back as the same number, without an exponent: 1 becomes
    // "1" and then "1.0", while -0.25 already has its point.
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

QList<QPair<QString, QString>> formFields(const QVariantMap &effects)
{
    const QVariantMap eq = effects.value(QStringLiteral("eq")).toMap();
    QList<QPair<QString, QString>> fields;
    // The fallbacks equal the start values in sliders(), so a description without contrast sends
    // "1.0", which is neutral. A slider with another start needs its own case here.
    for (const SliderSpec &s : sliders())
        fields.append({s.key, decimalText(numberIn(eq, s.key, s.key == QLatin1String("brightness") ? 0.0 : 1.0))});
    for (const auto &sw : switches()) {
        const QVariant flag = effects.value(sw.first);
        // Only a real bool counts as on; the text "true" or the number 1 is sent as "false".
        const bool on = flag.typeId() == QMetaType::Bool && flag.toBool();
        fields.append({sw.first, on ? QStringLiteral("true") : QStringLiteral("false")});
    }
    return fields;
}

QCoro::Task<std::optional<QVariantMap>> ask(QWidget *context)
{
    if (!context)
        co_return std::nullopt;
    // The handlers and this coroutine share ownership, so the values can still be read after the
    // dialog has deleted its content.
    auto values = std::make_shared<Values>();
    const QVariantMap start = neutral();
    values->eq = start.value(QStringLiteral("eq")).toMap();
    for (const auto &sw : switches())
        values->flags.insert(sw.first, false);

    auto *content = new QWidget();
    content->setObjectName(QStringLiteral("effectsContent"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    QList<QWidget *> inked;
    for (const SliderSpec &spec : sliders()) {
        auto *row = new QHBoxLayout();
        auto *label = new PlainLabel(spec.label, content);
        label->setFixedWidth(kLabelWidth);
        auto *slider = new QSlider(Qt::Horizontal, content);
        slider->setObjectName(spec.key + QStringLiteral("Slider"));
        slider->setAccessibleName(spec.label);
        slider->setRange(0, kSteps);
        // The position is the start's share of the range, rounded: brightness gives 0.5 / 1.0 *
        // 1000 = 500, contrast 0.8 / 1.8 * 1000 = 444. It is set before the handler is connected;
        // otherwise contrast would be stored as 0.9992 instead of 1.0.
        slider->setValue(int(std::lround((spec.start - spec.min) / (spec.max - spec.min) * kSteps)));
        auto *value = new PlainLabel(twoDecimals(spec.start), content);
        value->setObjectName(spec.key + QStringLiteral("Value"));
        value->setFixedWidth(kValueWidth);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        slider->setToolTip(twoDecimals(spec.start));
        // The start value is kept exact until the slider is moved.
        QObject::connect(slider, &QSlider::valueChanged, content, [values, spec, slider, value](int pos) {
            // The last position takes max itself, so no rounding error can creep into the upper
            // end; position 0 gives min by the formula.
            const double v = pos == kSteps ? spec.max : spec.min + (spec.max - spec.min) * pos / kSteps;
            values->eq.insert(spec.key, v);
            value->setText(twoDecimals(v));
            slider->setToolTip(twoDecimals(v));
            // The bubble at the pointer appears only while the handle is dragged; a change by
            // keyboard just updates the number and the tooltip.
            if (slider->isSliderDown())
                QToolTip::showText(QCursor::pos(), twoDecimals(v), slider);
        });
        row->addWidget(label);
        row->addWidget(slider, 1);
        row->addWidget(value);
        layout->addLayout(row);
        inked << label << value;
    }
    for (const auto &sw : switches()) {
        auto *box = new QCheckBox(sw.second, content);
        box->setObjectName(sw.first + QStringLiteral("Switch"));
        const QString key = sw.first;
        QObject::connect(box, &QCheckBox::toggled, content, [values, key](bool on) { values->flags.insert(key, on); });
        layout->addWidget(box);
        inked << box;
    }
    // The widgets are captured as plain pointers, which hold because all of them are children of
    // content.
    auto paint = [inked]() {
        for (QWidget *w : inked)
            setInk(w, ClmColors::fg);
    };
    Restyle::follow(content, paint);
    paint();

    ModalDialog::Options options;
    options.title = QStringLiteral("Video effects");
    options.background = ClmColors::elevated;
    options.contentWidth = 360;
    const QList<ModalDialog::Action> actions{
        ModalDialog::Action(QStringLiteral("Cancel"), QVariant()),
        ModalDialog::Action(QStringLiteral("Apply"), QStringLiteral("apply"), true),
    };
    const QVariant result = co_await ModalDialog::showModal(context, content, options, actions);
    // Cancel carries an invalid value, which reads as empty text, so everything but "apply" ends
    // without a result.
    if (result.toString() != QLatin1String("apply"))
        co_return std::nullopt;
    QVariantMap effects;
    effects.insert(QStringLiteral("eq"), values->eq);
    for (const auto &sw : switches())
        effects.insert(sw.first, values->flags.value(sw.first).toBool());
    co_return effects;
}

} // namespace MediaEffectsDialog
