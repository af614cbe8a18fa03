/*
 * Renders the gauge's scene directly with OpenGL 3.3 core through OSMesa, off screen at 400 x 400,
 * from the archive's members. OpenGlGauge reads the archive, creates the context, links a scene
 * program and a shadow program, makes a depth-map framebuffer and a 4-sample framebuffer, and
 * uploads each object's mesh and texture into the single shared state gl. DrawGlGauge then poses
 * the objects from pitch and bank, fits the light's frustum, fills the shadow map and draws the
 * scene. Opaque objects are drawn first and transparent ones are blended back to front. The
 * samples are then resolved into the context's buffer, which ReadGlGaugeFrame returns top-down.
 * OpenGlGauge first closes any earlier context, and once a context exists, each later failure
 * closes it again.
 */
#include "gl_gauge.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/osmesa.h>
// After osmesa.h, which pulls in the compatibility gl.h this must not repeat.
#include <GL/glext.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "archive.h"
#include "image_png.h"
#include "mesh_gltf.h"

namespace {

// Side of the square colour target and of the context's buffer, in pixels.
constexpr int kSize = 400;
// Side of the square depth map that the light renders, in texels.
constexpr int kShadowSize = 512;
// Samples per pixel. MakeFramebuffers fails when GL_MAX_SAMPLES is lower or when the renderbuffer
// gets another count.
constexpr int kSamples = 4;
constexpr float kPi = 3.14159265358979f;

// Column-major, as GL takes it: m[column * 4 + row].
struct Mat4 {
    // Zero-filled, so a default Mat4 is the zero matrix, not the identity. Perspective relies on
    // this for the entries it does not set.
    std::array<float, 16> m{};
};

struct Vec3 {
    float x, y, z;
};

Mat4 Identity() {
    Mat4 r;
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.0f;
    return r;
}

// r = a * b, so b acts on a point first: Translate(t) * Scale(s) scales, then moves.
Mat4 operator*(const Mat4& a, const Mat4& b) {
    Mat4 r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a.m[k * 4 + row] * b.m[c * 4 + k];
            r.m[c * 4 + row] = sum;
        }
    return r;
}

// The translation sits in column 3, at m[12], m[13] and m[14].
Mat4 Translate(Vec3 t) {
    Mat4 r = Identity();
    r.m[12] = t.x;
    r.m[13] = t.y;
    r.m[14] = t.z;
    return r;
}

Mat4 Scale(Vec3 s) {
    Mat4 r = Identity();
    r.m[0] = s.x;
    r.m[5] = s.y;
    r.m[10] = s.z;
    return r;
}

// A positive angle turns counter-clockwise seen from the positive end of the
// axis (`axis` 0, 1, 2 for x, y, z).
Mat4 Rotate(int axis, float degrees) {
    // i and j are the other two axes in cyclic order. For z (axis 2), i = 0 and j = 1, and m[0 * 4
    // + 1] = s puts the x axis at (c, s): counter-clockwise seen from +z.
    const float a = degrees * kPi / 180.0f, c = std::cos(a), s = std::sin(a);
    const int i = (axis + 1) % 3, j = (axis + 2) % 3;
    Mat4 r = Identity();
    r.m[i * 4 + i] = c;
    r.m[j * 4 + j] = c;
    r.m[i * 4 + j] = s;
    r.m[j * 4 + i] = -s;
    return r;
}

// R = Rz * Ry * Rx: x is applied first.
Mat4 Orientation(float x, float y, float z) {
    // Pitch about x is applied first, then y, then bank about z.
    return Rotate(2, z) * Rotate(1, y) * Rotate(0, x);
}

