#pragma once
#include "ui/kit/modal_overlay.h"

class DragGesture;
class QAbstractButton;

// A modal sheet that rises from the bottom of the window: its height is a
// fraction of the window's, its top corners are rounded, and it can be dragged
// down to dismiss (a fling faster than 700 px/s, or a drag past half its
// height); a shorter drag springs back. A background that is one of the
// palette's surface colours (ClmColors elevated, card or bg) follows that
// colour when the palette changes; the content re-styles itself. A
// dismissible sheet has a close button (×) at its top right, reachable with
// Tab, for pointers that cannot drag; Tab and Shift+Tab stay inside the sheet.
class BottomSheet : public ModalOverlay {
    Q_OBJECT
public:
    struct Options {
        double heightFactor = 0.5; // of the window's height
        bool dismissible = true;   // barrier click and Escape
        bool enableDrag = true;
        bool showHandle = true;
        QColor background;         // invalid: the toolkit palette's window colour
        qreal radius = 20;
        QColor barrier{0, 0, 0, 138};
        QString closeName = QStringLiteral("Close"); // the close button's accessible name and tip
    };

    static constexpr double kMinFlingVelocity = 700;
    static constexpr double kCloseProgress = 0.5;

    // Opens `content` (the sheet takes it) over the window of `context`.
    static BottomSheet *open(QWidget *context, QWidget *content, Options options);
    static BottomSheet *open(QWidget *context, QWidget *content) { return open(context, content, Options()); }
    // Opens and completes with the value the sheet is closed with.
    static QCoro::Task<QVariant> showModal(QWidget *context, QWidget *content, Options options);
    // The sheet that holds `widget`, or null.
    static BottomSheet *of(const QWidget *widget);

    QWidget *content() const { return m_content; }
    QWidget *panel() const { return m_panel; }
    void setHeightFactor(double factor);
    // Takes the height that `body`'s layout needs at the sheet's width, plus
    // `extra` (the handle's space), at most `maxFactor` of the window's.
    void fitHeightTo(QWidget *body, int extra, double maxFactor = 1.0);
    // The panel's colour (invalid: the toolkit palette's window colour).
    void setBackground(const QColor &background);
    QColor background() const;
    double heightFactor() const { return m_options.heightFactor; }
    // How far the panel is dragged down, in pixels.
    double dragOffset() const { return m_dragOffset; }
    // The close button; null on a sheet that may not be dismissed.
    QAbstractButton *closeButton() const { return m_close; }
    // The close button's name in another language.
    void setCloseName(const QString &name);

protected:
    void layoutPanel() override;
    bool focusNextPrevChild(bool next) override;
    QRect panelRect() const override;

private:
    BottomSheet(QWidget *context, QWidget *content, Options options);
    int panelHeight() const;
    void onDragEnd(QPointF velocity);

    Options m_options;
    QWidget *m_panel;
    QWidget *m_content;
    DragGesture *m_drag;
    QAbstractButton *m_close = nullptr;
    double m_dragOffset = 0;
};
