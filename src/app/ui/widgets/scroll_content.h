#pragma once
#include <QWidget>

// The content of a scroll area. A scroll area sizes its widget by the size
// hint alone; wrapped texts and chip rows need their height for the width, so
// the content keeps its minimum height at that.
class ScrollContent : public QWidget {
public:
    explicit ScrollContent(QWidget *parent = nullptr) : QWidget(parent) {}

protected:
    bool event(QEvent *event) override;

private:
    void fit();
};
