#pragma once

// The filter of the local library view.
enum class LocalMediaFilter { all, audio, video };
