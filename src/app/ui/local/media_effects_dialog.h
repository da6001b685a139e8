#pragma once
#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

// "Video effects": four continuous sliders (brightness, contrast, saturation,
// gamma) and three switches (grayscale, blur, sharpen). Only Apply gives a
// result: the effects description `{eq: {brightness, contrast, saturation,
// gamma}, grayscale, blur, sharpen}`.
namespace MediaEffectsDialog {

struct SliderSpec {
    QString key;   // in `eq`
    QString label;
    double min;
    double max;
    double start;
};
// The four sliders, in the order shown.
QList<SliderSpec> sliders();
// The three switches: key and label.
QList<QPair<QString, QString>> switches();

// The description with every slider at its start and every switch off.
QVariantMap neutral();

QCoro::Task<std::optional<QVariantMap>> ask(QWidget *context);

// The backend's form fields for a description: the four numbers as their
// shortest decimal text with at least one digit after the point ("1.0",
// "-0.25"), then the three flags as "true" / "false".
QList<QPair<QString, QString>> formFields(const QVariantMap &effects);
// A number as such a decimal text.
QString decimalText(double value);

} // namespace MediaEffectsDialog