// f is the cotangent of half the vertical angle: for 30 degrees, f = 1 / tan 15 degrees, about
// 3.732. View depth -nearZ maps to -1 and -farZ to +1 after the divide.
Mat4 Perspective(float fovYDegrees, float aspect, float nearZ, float farZ) {
    const float f = 1.0f / std::tan(fovYDegrees * kPi / 360.0f);
    Mat4 r;
    r.m[0] = f / aspect;
    r.m[5] = f;
    r.m[10] = (farZ + nearZ) / (nearZ - farZ);
    r.m[11] = -1.0f;
    r.m[14] = 2.0f * farZ * nearZ / (nearZ - farZ);
    return r;
}

Vec3 Sub(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
float Dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3 Cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 Normalise(Vec3 a) {
    const float l = std::sqrt(Dot(a, a));
    return {a.x / l, a.y / l, a.z / l};
}

// Rows s, u and -f form the view rotation, and column 3 holds -dot(row, eye). For eye (0, 0, 450)
// looking at the origin with up +y, s = (1, 0, 0), u = (0, 1, 0) and the translation is -450, so
// world z = 100 lands at view z = -350.
Mat4 LookAt(Vec3 eye, Vec3 target, Vec3 up) {
    const Vec3 f = Normalise(Sub(target, eye));
    const Vec3 s = Normalise(Cross(f, up));
    const Vec3 u = Cross(s, f);
    Mat4 r = Identity();
    const Vec3 rows[3] = {s, u, {-f.x, -f.y, -f.z}};
    for (int row = 0; row < 3; ++row) {
        r.m[0 * 4 + row] = rows[row].x;
        r.m[1 * 4 + row] = rows[row].y;
        r.m[2 * 4 + row] = rows[row].z;
        r.m[3 * 4 + row] = -Dot(rows[row], eye);
    }
    return r;
}

// Affine only: row 3 is ignored and there is no perspective divide. Callers pass only view and
// world matrices.
Vec3 Apply(const Mat4& a, Vec3 p) {
    return {a.m[0] * p.x + a.m[4] * p.y + a.m[8] * p.z + a.m[12],
            a.m[1] * p.x + a.m[5] * p.y + a.m[9] * p.z + a.m[13],
            a.m[2] * p.x + a.m[6] * p.y + a.m[10] * p.z + a.m[14]};
}

// Normals go through the inverse transpose of the upper 3 x 3; its cofactor
// matrix is that times the determinant, which the shader's normalising drops.
std::array<float, 9> NormalMatrix(const Mat4& a) {
    // Each cofactor is the 2 x 2 minor taken with cyclic row and column indices, which supplies
    // its sign. For the mask's scale (1.6, 1.6, 1) the diagonal comes out (1.6, 1.6, 2.56).
    auto e = [&](int row, int column) { return a.m[column * 4 + row]; };
    std::array<float, 9> r{};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
            const int r0 = (row + 1) % 3, r1 = (row + 2) % 3;
            const int c0 = (column + 1) % 3, c1 = (column + 2) % 3;
            r[column * 3 + row] = e(r0, c0) * e(r1, c1) - e(r0, c1) * e(r1, c0);
        }
    return r;
}

// The gauge's scene. Ids as the gauge gives them; the frame and the drum cast
// shadows (render mode 4), the mask only receives.
struct Placement {
    int id;
    const char* mesh;
    const char* texture;
    Vec3 position;
    Vec3 scale;
    // Casters are drawn into the shadow map and set the light's aim and frustum; a non-caster is
    // only shaded.
    bool castsShadow;
};
// Holds the layout's ids, member names, positions and scales as literals, so a change in
// gauge_layout.h must be repeated here.
constexpr Placement kObjects[] = {
    {0, "horizon_rouleau.mesh", "fond_rouleau.png", {0.0f, 0.0f, 100.0f}, {1.0f, 1.0f, 1.0f}, true},
    {1, "cadre_rouleau.mesh", "cadre_rouleau.png", {0.0f, 0.0f, 190.0f}, {0.8f, 0.8f, 0.8f}, true},
    {3,
     "cache_rouleau.mesh",
     "fond_cache_rouleau.png",
     {0.0f, 0.0f, 180.0f},
     {1.6f, 1.6f, 1.0f},
     false},
};
// Fixed at the layout's start distance; this renderer has no camera step.
constexpr Vec3 kCamera{0.0f, 0.0f, 450.0f};
constexpr Vec3 kLight{20.0f, 60.0f, 300.0f};
// Colour of fully shadowed light: the fragment shader mixes it with white by the shadow test's
// result.
constexpr float kShadowGrey = 30.0f / 255.0f;
// Lighting floor: a face turned away from the light still shows its texel times 90/256, about
// 0.35.
constexpr float kAmbient = 90.0f / 256.0f;

