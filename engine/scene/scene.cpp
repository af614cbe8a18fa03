// Scene transforms and bounds. See scene.h.
#include "scene.h"

#include <algorithm>
#include <cmath>

namespace {

// Widens three consecutive floats to a double vector.
Vec3 ToVec(const float* p) {
    return {p[0], p[1], p[2]};
}

} // namespace

bool CameraLookAtPoint(Camera* camera, Vec3 target) {
    const Vec3 forward = Normalize(target - camera->position);
    if (Length(forward) == 0.0) return false;
    // The cross product with +y vanishes only when forward is parallel to y, which the 1e-9 test
    // catches.
    Vec3 right = Cross(forward, Vec3{0, 1, 0});
    if (Length(right) < 1e-9) {
        // Straight up or down: keep the heading the camera had.
        right = camera->right - forward * Dot(camera->right, forward);
        if (Length(right) < 1e-9) right = Vec3{1, 0, 0};
    }
    right = Normalize(right);
    camera->right = right;
    // Right and forward are unit and perpendicular, so up comes out unit too.
    camera->up = Cross(right, forward);
    camera->back = forward * -1.0;
    return true;
}

Mat4 NodeMatrix(const Node& node) {
    // Rotates about the node's origin first, then translates.
    return Translation(node.position) * EulerToMatrix(node.angles.x, node.angles.y, node.angles.z);
}

Mat4 EntityMatrix(const Scene& scene, const Entity& entity) {
    const Mat4 own = Translation(entity.position) *
                     EulerToMatrix(entity.angles.x, entity.angles.y, entity.angles.z) *
                     Scaling(entity.scale);
    if (entity.attached) {
        auto node = scene.nodes.find(entity.node);
        // An attached entity whose node id is absent falls back to its own matrix.
        if (node != scene.nodes.end()) return NodeMatrix(node->second) * own;
    }
    return own;
}

void MeshBounds(MeshResource* mesh) {
    const std::vector<float>& p = mesh->data.positions;
    if (p.empty()) {
        mesh->centre = Vec3{};
        mesh->radius = 0.0;
        return;
    }
    Vec3 lo = ToVec(&p[0]), hi = lo;
    // A trailing one or two floats are ignored.
    for (std::size_t i = 0; i + 2 < p.size(); i += 3) {
        lo = {std::min(lo.x, double{p[i]}), std::min(lo.y, double{p[i + 1]}),
              std::min(lo.z, double{p[i + 2]})};
        hi = {std::max(hi.x, double{p[i]}), std::max(hi.y, double{p[i + 1]}),
              std::max(hi.z, double{p[i + 2]})};
    }
    // Uses the bounding box centre, so (0,0,0) and (2,0,0) give centre (1,0,0) and radius 1.
    mesh->centre = (lo + hi) * 0.5;
    double radius = 0.0;
    for (std::size_t i = 0; i + 2 < p.size(); i += 3)
        radius = std::max(radius, Length(ToVec(&p[i]) - mesh->centre));
    mesh->radius = radius;
}
