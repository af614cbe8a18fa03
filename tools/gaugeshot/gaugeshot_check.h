// gaugeshot_check.h - what went wrong while gaugeshot drew: every engine call
// that reported a failure, with the engine's own reason, so that a skin maker
// learns which member of the archive is broken and why.
//
// Contract
// - WatchEngineCalls, after a successful LoadEngine, puts a watcher in front of
//   every operation of the engine table. A call whose int result is negative
//   (the engine's failure codes) is noted as `Name(arguments) failed (code):
//   reason`, the reason being Engine3DLastError's text, or "no reason given"
//   for an engine without that export. Handle queries and the other results
//   pass through as they are. Missing optional exports stay missing.
// - FailedEngineCalls lists the notes in call order. A later LoadEngine or
//   UnloadEngine replaces the table and so ends the watching.
//
// Depends on the engine table (engine_api.h). Any platform.
#pragma once

#include <string>
#include <vector>

void WatchEngineCalls();
const std::vector<std::string>& FailedEngineCalls();