// Diffuse is computed per vertex, as the cosine between the world normal and the direction to the
// light, clamped at 0. A zero-length normal gives 0 instead of dividing by zero.
const char* const kSceneVertex = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 uv;
uniform mat4 world;
uniform mat3 normalMatrix;
uniform mat4 viewProjection;
uniform mat4 shadowMatrix;
uniform vec3 lightPosition;
out vec2 texCoord;
out float diffuse;
out vec4 shadowCoord;
void main() {
    vec4 p = world * vec4(position, 1.0);
    vec3 n = normalMatrix * normal;
    float length2 = dot(n, n);
    diffuse = length2 > 0.0 ? max(0.0, dot(n * inversesqrt(length2),
                                           normalize(lightPosition - p.xyz))) : 0.0;
    texCoord = uv;
    shadowCoord = shadowMatrix * p;
    gl_Position = viewProjection * p;
}
)";

// Fully transparent texels are discarded so that they write no depth. With the defaults, a face
// lit head-on but fully shadowed gets 0.352 + 0.648 * 0.118, about 0.43 of its texel.
const char* const kSceneFragment = R"(#version 330 core
in vec2 texCoord;
in float diffuse;
in vec4 shadowCoord;
uniform sampler2D surface;
uniform sampler2DShadow shadowMap;
uniform vec3 shadowColour;
uniform float ambient;
out vec4 colour;
void main() {
    vec4 texel = texture(surface, texCoord); // premultiplied
    if (texel.a == 0.0) discard;
    vec3 light = mix(shadowColour, vec3(1.0), textureProj(shadowMap, shadowCoord));
    colour = vec4(texel.rgb * (ambient + (1.0 - ambient) * diffuse * light), texel.a);
}
)";

// Uses only position and uv; worldToLight is the light's view-projection times the object's world
// matrix.
const char* const kShadowVertex = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 2) in vec2 uv;
uniform mat4 worldToLight;
out vec2 texCoord;
void main() {
    texCoord = uv;
    gl_Position = worldToLight * vec4(position, 1.0);
}
)";

// Texels below half alpha are discarded, so cut-out parts of a caster's texture cast no shadow.
const char* const kShadowFragment = R"(#version 330 core
in vec2 texCoord;
uniform sampler2D surface;
void main() {
    if (texture(surface, texCoord).a < 0.5) discard;
}
)";

struct Object {
    Placement placement;
    GLuint vertexArray = 0;
    // Names for positions, normals, uvs and indices, in that order, matching the attribute loop in
    // LoadObject.
    GLuint buffers[4] = {};
    GLsizei indexCount = 0;
    GLuint texture = 0;
    // Taken from the decoded image, it chooses the object's draw pass: opaque without blending,
    // otherwise blended and sorted.
    bool opaque = true;
    Vec3 low{0.0f, 0.0f, 0.0f}, high{0.0f, 0.0f, 0.0f}; // the mesh's bounding box
    // Recomputed at the start of each DrawGlGauge; FitLight and both passes read it.
    Mat4 world;
};

struct SceneProgram {
    GLuint id = 0;
    // Uniform locations, looked up once after linking by MakePrograms.
    GLint world, normalMatrix, viewProjection, shadowMatrix, lightPosition, surface, shadowMap,
        shadowColour, ambient;
};

struct ShadowProgram {
    GLuint id = 0;
    GLint worldToLight, surface;
};

