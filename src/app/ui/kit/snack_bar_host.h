#pragma once
#include "platform/scheduler.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

class PlainLabel;
class QPushButton;

// The window-level place of snack bars: one short message at a time at the
// bottom of the window, replaced by the next one, hidden after its duration.
// It lives on the navigator (else the window) of the widget that shows the
// message, so a message shown from a sheet stays when the sheet closes.
// The text is shown as plain text.
class SnackBarHost : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kDefaultDurationMs = 4000;

    // The host for `context`'s window, created on first use.
    static SnackBarHost *of(QWidget *context);
    // Shows `text` on the host of `context`.
    static void showText(QWidget *context, const QString &text, qint64 durationMs = kDefaultDurationMs);

    // Replaces the current message. An action button is shown when
    // `actionText` is not empty; pressing it runs `action` and hides the bar.
    void showMessage(const QString &text, qint64 durationMs = kDefaultDurationMs, const QString &actionText = {},
                     std::function<void()> action = {});
    void hideCurrent();
    bool isShowing() const { return m_showing; }
    QString currentText() const;

    void setColors(const QColor &background, const QColor &foreground);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    explicit SnackBarHost(QWidget *host);
    void place();

    QWidget *m_host;
    PlainLabel *m_label;
    QPushButton *m_action;
    std::function<void()> m_onAction;
    Timer m_timer;
    QColor m_background{0x32, 0x32, 0x32};
    QColor m_foreground{Qt::white};
    bool m_showing = false;
};
