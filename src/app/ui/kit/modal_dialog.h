#pragma once
#include "ui/kit/modal_overlay.h"

#include <QList>

class PlainLabel;
class QVBoxLayout;

// A modal dialog in the middle of the window: an optional title, the content,
// and a row of action buttons, each of which closes the dialog with its value.
// The result is awaitable; Escape or a click beside it dismisses it (null)
// when it is dismissible. Titles and texts are shown as plain text. A
// background that is one of the palette's surface colours (ClmColors
// elevated, card or bg) follows that colour when the palette changes; the
// opener re-labels the title and actions through the setters below.
class ModalDialog : public ModalOverlay {
    Q_OBJECT
public:
    struct Action {
        Action(QString text, QVariant value, bool filled = false, QColor background = {}, QColor foreground = {})
            : text(std::move(text)), value(std::move(value)), filled(filled), background(background),
              foreground(foreground)
        {
        }
        QString text;
        QVariant value;
        bool filled = false;     // a filled button instead of a text button
        QColor background;       // filled buttons; invalid: the palette's highlight
        QColor foreground;       // invalid: the palette's default
    };
    struct Options {
        QString title;
        QColor background;       // invalid: the palette's window colour
        QColor titleColor;       // invalid: the palette's text colour
        qreal radius = 28;
        int contentWidth = 0;    // 0: as wide as the content asks
        bool dismissible = true;
        QColor barrier{0, 0, 0, 138};
    };

    static ModalDialog *open(QWidget *context, QWidget *content, Options options, QList<Action> actions = {});
    static QCoro::Task<QVariant> showModal(QWidget *context, QWidget *content, Options options, QList<Action> actions = {});
    // A question with two answers; true when `confirmText` was chosen.
    static QCoro::Task<bool> confirm(QWidget *context, QString title, QString message, QString confirmText,
                                     QString cancelText);
    static ModalDialog *of(const QWidget *widget);

    QWidget *panel() const { return m_panel; }
    QWidget *content() const { return m_content; }
    // The button of action `index`.
    QWidget *actionButton(int index) const;

    void setTitle(const QString &title);
    QString title() const;
    // Invalid: the toolkit palette's text colour.
    void setTitleColor(const QColor &color);
    // Invalid: the toolkit palette's window colour.
    void setBackground(const QColor &background);
    QColor background() const;
    void setActionText(int index, const QString &text);
    void setActionColors(int index, const QColor &background, const QColor &foreground);

protected:
    void layoutPanel() override;
    QRect panelRect() const override;
    qint64 enterMs() const override { return 150; }
    qint64 exitMs() const override { return 100; }

private:
    ModalDialog(QWidget *context, QWidget *content, Options options, QList<Action> actions);

    Options m_options;
    QWidget *m_panel;
    QWidget *m_content;
    PlainLabel *m_title;
    QList<QWidget *> m_buttons;
};