// The single renderer state. CloseGlGauge resets it by assigning a fresh GlState, which also
// zeroes every GL name.
struct GlState {
    OSMesaContext context = nullptr;
    std::vector<uint8_t> buffer; // the context's own, bottom-up
    std::vector<Object> objects;
    SceneProgram scene;
    ShadowProgram shadow;
    GLuint shadowMap = 0, shadowFramebuffer = 0;
    GLuint samples = 0, sampleColour = 0, sampleDepth = 0;
    // viewProjection is set once by OpenGlGauge; lightViewProjection is refit by FitLight on every
    // frame.
    Mat4 viewProjection, lightViewProjection;
} gl;

// Reads and decodes the mesh, then the texture. On the first failure it names that member and the
// reason in *error and returns before touching *object or creating any GL name.
bool LoadObject(const ArchiveSet& archives, const Placement& placement, Object* object,
                std::string* error) {
    std::vector<uint8_t> bytes;
    std::string reason;
    MeshData mesh;
    if (ArchiveSetRead(archives, placement.mesh, &bytes, &reason) != ZipResult::Ok) {
        *error = std::string(placement.mesh) + ": " + reason;
        return false;
    }
    if (const MeshResult result = DecodeGltf(bytes.data(), bytes.size(), &mesh);
        result != MeshResult::Ok) {
        *error = std::string(placement.mesh) + ": " + MeshResultName(result);
        return false;
    }
    Image image;
    if (ArchiveSetRead(archives, placement.texture, &bytes, &reason) != ZipResult::Ok) {
        *error = std::string(placement.texture) + ": " + reason;
        return false;
    }
    if (const ImageResult result = DecodePng(bytes.data(), bytes.size(), &image);
        result != ImageResult::Ok) {
        *error = std::string(placement.texture) + ": " + ImageResultName(result);
        return false;
    }

    object->placement = placement;
    object->opaque = image.opaque;
    // Positions are read as x, y, z triples; the loop's bound skips a trailing partial triple. A
    // mesh with fewer than three floats keeps the zero box at the origin.
    if (mesh.positions.size() >= 3) {
        object->low = object->high = {mesh.positions[0], mesh.positions[1], mesh.positions[2]};
        for (size_t i = 3; i + 2 < mesh.positions.size(); i += 3) {
            const float* p = &mesh.positions[i];
            object->low = {std::min(object->low.x, p[0]), std::min(object->low.y, p[1]),
                           std::min(object->low.z, p[2])};
            object->high = {std::max(object->high.x, p[0]), std::max(object->high.y, p[1]),
                            std::max(object->high.z, p[2])};
        }
    }
    glGenVertexArrays(1, &object->vertexArray);
    glBindVertexArray(object->vertexArray);
    glGenBuffers(4, object->buffers);
    // Attribute index a matches the shaders' locations: 0 position and 1 normal with three floats,
    // 2 uv with two.
    const std::vector<float>* attributes[] = {&mesh.positions, &mesh.normals, &mesh.uvs};
    for (GLuint a = 0; a < 3; ++a) {
        glBindBuffer(GL_ARRAY_BUFFER, object->buffers[a]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(attributes[a]->size() * sizeof(float)),
                     attributes[a]->data(), GL_STATIC_DRAW);
        glVertexAttribPointer(a, a == 2 ? 2 : 3, GL_FLOAT, GL_FALSE, 0, nullptr);
        glEnableVertexAttribArray(a);
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, object->buffers[3]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(mesh.indices.size() * sizeof(uint32_t)),
                 mesh.indices.data(), GL_STATIC_DRAW);
    object->indexCount = GLsizei(mesh.indices.size());
    // The element buffer bound above is recorded in this vertex array, and unbinding it keeps
    // later buffer binds out of it.
    glBindVertexArray(0);

    // 0xAARRGGBB texels are B, G, R, A in memory; row 0 is the top, which is
    // where glTF's v = 0 reads, so the image goes up unflipped.
    glGenTextures(1, &object->texture);
    glBindTexture(GL_TEXTURE_2D, object->texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width, image.height, 0, GL_BGRA,
                 GL_UNSIGNED_BYTE, image.texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Only level 0 is uploaded. Clamping keeps edge texels from blending with the opposite edge.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return true;
}

// Returns the shader even when compiling fails, putting the log in *error. Link then sees the
// failure through the program's link status.
GLuint Compile(GLenum kind, const char* source, std::string* error) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = "";
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        *error = std::string("shader: ") + log;
    }
    return shader;
}

