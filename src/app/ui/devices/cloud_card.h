#pragma once
#include "ui/kit/icons.h"

#include <QAbstractButton>
#include <QList>

#include <optional>

class ClmButton;
class ProgressLine;
class QHBoxLayout;

// One card of the Cloud & Network home list: an icon, a title and a muted
// line (a server, or a sync or download task), its small buttons at the end,
// and while a run goes on its progress text and a thin bar along the bottom.
// A server card is pressed to browse it (mouse, Enter or Space); a task card
// takes no focus itself. Texts are painted as plain text; colours are read
// when it paints.
class CloudCard : public QAbstractButton {
    Q_OBJECT
public:
    explicit CloudCard(bool pressable, QWidget *parent = nullptr);

    void setContent(Icons::Name icon, const QString &title, const QString &line);
    QString title() const { return m_title; }
    QString line() const { return m_line; }
    Icons::Name icon() const { return m_icon; }

    // A small icon button at the end of the card, with its tooltip.
    ClmButton *addButton(Icons::Name glyph, const QString &toolTip, const QString &objectName);
    ClmButton *button(const QString &objectName) const;

    // While a run goes on: its progress text (and the bar); none hides both.
    void setProgress(const std::optional<QString> &text);
    std::optional<QString> progress() const { return m_progress; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void restyle();

    bool m_pressable;
    bool m_hover = false;
    Icons::Name m_icon = Icons::Cloud;
    QString m_title;
    QString m_line;
    std::optional<QString> m_progress;
    QHBoxLayout *m_buttons;
    QList<ClmButton *> m_buttonList;
    ProgressLine *m_bar;
};
