#pragma once
// The renderer's GLSL: one source for both kinds of context (OpenGL 3.3 core and OpenGL ES
// 3.0 differ in the #version line put before it), and the programs linked from it.
#include <map>
#include <string>

#include <epoxy/gl.h>

namespace app::render {

// The world's shapes and ground, lit and fogged per vertex.
extern const char* const kLitVertex;
extern const char* const kLitFragment;
extern const char* const kSeeThrough;  // put after the header: the lit program's see-through form
// The sky above the horizon, at the far plane, coloured at the corners of a grid; the sun's
// disc in a square of its own, coloured per pixel. Both programs are linked with the sky's
// colour function after the header.
extern const char* const kSkyColour;
extern const char* const kSkyVertex;
extern const char* const kSkyFragment;
extern const char* const kSunVertex;
extern const char* const kSunFragment;
// The UI's triangles in screen pixels: shapes in their vertices' colours, text from the
// font atlas.
extern const char* const kUiVertex;
extern const char* const kUiShapeFragment;
extern const char* const kUiTextFragment;

// A linked program and the places of its uniforms, looked up once each.
struct Program {
    GLuint id = 0;
    std::map<std::string, GLint> uniforms;
    GLint U(const char* name) {
        auto it = uniforms.find(name);
        if (it != uniforms.end()) return it->second;
        return uniforms[name] = glGetUniformLocation(id, name);
    }
};

// The lines a source starts with in a context of the kind `es` says.
std::string ShaderHeader(bool es);

// Compiles and links a program; what failed is written to `error`.
Program Link(const std::string& header, const char* vertex, const char* fragment, std::string& error);

// Deletes the program, if it was made.
void Free(Program& program);

}  // namespace app::render
