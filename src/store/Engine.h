#pragma once

namespace store {

// Process-wide settings of the database engine for many short connections from several threads
// (every operation opens its own): no global lock around the engine's memory statistics and a
// small per-connection allocation pool. Call once at process start, before any database work;
// later calls do nothing.
void configureEngine();

} // namespace store