// Returns 0 when linking fails. A compile log already in *error is kept instead of the link log.
// The shaders are flagged for deletion once linked and stay alive while attached to the program.
GLuint Link(const char* vertex, const char* fragment, std::string* error) {
    const GLuint program = glCreateProgram();
    const GLuint shaders[] = {Compile(GL_VERTEX_SHADER, vertex, error),
                              Compile(GL_FRAGMENT_SHADER, fragment, error)};
    for (GLuint s : shaders)
        glAttachShader(program, s);
    glLinkProgram(program);
    for (GLuint s : shaders)
        glDeleteShader(s);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok && error->empty()) {
        char log[1024] = "";
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        *error = std::string("program: ") + log;
    }
    return ok ? program : 0;
}

bool MakePrograms(std::string* error) {
    SceneProgram& s = gl.scene;
    s.id = Link(kSceneVertex, kSceneFragment, error);
    ShadowProgram& d = gl.shadow;
    d.id = Link(kShadowVertex, kShadowFragment, error);
    // Both programs are linked before either is checked, so *error holds the first message
    // recorded.
    if (s.id == 0 || d.id == 0) return false;
    s.world = glGetUniformLocation(s.id, "world");
    s.normalMatrix = glGetUniformLocation(s.id, "normalMatrix");
    s.viewProjection = glGetUniformLocation(s.id, "viewProjection");
    s.shadowMatrix = glGetUniformLocation(s.id, "shadowMatrix");
    s.lightPosition = glGetUniformLocation(s.id, "lightPosition");
    s.surface = glGetUniformLocation(s.id, "surface");
    s.shadowMap = glGetUniformLocation(s.id, "shadowMap");
    s.shadowColour = glGetUniformLocation(s.id, "shadowColour");
    s.ambient = glGetUniformLocation(s.id, "ambient");
    d.worldToLight = glGetUniformLocation(d.id, "worldToLight");
    d.surface = glGetUniformLocation(d.id, "surface");
    return true;
}

// Makes two targets: a depth-only shadow map of kShadowSize texels, and a colour-plus-depth
// framebuffer with kSamples samples at kSize.
bool MakeFramebuffers(std::string* error) {
    glGenTextures(1, &gl.shadowMap);
    glBindTexture(GL_TEXTURE_2D, gl.shadowMap);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, kShadowSize, kShadowSize, 0,
                 GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
    // Linear filtering of a compared depth texture is a 2 x 2 percentage-closer
    // test, the engine's soft edge; outside the map everything is lit.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    const float far[] = {1.0f, 1.0f, 1.0f, 1.0f};
    // Depth 1.0 is the far plane, and with LEQUAL any reference at or below 1 passes the
    // comparison.
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, far);
    glGenFramebuffers(1, &gl.shadowFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, gl.shadowFramebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, gl.shadowMap, 0);
    // With no colour attachment, drawing and reading are turned off so that the depth-only
    // framebuffer can be complete.
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        *error = "the shadow map framebuffer is incomplete";
        return false;
    }

    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    if (maxSamples < kSamples) {
        *error = "no 4-sample framebuffers (GL_MAX_SAMPLES " + std::to_string(maxSamples) + ")";
        return false;
    }
    glGenRenderbuffers(1, &gl.sampleColour);
    glBindRenderbuffer(GL_RENDERBUFFER, gl.sampleColour);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, kSamples, GL_RGBA8, kSize, kSize);
    glGenRenderbuffers(1, &gl.sampleDepth);
    glBindRenderbuffer(GL_RENDERBUFFER, gl.sampleDepth);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, kSamples, GL_DEPTH_COMPONENT24, kSize, kSize);
    glGenFramebuffers(1, &gl.samples);
    glBindFramebuffer(GL_FRAMEBUFFER, gl.samples);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                              gl.sampleColour);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, gl.sampleDepth);
    GLint samples = 0;
    // Queries the renderbuffer bound last, the depth one, since the implementation may grant more
    // samples than asked.
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &samples);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE ||
        samples != kSamples) {
        *error = "the 4-sample framebuffer is incomplete";
        return false;
    }
    // Leaves the default framebuffer bound.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return true;
}

