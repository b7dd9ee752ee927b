#include "app/render/Shaders.h"

namespace app::render {

// Lit per vertex: on a software rasteriser the fragments are what costs, and the shapes
// are small enough (terrain cells of a few metres, unit meshes) that per-vertex sun and
// fog look the same as per-pixel. Positions and normals come in the world already. Linked
// twice: opaque (what is solid passes on its colour alone, one value fewer for each pixel
// to blend) and see-through (kSeeThrough defined: the vertex's opacity passed on too).
const char* const kLitVertex = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aColour;
uniform mat4 uViewProj;
uniform vec3 uSun;
uniform vec3 uSunColour;
uniform vec3 uSkyAmbient;
uniform vec3 uGroundAmbient;
uniform vec3 uFogColour;
uniform float uFogDensity;
uniform vec3 uEye;
uniform int uUnlit;
#ifdef kSeeThrough
out vec4 vColour;
#else
out vec3 vColour;
#endif
void main() {
    vec4 world = vec4(aPosition, 1.0);
    vec4 colour = aColour;
    if (uUnlit == 0) {
        vec3 n = aNormal;
        float sun = max(dot(n, uSun), 0.0);
        vec3 ambient = mix(uGroundAmbient, uSkyAmbient, n.y * 0.5 + 0.5);
        colour.rgb *= ambient + uSunColour * sun;
    }
    float d = length(world.xyz - uEye) * uFogDensity;
    float fog = 1.0 - exp(-d * d);
#ifdef kSeeThrough
    vColour = vec4(mix(colour.rgb, uFogColour, fog), colour.a);
#else
    vColour = mix(colour.rgb, uFogColour, fog);
#endif
    gl_Position = uViewProj * world;
}
)";

const char* const kLitFragment = R"(
#ifdef kSeeThrough
in vec4 vColour;
#else
in vec3 vColour;
#endif
layout(location = 0) out vec4 oColour;
void main() {
#ifdef kSeeThrough
    oColour = vColour;
#else
    oColour = vec4(vColour, 1.0);
#endif
}
)";

const char* const kSeeThrough = "#define kSeeThrough\n";

// The sky's colour along a view ray: the horizon's colour below it, rising to the zenith's,
// with the sun's glow round its direction. Put after the header of the sky's and the sun's
// programs, so that both their stages have it.
const char* const kSkyColour = R"(
uniform vec3 uSun;
uniform vec3 uZenith;
uniform vec3 uHorizon;
vec3 SkyColour(vec3 dir) {
    float up = clamp(dir.y, 0.0, 1.0);
    vec3 colour = mix(uHorizon, uZenith, sqrt(up));
    float toSun = max(dot(dir, uSun), 0.0);
    float glow = toSun * toSun;
    glow *= glow;
    glow *= glow;
    return colour + vec3(1.0, 0.85, 0.6) * (glow * glow * 0.25);
}
)";

// The sky above the horizon: drawn first over the cleared frame, with no depth test (the
// ground and the objects then cover it where they stand; a test at the far plane costs a
// software rasteriser more than it spares), from the top of the screen down to `uBottom`
// (the horizon's height on the screen, in clip space); below the horizon the sky is the
// horizon's colour, which the frame is cleared to. Its colour is worked out at the corners
// of a grid of cells (rows closer together near the horizon, where the colour changes
// fastest) and blended across them: on a software rasteriser each pixel's share of the
// work is what costs. A point on the far plane is affine in screen position, so each
// corner's view ray comes from the inverse of the view and projection.
const char* const kSkyVertex = R"(
uniform mat4 uInverseViewProj;
uniform vec3 uEye;
uniform float uBottom;
uniform int uColumns;
uniform int uRows;
out vec3 vColour;
void main() {
    const ivec2 corners[6] = ivec2[6](ivec2(0, 0), ivec2(1, 0), ivec2(1, 1), ivec2(0, 0), ivec2(1, 1), ivec2(0, 1));
    int cell = gl_VertexID / 6;
    ivec2 at = ivec2(cell % uColumns, cell / uColumns) + corners[gl_VertexID % 6];
    float t = float(at.y) / float(uRows);
    vec2 p = vec2(float(at.x) / float(uColumns) * 2.0 - 1.0, mix(uBottom, 1.0, t * t));
    vec4 far = uInverseViewProj * vec4(p, 1.0, 1.0);
    vColour = SkyColour(normalize(far.xyz / far.w - uEye));
    gl_Position = vec4(p, 1.0, 1.0);
}
)";

