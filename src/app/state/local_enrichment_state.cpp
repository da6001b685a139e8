#include "state/local_enrichment_state.h"

LocalEnrichmentState::LocalEnrichmentState(QObject *parent) : Observable(parent) {}

LocalEnrichmentState::~LocalEnrichmentState() = default;