// As the engine does, every frame: the light looks from its position toward
// the mean of the casters' origins, through a square frustum just wide and deep
// enough for the casters' bounding boxes as they are posed now.
void FitLight() {
    // With the drum at (0, 0, 100) and the frame at (0, 0, 190) as the casters, the target is (0,
    // 0, 145).
    Vec3 target{0.0f, 0.0f, 0.0f};
    int casters = 0;
    for (const Object& o : gl.objects)
        if (o.placement.castsShadow) {
            target = {target.x + o.placement.position.x, target.y + o.placement.position.y,
                      target.z + o.placement.position.z};
            ++casters;
        }
    target = {target.x / float(casters), target.y / float(casters), target.z / float(casters)};
    const Mat4 view = LookAt(kLight, target, {0.0f, 1.0f, 0.0f});
    float spread = 0.0f, nearZ = 1e9f, farZ = 0.0f;
    for (const Object& o : gl.objects) {
        if (!o.placement.castsShadow) continue;
        const Mat4 toLight = view * o.world;
        for (int corner = 0; corner < 8; ++corner) {
            const Vec3 p =
                Apply(toLight, {corner & 1 ? o.high.x : o.low.x, corner & 2 ? o.high.y : o.low.y,
                                corner & 4 ? o.high.z : o.low.z});
            // Distance along the light's view axis, floored at 1, so the division below is defined
            // and the near plane stays positive.
            const float depth = std::max(-p.z, 1.0f);
            // The largest tangent of any corner's angle off the light's axis, in x or y, which
            // sets the square frustum.
            spread = std::max({spread, std::fabs(p.x) / depth, std::fabs(p.y) / depth});
            nearZ = std::min(nearZ, depth);
            farZ = std::max(farZ, depth);
        }
    }
    // Caps the half angle at 75 degrees, so the light's field never exceeds 150 degrees.
    const float halfAngle = std::min(std::atan(spread), 75.0f * kPi / 180.0f);
    // Near is the nearest corner's depth; far is the farthest plus one unit, so that corner is not
    // clipped.
    const Mat4 projection = Perspective(2.0f * halfAngle * 180.0f / kPi, 1.0f, nearZ, farZ + 1.0f);
    gl.lightViewProjection = projection * view;
}

// Binds the texture on whichever unit is active, so callers make GL_TEXTURE0 active first.
void DrawObject(const Object& o) {
    glBindVertexArray(o.vertexArray);
    glBindTexture(GL_TEXTURE_2D, o.texture);
    glDrawElements(GL_TRIANGLES, o.indexCount, GL_UNSIGNED_INT, nullptr);
}

} // namespace

