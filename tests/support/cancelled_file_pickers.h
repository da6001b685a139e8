#pragma once
#include "ui/kit/file_pickers.h"

// File pickers for tests that reach a page with pickers without meaning to
// pick anything: every ask is cancelled at once and counted, and no dialog
// is ever opened. Installed for as long as the object lives.
class CancelledFilePickers : public FilePickers {
public:
    CancelledFilePickers() { FilePickers::setOverride(this); }
    ~CancelledFilePickers() override { FilePickers::setOverride(nullptr); }

    int fileAsks = 0;
    int folderAsks = 0;

    QCoro::Task<QStringList> pickFiles(QWidget *, QStringList) override
    {
        ++fileAsks;
        co_return QStringList();
    }
    QCoro::Task<QString> pickFolder(QWidget *) override
    {
        ++folderAsks;
        co_return QString();
    }
};
