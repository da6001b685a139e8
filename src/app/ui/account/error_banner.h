#pragma once
#include "ui/account/tint_box.h"

class PlainLabel;

// The form's error message: a red-tinted box with an error mark and the
// message as plain text (our own or the backend's). Hidden while empty.
class ErrorBanner : public TintBox {
    Q_OBJECT
public:
    explicit ErrorBanner(QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const;

private:
    PlainLabel *m_text;
};
