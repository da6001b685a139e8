#pragma once
#include <QAbstractButton>
#include <QLabel>

// The controls of the desktop playback page. Each paints with the current
// ClmColors (so a restyle only needs a repaint) and shows a focus ring while
// it has the keyboard focus; Enter and Return press it as Space does.

// An on/off switch.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {52, 32}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

// One segment of a two-way choice; the selected one is filled.
class SegmentButton : public QAbstractButton {
    Q_OBJECT
public:
    SegmentButton(const QString &text, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

// Keys shown in a small monospace chip.
class KeyChip : public QLabel {
    Q_OBJECT
public:
    KeyChip(const QString &keys, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// One global hotkey: its action's label over its keys, and an edit icon (a
// keyboard while it records).
class HotkeyRow : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kHeight = 64;

    HotkeyRow(const QString &action, const QString &title, QWidget *parent = nullptr);
    QString action() const { return m_action; }
    QString title() const { return m_title; }
    // The second line, and whether the row is recording.
    void setLine(const QString &line, bool recording);
    QString line() const { return m_line; }
    bool recording() const { return m_recording; }
    QSize sizeHint() const override { return {320, kHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_action;
    QString m_title;
    QString m_line;
    bool m_recording = false;
    bool m_hovered = false;
};

namespace PlaybackLook {
// The monospace face of keys.
QFont mono(qreal pixelSize);
// A body face.
QFont text(qreal pixelSize, QFont::Weight weight = QFont::Normal);
// A keyboard drawn in `rect` (the icon font has none).
void paintKeyboard(QPainter &p, const QRectF &rect, const QColor &color);
// The focus ring around `rect`.
void paintFocusRing(QPainter &p, const QRectF &rect, qreal radius);
} // namespace PlaybackLook
