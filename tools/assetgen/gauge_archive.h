// Gauge archive: the six members of data_horizon_rouleau.zip, assembled into one zip in memory.
//
// Depends on the meshes, the textures (cairo) and the zip writer of this folder,
// and on the layout's member names (gauge_layout.h). Host only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gauge_layout.h"

namespace assetgen {

// Member names as the gauge loads them: drum (id 0), mask (id 3), frame (id 1).
using gauge::kDrumMeshName;
using gauge::kDrumTextureName;
using gauge::kFrameMeshName;
using gauge::kFrameTextureName;
using gauge::kMaskMeshName;
using gauge::kMaskTextureName;

// Fills *zip with the whole archive and returns true, or sets *error and returns false.
bool BuildGaugeArchive(const std::string& fontPath, std::vector<std::uint8_t>* zip,
                       std::string* error);

} // namespace assetgen
