#pragma once
#include <QWidget>

// "Cloud & Network": the user's remote media servers, browsing them through
// the backend (play, cast, upload), the upload-sync and download-mirror
// tasks, and casting what the local player plays. The servers, the tasks and
// their runs belong to this page: a run still going when the page closes
// finishes and saves its task list, but no longer touches the page.
class CloudNetworkScreen : public QWidget {
    Q_OBJECT
public:
    explicit CloudNetworkScreen(QWidget *parent = nullptr);
    ~CloudNetworkScreen() override;
};