const char* const kSkyFragment = R"(
in vec3 vColour;
layout(location = 0) out vec4 oColour;
void main() {
    oColour = vec4(vColour, 1.0);
}
)";

// The sun's disc, with the sky round it worked out for each pixel: a small square about
// the sun's direction (`uSquare`: its corners in clip space, left, bottom, right, top).
const char* const kSunVertex = R"(
uniform mat4 uInverseViewProj;
uniform vec3 uEye;
uniform vec4 uSquare;
out vec3 vRay;
void main() {
    vec2 p = vec2((gl_VertexID & 1) != 0 ? uSquare.z : uSquare.x, (gl_VertexID & 2) != 0 ? uSquare.w : uSquare.y);
    vec4 far = uInverseViewProj * vec4(p, 1.0, 1.0);
    vRay = far.xyz / far.w - uEye;
    gl_Position = vec4(p, 1.0, 1.0);
}
)";

const char* const kSunFragment = R"(
in vec3 vRay;
layout(location = 0) out vec4 oColour;
void main() {
    vec3 dir = normalize(vRay);
    vec3 colour = SkyColour(dir);
    if (dot(dir, uSun) > 0.9994) colour += vec3(1.0, 0.85, 0.6) * 1.5;
    oColour = vec4(colour, 1.0);
}
)";

const char* const kUiVertex = R"(
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColour;
uniform vec2 uScreen;
out vec2 vUv;
out vec4 vColour;
void main() {
    vUv = aUv;
    vColour = aColour;
    gl_Position = vec4(aPosition.x / uScreen.x * 2.0 - 1.0, 1.0 - aPosition.y / uScreen.y * 2.0, 0.0, 1.0);
}
)";

const char* const kUiShapeFragment = R"(
in vec4 vColour;
layout(location = 0) out vec4 oColour;
void main() {
    oColour = vColour;
}
)";

const char* const kUiTextFragment = R"(
in vec2 vUv;
in vec4 vColour;
uniform sampler2D uAtlas;
layout(location = 0) out vec4 oColour;
void main() {
    oColour = texture(uAtlas, vUv) * vColour;
}
)";

namespace {

GLuint Compile(GLenum kind, const std::string& header, const char* body, std::string& error) {
    const GLuint s = glCreateShader(kind);
    const std::string source = header + body;
    const char* text = source.c_str();
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        error = std::string("a shader does not compile: ") + log;
    }
    return s;
}

}  // namespace

std::string ShaderHeader(bool es) {
    return es ? "#version 300 es\nprecision highp float;\nprecision highp int;\n" : "#version 330 core\n";
}

Program Link(const std::string& header, const char* vertex, const char* fragment, std::string& error) {
    Program p;
    const GLuint v = Compile(GL_VERTEX_SHADER, header, vertex, error);
    const GLuint f = Compile(GL_FRAGMENT_SHADER, header, fragment, error);
    p.id = glCreateProgram();
    glAttachShader(p.id, v);
    glAttachShader(p.id, f);
    glLinkProgram(p.id);
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p.id, GL_LINK_STATUS, &ok);
    if (!ok && error.empty()) {
        char log[1024] = {};
        glGetProgramInfoLog(p.id, sizeof log, nullptr, log);
        error = std::string("a shader program does not link: ") + log;
    }
    return p;
}

void Free(Program& program) {
    if (program.id) glDeleteProgram(program.id);
    program.id = 0;
}

}  // namespace app::render
