// gauge_layout.h - where the gauge puts its objects, camera and light, and
// what the archive's members are called: the one home of these numbers for the
// gauge's scene code (app/gauge_scene.cpp), the archive generator and its ray
// caster (tools/assetgen), gaugeshot, and the figures of
// docs/archive-format.md (checked against this file by tests/native).
//
// Depends on nothing; pure constants, any platform. World units, right-handed:
// +x right, +y up, +z toward the viewer; the camera stands on +z looking at the
// origin, up +y.
//
// Limits: the field of view is the engine's, not the gauge's (the engine has no
// call to change it); it is written here because every size of the archive is
// made against it, and a test checks that the engine still uses this value.
#pragma once

namespace gauge {

// The view: a square screen of kViewSize pixels, perspective with a vertical
// field of view of kFieldOfViewDegrees.
inline constexpr int kViewSize = 400;
inline constexpr double kFieldOfViewDegrees = 30.0;
inline constexpr double kTanHalfFieldOfView = 0.26794919243112270; // tan(15 degrees)

// Camera 0 at (0, 0, kCameraStartDistance) before the test keys move it.
inline constexpr int kCameraStartDistance = 450;

// Light 0: a white point light.
struct Point {
    double x, y, z;
};
inline constexpr Point kLightPosition{20.0, 60.0, 300.0};

// The objects: one id for each object's mesh, texture, material and entity.
// Id 2 is left unused, as the gauge has always done.
inline constexpr int kDrumId = 0;
inline constexpr int kFrameId = 1;
inline constexpr int kMaskId = 3;

// Drum: carried by node 0 at z = kDrumNodeZ, turned by Rz(bank) * Rx(pitch).
inline constexpr double kDrumNodeZ = 100.0;
// Mask: in front of the drum, scaled in x and y only, turned by Rz(bank).
inline constexpr double kMaskZ = 180.0;
inline constexpr double kMaskScaleXY = 1.6;
// Frame: nearest the camera, scaled on all axes, never turned.
inline constexpr double kFrameZ = 190.0;
inline constexpr double kFrameScale = 0.8;

// The archive's members, looked up by these bare names.
inline constexpr const char* kDrumMeshName = "horizon_rouleau.mesh";
inline constexpr const char* kDrumTextureName = "fond_rouleau.png";
inline constexpr const char* kMaskMeshName = "cache_rouleau.mesh";
inline constexpr const char* kMaskTextureName = "fond_cache_rouleau.png";
inline constexpr const char* kFrameMeshName = "cadre_rouleau.mesh";
inline constexpr const char* kFrameTextureName = "cadre_rouleau.png";

} // namespace gauge
