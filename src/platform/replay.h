// The replay backend: the show played unseen and unheard as fast as it goes,
// on the headless clock (exactly one tick right after each presented frame),
// so that it reaches frame N in exactly the state a headless run has there.
// Nothing is shown, no music is rendered and no file besides the show's own
// data is read. While paused (pause_music), a presented frame passes no tick.
#pragma once

#include "platform/platform.h"

// The backend, with its state started afresh; one exists at a time.
const PlatformBackend *replay_backend();
