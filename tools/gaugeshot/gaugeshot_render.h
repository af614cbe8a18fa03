// gaugeshot_render.h - one frame of the gauge through the loaded engine, with
// the gauge's own scene code, on a fresh headless 400 x 400 screen.
//
// Requires LoadEngine to have succeeded. Each call starts the engine afresh
// (Engine3DShutdown, InitEngine3D), so frames do not depend on earlier ones.
//
// Depends on the engine table, the gauge's scene code (gauge_scene.h) and
// attitude_state.h. Any platform; headless.
#pragma once

#include <string>
#include <vector>

#include "gaugeshot_args.h"

struct GaugeFrame {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba; // top-down, 4 bytes a pixel
};

// Registers args.archive (or, when empty, the gauge's own relative archive path),
// poses the attitude, moves the camera to args.camera when it differs from the
// start distance, and copies the presented frame. False with a reason when the
// engine does not start, cannot hand back its frame or presents nothing. A
// missing or broken archive or member still renders (the objects are simply
// absent): the engine calls that failed are for the caller to report
// (gaugeshot_check.h); a missing default archive also leaves a hint in *warning.
bool RenderGaugeFrame(const GaugeshotArgs& args, GaugeFrame* frame, std::string* error,
                      std::string* warning);
