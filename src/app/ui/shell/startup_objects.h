#pragma once

class ApiClient;
class LocalEnrichmentState;
class LocalLibraryState;
class LocalPlayerState;
class OfflineState;
class PlayHistoryState;
class PlayerState;

// The seven objects start-up creates before the first frame and hands to the
// app root. They live until the process exits.
struct StartupObjects {
    ApiClient *api = nullptr;
    OfflineState *offline = nullptr;
    PlayerState *player = nullptr;
    PlayHistoryState *history = nullptr;
    LocalPlayerState *localPlayer = nullptr;
    LocalLibraryState *localLibrary = nullptr;
    LocalEnrichmentState *localEnrichment = nullptr;
};
