#pragma once
#include "platform/observable.h"

// Online enrichment of local media (tags, covers, lyrics). Starts no work when
// it is made.
class LocalEnrichmentState : public Observable {
    Q_OBJECT
public:
    explicit LocalEnrichmentState(QObject *parent = nullptr);
    ~LocalEnrichmentState() override;
};
