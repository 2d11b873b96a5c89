#pragma once

// Frees everything the scene loads made and restores the engine's start state:
// the tables and counters, cameras, frame counter, depth buckets and the
// random generator. Tests, fuzz targets and tools call it; the show never does.
void engine_reset();
