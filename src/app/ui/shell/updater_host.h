#pragma once
#include <QWidget>

// The application's home: the app shell over the whole window, with the
// update prompt stacked above it.
class UpdaterHost : public QWidget {
    Q_OBJECT
public:
    explicit UpdaterHost(QWidget *parent = nullptr);

    QWidget *shell() const { return m_shell; }

private:
    QWidget *m_shell;
};
