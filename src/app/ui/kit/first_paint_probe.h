#pragma once
#include <QObject>

class QWidget;

// For the start-up benchmark: prints one line, "first-paint", on standard
// output once the main window has painted its first frame. Installed only
// when CLM_REPORT_FIRST_PAINT is set.
class FirstPaintProbe : public QObject {
    Q_OBJECT
public:
    static void install(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
    bool m_seen = false;
};
