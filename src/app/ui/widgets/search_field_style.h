#pragma once

class QLineEdit;

// The look of the app's search fields: a rounded box on the elevated
// colour, comfortable to hit, with an accent outline while it has the focus.
// It follows palette switches by itself.
namespace SearchFieldStyle {

constexpr int kHeight = 44;

void apply(QLineEdit *edit);

} // namespace SearchFieldStyle
