#pragma once
#include "platform/scheduler.h"
#include "ui/listening/ring_painter.h"

#include <QWidget>

#include <functional>

class AppStrings;
class BusyButton;
class ClmButton;
class LocaleState;
class QLabel;
class QLineEdit;

// The focus timer's countdown ring with the time and the phase in its middle.
class FocusRing : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 220;

    explicit FocusRing(QWidget *parent = nullptr);

    const RingPainter &painter() const { return m_painter; }
    void setPainter(const RingPainter &painter);
    QLabel *timeLabel() const { return m_time; }
    QLabel *phaseLabel() const { return m_phase; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    RingPainter m_painter{1, QColor(), QColor()};
    QLabel *m_time;
    QLabel *m_phase;
};

// A small outlined field for a length in minutes. It starts empty (its label
// shows) and hands the entered text over on Enter; typing alone does nothing.
class MinField : public QWidget {
    Q_OBJECT
public:
    MinField(QString labelKey, std::function<void(QString)> onSubmit, QWidget *parent = nullptr);

    QLineEdit *edit() const { return m_edit; }
    QString labelKey() const { return m_labelKey; }
    void setLabel(const QString &label);
    void restyle();

private:
    QString m_labelKey;
    QLabel *m_label;
    QLineEdit *m_edit;
};

// A work timer that alternates focus and break phases: a countdown ring with
// the time left, start or pause, reset, and the two phase lengths in
// minutes. It neither touches playback nor stores anything; closing the page
// ends the timer.
class FocusTimerScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kTickMs = 1000;

    explicit FocusTimerScreen(QWidget *parent = nullptr);
    ~FocusTimerScreen() override;

    // Whole minutes padded to two digits, ":", seconds padded to two digits.
    static QString fmt(int seconds);
    // The phase label through `t`.
    QString label(const AppStrings &t) const;

    bool running() const { return m_running; }
    bool onBreak() const { return m_onBreak; }
    int focusMin() const { return m_focusMin; }
    int breakMin() const { return m_breakMin; }
    int remaining() const { return m_remaining; }
    int total() const { return m_total; }
    // remaining ÷ total in 0..1; 1 when total is 0.
    double progress() const;

    void start();
    void pause();
    void reset();
    void tick();
    // The fields' submit: the entered text as minutes (the current length
    // when it is not a whole number), clamped to the field's range.
    void submitFocus(const QString &text);
    void submitBreak(const QString &text);

    FocusRing *ring() const { return m_ring; }
    MinField *focusField() const { return m_focusField; }
    MinField *breakField() const { return m_breakField; }
    BusyButton *startButton() const { return m_startPause; }
    BusyButton *resetButton() const { return m_reset; }

protected:

private:
    AppStrings strings() const;
    void sync();
    void relabel();
    void restyle();

    Timer m_ticker;
    bool m_running = false;
    bool m_onBreak = false;
    int m_focusMin = 25;
    int m_breakMin = 5;
    int m_remaining = 1500;
    int m_total = 1500;

    LocaleState *m_locale = nullptr;
    ClmButton *m_back = nullptr;
    QLabel *m_title = nullptr;
    FocusRing *m_ring = nullptr;
    BusyButton *m_startPause = nullptr;
    BusyButton *m_reset = nullptr;
    MinField *m_focusField = nullptr;
    MinField *m_breakField = nullptr;
};
