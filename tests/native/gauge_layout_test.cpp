// The gauge's layout (gauge_layout.h) against those who must agree with it: the
// engine, whose field of view every size of the archive is made against, and
// the figures docs/archive-format.md gives skin makers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "gauge_layout.h"
#include "scene.h" // the engine's kFieldOfViewDegrees

namespace {

TEST(GaugeLayout, FieldOfViewIsTheEngines) {
    EXPECT_EQ(gauge::kFieldOfViewDegrees, kFieldOfViewDegrees);
    const double halfRadians = gauge::kFieldOfViewDegrees / 2.0 * std::acos(-1.0) / 180.0;
    EXPECT_NEAR(gauge::kTanHalfFieldOfView, std::tan(halfRadians), 1e-15);
}

std::string Format(const char* format, double a, double b = 0, double c = 0) {
    char text[128];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// The line of docs/archive-format.md that starts a table row "| first |".
std::string DocRow(const std::string& first) {
    std::ifstream in(HORIZON_DOCS_DIR "/archive-format.md");
    EXPECT_TRUE(in) << HORIZON_DOCS_DIR "/archive-format.md";
    const std::string start = "| " + first + " |";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(start, 0) == 0) return line;
    }
    ADD_FAILURE() << "no row " << start;
    return "";
}

TEST(GaugeLayout, TheArchiveDocumentGivesTheSameFigures) {
    using namespace gauge;
    const struct {
        std::string row, figure;
    } cases[] = {
        {"camera", Format("at (0, 0, %g)", kCameraStartDistance)},
        {"projection", Format("vertical field of view %g degrees", gauge::kFieldOfViewDegrees)},
        {"view", Format("%g x %g pixels", kViewSize, kViewSize)},
        {"light", Format("at (%g, %g, %g)", kLightPosition.x, kLightPosition.y, kLightPosition.z)},
        {"drum", Format("carried by a node at (0, 0, %g)", kDrumNodeZ)},
        {"mask", Format("at (0, 0, %g), scale (%g, ", kMaskZ, kMaskScaleXY) +
                     Format("%g, 1.0)", kMaskScaleXY)},
        {"frame", Format("at (0, 0, %g), scale %g on all axes", kFrameZ, kFrameScale)},
        // What fills the view: distance from the camera and half the view there.
        {"frame", Format("| %g | %g | %.2f |", kFrameZ, kCameraStartDistance - kFrameZ,
                         (kCameraStartDistance - kFrameZ) * kTanHalfFieldOfView)},
        {"mask", Format("| %g | %g | %.2f |", kMaskZ, kCameraStartDistance - kMaskZ,
                        (kCameraStartDistance - kMaskZ) * kTanHalfFieldOfView)},
        {std::string("`") + kDrumMeshName + "`", Format("drum (%g)", kDrumId)},
        {std::string("`") + kDrumTextureName + "`", Format("drum (%g)", kDrumId)},
        {std::string("`") + kMaskMeshName + "`", Format("mask (%g)", kMaskId)},
        {std::string("`") + kMaskTextureName + "`", Format("mask (%g)", kMaskId)},
        {std::string("`") + kFrameMeshName + "`", Format("frame (%g)", kFrameId)},
        {std::string("`") + kFrameTextureName + "`", Format("frame (%g)", kFrameId)},
    };
    for (const auto& c : cases) {
        // A row name may stand in two tables ("frame", "mask"): look at each.
        std::ifstream in(HORIZON_DOCS_DIR "/archive-format.md");
        std::string line;
        bool found = false;
        while (std::getline(in, line)) {
            if (line.rfind("| " + c.row + " |", 0) == 0 && line.find(c.figure) != std::string::npos)
                found = true;
        }
        EXPECT_TRUE(found) << "no row '" << c.row << "' with '" << c.figure << "'\n"
                           << DocRow(c.row);
    }
}

} // namespace
