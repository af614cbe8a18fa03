/*
 * Produces one headless frame of the gauge through the loaded engine table, using the gauge's own
 * globals and scene functions. It restarts the engine, registers an archive, opens a kViewSize
 * square screen, writes the requested attitude into attitudeState before BuildGaugeScene reads it,
 * and moves the camera when asked. It then copies the presented frame into a zero-filled RGBA
 * buffer. The screen is closed before the copy is checked, whether or not it succeeded.
 */
#include "gaugeshot_render.h"

#include <cstdio>

#include "attitude_state.h"
#include "engine_api.h"
#include "gauge_layout.h"
#include "gauge_scene.h"

bool RenderGaugeFrame(const GaugeshotArgs& args, GaugeFrame* frame, std::string* error,
                      std::string* warning) {
    if (!EngineLoaded()) {
        *error = "no engine loaded";
        return false;
    }
    if (!engine3d.Engine3DFrameSize || !engine3d.Engine3DCopyFrame) {
        *error = "the engine cannot hand back its frame (no Engine3DFrameSize/Engine3DCopyFrame)";
        return false;
    }
    if (engine3d.Engine3DShutdown) engine3d.Engine3DShutdown();
    // A non-zero start stops the render only when EngineIsOurs() holds; otherwise drawing goes on.
    if (engine3d.InitEngine3D() != 0 && EngineIsOurs()) {
        *error = std::string("the engine did not start: ") +
                 (engine3d.Engine3DLastError ? engine3d.Engine3DLastError() : "no reason given");
        return false;
    }
    // Reset so that a previous render's camera distance does not carry over.
    cameraDistance = kCameraStartDistance;
    if (args.archive.empty()) {
        // The gauge itself says nothing about a missing archive; a tool should.
        if (std::FILE* f = std::fopen("data_horizon_rouleau.zip", "rb")) {
            std::fclose(f);
        } else {
            *warning = "no data_horizon_rouleau.zip in the working directory (give --archive)";
        }
        AddGaugeArchive();
    } else {
        engine3d.Add3DArchive(args.archive.c_str(), 1);
    }
    // Closes any open screen first, so OpenScreen starts from none.
    engine3d.CloseScreen();
    engine3d.OpenScreen(gauge::kViewSize, gauge::kViewSize, 32, "", 0, nullptr, 0, 1);
    attitudeState.pitchRaw = args.pitchRaw;
    attitudeState.bankRaw = args.bankRaw;
    BuildGaugeScene();
    // At the start distance the pose set by BuildGaugeScene stands; otherwise the camera moves and
    // UpdateGaugePose places the scene again.
    if (args.camera != static_cast<float>(kCameraStartDistance)) {
        engine3d.MoveCamera(0, 0.0f, 0.0f, args.camera);
        UpdateGaugePose();
    }

    int width = 0, height = 0;
    engine3d.Engine3DFrameSize(&width, &height);
    frame->width = width;
    frame->height = height;
    // For a 400 x 400 frame this is 640000 bytes, and the copy has to fill exactly that many.
    frame->rgba.assign(size_t(width) * size_t(height) * 4, 0);
    const int copied =
        width > 0 ? engine3d.Engine3DCopyFrame(frame->rgba.data(), int(frame->rgba.size())) : -1;
    engine3d.CloseScreen();
    if (copied != int(frame->rgba.size()) || width <= 0) {
        *error = "no frame was presented";
        return false;
    }
    return true;
}
