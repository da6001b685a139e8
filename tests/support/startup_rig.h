#pragma once
// The objects start-up makes, on test doubles: the API client on a fake
// backend, an offline state that stores nothing, the cloud player on a fake
// audio engine and the local player on scripted engines, all owned by
// `owner`. For tests that build the whole app root.
#include "domain/api/api_client.h"
#include "fake_audio_engine.h"
#include "fake_offline_state.h"
#include "scripted_media_engine.h"
#include "state/local_enrichment_state.h"
#include "state/local_library_state.h"
#include "state/local_player_state.h"
#include "state/play_history_state.h"
#include "state/player_state.h"
#include "ui/shell/startup_objects.h"

inline StartupObjects fakeStartupObjects(const QString &baseUrl, QObject *owner)
{
    StartupObjects o;
    o.api = new ApiClient(baseUrl, owner);
    o.offline = new FakeOfflineState(o.api);
    o.offline->setParent(owner);
    o.player = new PlayerState(o.api, o.offline, std::make_unique<FakeAudioEngine>());
    o.player->setParent(owner);
    o.history = new PlayHistoryState(owner);
    o.localPlayer = new LocalPlayerState(owner);
    o.localPlayer->setEngineFactory([] { return std::make_unique<ScriptedEngine>(); });
    o.localLibrary = new LocalLibraryState(owner);
    o.localEnrichment = new LocalEnrichmentState(owner);
    return o;
}
