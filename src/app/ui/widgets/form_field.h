#pragma once
#include "ui/kit/icons.h"

#include <QColor>
#include <QWidget>

class PlainLabel;
class QLabel;
class QLineEdit;
class QToolButton;

// A labelled text field of the account forms: the label above a rounded box
// that holds a leading icon, an optional fixed prefix, the input, an optional
// eye button for passwords and an optional trailing control; under the box a
// line of supporting or error text. That line keeps its height while it is
// empty, so controls below a field stay where they are as notes and errors
// come and go; a text longer than the line is cut with an ellipsis and shown
// whole in its tool tip. A field that is disabled or read-only looks locked:
// a muted fill without an outline, muted text and a lock mark. Colours come
// from ClmColors; a restyle re-colours it in place (the owner sets its texts
// again).
class FormField : public QWidget {
    Q_OBJECT
public:
    explicit FormField(QWidget *parent = nullptr);

    QLineEdit *edit() const { return m_edit; }
    QString text() const;

    void setLabel(const QString &label);
    QString label() const;
    void setIcon(Icons::Name icon);
    Icons::Name icon() const { return m_icon; }
    // Fixed text shown before the input; not part of the value.
    void setPrefix(const QString &prefix);

    // A password field: the text is hidden while obscured, and an eye button
    // asks to show or hide it (the owner decides, through `toggleRequested`).
    void setObscurable(bool obscurable);
    void setObscured(bool obscured);
    bool obscured() const;
    void setToggleTips(const QString &show, const QString &hide);
    QToolButton *eyeButton() const { return m_eye; }

    // A control at the end of the box (the field takes it).
    void setTrailing(QWidget *widget);

    // The line under the box: an error (red, the box outlined in red) wins
    // over supporting text.
    void setErrorText(const QString &text);
    QString errorText() const { return m_error; }
    void setSupportingText(const QString &text, const QColor &color = QColor());
    QString supportingText() const { return m_supporting; }
    // The text the line under the box shows now (error or supporting).
    QString noteText() const;

    static QColor errorColor() { return QColor::fromRgba(0xFFE5484D); }

    // Read-only: the text can be selected and copied, not changed.
    void setReadOnly(bool readOnly);
    // Disabled or read-only.
    bool isLocked() const;
    // The fill of a locked field's box and the ink of its text (legible on
    // that fill), from the palette bound now.
    static QColor lockedFill();
    static QColor lockedInk();

    // Scrolls the nearest scroll area that holds `widget` so that it is in
    // view (after the layouts have caught up with what was just shown).
    static void scrollIntoView(QWidget *widget);

Q_SIGNALS:
    void toggleRequested();
    void textChanged(const QString &text);
    void returnPressed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateNote();
    void updateEye();
    void applyColors();
    void updateLocked();

    QLabel *m_label;
    QWidget *m_box;
    QLabel *m_iconLabel;
    QLabel *m_prefix;
    QLineEdit *m_edit;
    QToolButton *m_eye;
    QLabel *m_lockMark;
    QWidget *m_trailing = nullptr;
    PlainLabel *m_note;
    Icons::Name m_icon = Icons::Edit;
    QString m_error;
    QString m_supporting;
    QColor m_supportingColor;
    QString m_showTip;
    QString m_hideTip;
};