bool OpenGlGauge(const std::string& archivePath, std::string* error) {
    CloseGlGauge();
    ArchiveSet archives;
    std::string reason;
    if (ArchiveSetAdd(&archives, archivePath, &reason) != ZipResult::Ok) {
        *error = reason;
        return false;
    }
    // No depth bits for the context's own buffer: all depth testing happens in the two
    // framebuffers.
    const int attributes[] = {OSMESA_FORMAT,
                              OSMESA_RGBA,
                              OSMESA_DEPTH_BITS,
                              0,
                              OSMESA_PROFILE,
                              OSMESA_CORE_PROFILE,
                              OSMESA_CONTEXT_MAJOR_VERSION,
                              3,
                              OSMESA_CONTEXT_MINOR_VERSION,
                              3,
                              0};
    gl.context = OSMesaCreateContextAttribs(attributes, nullptr);
    if (gl.context == nullptr) {
        *error = "OSMesa gives no OpenGL 3.3 core context";
        return false;
    }
    // 400 * 400 * 4 = 640000 bytes, one RGBA quadruple per pixel.
    gl.buffer.assign(size_t(kSize) * kSize * 4, 0);
    if (!OSMesaMakeCurrent(gl.context, gl.buffer.data(), GL_UNSIGNED_BYTE, kSize, kSize)) {
        *error = "OSMesa cannot make its context current";
        CloseGlGauge();
        return false;
    }
    if (!MakePrograms(error) || !MakeFramebuffers(error)) {
        CloseGlGauge();
        return false;
    }
    for (const Placement& p : kObjects) {
        Object o;
        if (!LoadObject(archives, p, &o, error)) {
            CloseGlGauge();
            return false;
        }
        gl.objects.push_back(o);
    }
    // 30 degrees matches the layout's field of view, with near 1 and far 4000 along a square
    // aspect.
    gl.viewProjection = Perspective(30.0f, 1.0f, 1.0f, 4000.0f) *
                        LookAt(kCamera, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    // A single error check after all set-up calls catches a refused call anywhere in them.
    if (glGetError() != GL_NO_ERROR) {
        *error = "OpenGL refused a set-up call";
        CloseGlGauge();
        return false;
    }
    return true;
}

// Returns the four RGBA bytes of the pixel at (200, 200), counted from the bottom, as they lie in
// memory.
uint32_t DrawGlGauge(float pitchDegrees, float bankDegrees) {
    for (Object& o : gl.objects) {
        const Placement& p = o.placement;
        // Each world matrix is place * turn * scale: scaled first, then turned, then moved.
        const Mat4 place = Translate(p.position);
        if (p.id == 0) // carried by node 0, turned by pitch and bank
            o.world = place * Orientation(pitchDegrees, 0.0f, bankDegrees);
        else if (p.id == 3) // the mask turns with bank
            o.world = place * Orientation(0.0f, 0.0f, bankDegrees) * Scale(p.scale);
        else
            o.world = place * Scale(p.scale);
    }
    // Must follow the world updates above, so that the shadow frustum fits this frame's pose.
    FitLight();

    // The shadow map, from light 0.
    glBindFramebuffer(GL_FRAMEBUFFER, gl.shadowFramebuffer);
    glViewport(0, 0, kShadowSize, kShadowSize);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    // Culling is off in this pass, so both faces of a caster write depth.
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glEnable(GL_POLYGON_OFFSET_FILL);
    // Pushes each written depth back so a lit surface does not shadow itself.
    glPolygonOffset(2.0f, 4.0f);
    glUseProgram(gl.shadow.id);
    // The shadow program's texture sampler reads unit 0.
    glUniform1i(gl.shadow.surface, 0);
    glActiveTexture(GL_TEXTURE0);
    for (const Object& o : gl.objects) {
        if (!o.placement.castsShadow) continue;
        const Mat4 worldToLight = gl.lightViewProjection * o.world;
        glUniformMatrix4fv(gl.shadow.worldToLight, 1, GL_FALSE, worldToLight.m.data());
        DrawObject(o);
    }
    glDisable(GL_POLYGON_OFFSET_FILL);

    // The scene, into four samples a pixel.
    glBindFramebuffer(GL_FRAMEBUFFER, gl.samples);
    glViewport(0, 0, kSize, kSize);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glUseProgram(gl.scene.id);
    // T(0.5) * S(0.5) maps clip range [-1, 1] to [0, 1] for both the lookup and the compared
    // depth: -1 goes to 0, +1 to 1.
    Mat4 toTexture = Scale({0.5f, 0.5f, 0.5f});
    toTexture = Translate({0.5f, 0.5f, 0.5f}) * toTexture;
    const Mat4 shadowMatrix = toTexture * gl.lightViewProjection;
    glUniformMatrix4fv(gl.scene.viewProjection, 1, GL_FALSE, gl.viewProjection.m.data());
    glUniformMatrix4fv(gl.scene.shadowMatrix, 1, GL_FALSE, shadowMatrix.m.data());
    glUniform3f(gl.scene.lightPosition, kLight.x, kLight.y, kLight.z);
    glUniform3f(gl.scene.shadowColour, kShadowGrey, kShadowGrey, kShadowGrey);
    glUniform1f(gl.scene.ambient, kAmbient);
    glUniform1i(gl.scene.surface, 0);
    glUniform1i(gl.scene.shadowMap, 1);
    // The shadow map sits on unit 1 and object textures on unit 0, which is left active for
    // DrawObject.
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, gl.shadowMap);
    glActiveTexture(GL_TEXTURE0);

    // Opaque entities in id order, then the transparent ones back to front by
    // the view depth of their origin (ties in id order).
    std::vector<const Object*> order;
    for (const Object& o : gl.objects)
        order.push_back(&o);
    const Mat4 view = LookAt(kCamera, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    auto depth = [&](const Object* o) { return -Apply(view, o->placement.position).z; };
    std::stable_sort(order.begin(), order.end(), [&](const Object* a, const Object* b) {
        if (a->opaque != b->opaque) return a->opaque;
        if (a->opaque) return a->placement.id < b->placement.id;
        if (depth(a) != depth(b)) return depth(a) > depth(b);
        return a->placement.id < b->placement.id;
    });
    for (const Object* o : order) {
        if (o->opaque) {
            glDisable(GL_BLEND);
            glDepthMask(GL_TRUE);
        } else {
            glEnable(GL_BLEND);
            glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA); // premultiplied "over"
            // Blended objects are still depth-tested but write no depth.
            glDepthMask(GL_FALSE);
        }
        const std::array<float, 9> normals = NormalMatrix(o->world);
        glUniformMatrix4fv(gl.scene.world, 1, GL_FALSE, o->world.m.data());
        glUniformMatrix3fv(gl.scene.normalMatrix, 1, GL_FALSE, normals.data());
        DrawObject(*o);
    }
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);

    // Resolve the samples into the context's buffer and wait for the frame.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl.samples);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, kSize, kSize, 0, 0, kSize, kSize, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Waits until the frame is finished, so a timing of this call covers the rendering and the
    // buffer is complete.
    glFinish();
    uint32_t pixel = 0;
    glReadPixels(kSize / 2, kSize / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel);
    return pixel;
}

// Reads the context's buffer and flips its rows: output row y is GL row 399 - y.
std::vector<uint8_t> ReadGlGaugeFrame() {
    std::vector<uint8_t> rows(size_t(kSize) * kSize * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    // GL's row 0 is the bottom.
    std::vector<uint8_t> topDown(rows.size());
    const size_t stride = size_t(kSize) * 4;
    for (int y = 0; y < kSize; ++y)
        std::memcpy(&topDown[size_t(y) * stride], &rows[size_t(kSize - 1 - y) * stride], stride);
    return topDown;
}

// Resetting gl zeroes every stored name, so a later OpenGlGauge starts from no objects.
void CloseGlGauge() {
    if (gl.context != nullptr) OSMesaDestroyContext(gl.context);
    gl = GlState{};
}

// Returns an empty string when no context is open.
std::string GlGaugeRenderer() {
    const GLubyte* name = gl.context != nullptr ? glGetString(GL_RENDERER) : nullptr;
    return name != nullptr ? reinterpret_cast<const char*>(name) : "";
}
