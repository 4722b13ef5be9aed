/*
 * Builds the renderer's lit shader programs from shared source text: each stage is compiled from
 * the preamble, a variant's defines, the shared lighting function and that stage's body. The
 * vertex stage places each vertex and lights it per vertex with shade. The fragment stage either
 * keeps that colour or, under FLAT_SURFACE, lights the pixel again from its triangle's
 * screen-space plane; under FLOOR_TEXTURE it then multiplies by the floor image. buildLitProgram
 * compiles the vertex stage, then the fragment stage, then links them.
 */
#include "render/Shaders.h"

#include <vector>

namespace render {

namespace {

/// Lighting as fixed-function GL does it for one directional light with an
/// infinite viewer, colour material for ambient and diffuse, and one-sided
/// lighting (a back face takes the front material with its normal as given).
const char* const kShadeSource = R"(
uniform vec3 uLightDirection;  // eye space, unit, towards the light
uniform vec3 uHalfVector;      // unit, halfway between the light and the viewer's +z
uniform float uAmbient;        // scene ambient plus the light's ambient, grey
uniform float uShininess;
uniform float uSpecular;       // material specular times light specular, grey

vec3 shade(vec3 normal, vec3 material) {
    float diffuse = max(dot(normal, uLightDirection), 0.0);
    vec3 colour = material * (uAmbient + diffuse);
    if (diffuse > 0.0) colour += vec3(uSpecular * pow(max(dot(normal, uHalfVector), 0.0), uShininess));
    return clamp(colour, 0.0, 1.0);
}
)";

// The body draws with centre (0, 0, 0) and size 1, so its vertices stay where they are; an
// instance of centre (1, 2, 3) and size 0.5 moves a unit vertex (0, 0, 1) to (1, 2, 3.5).
const char* const kVertexSource = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aTexCoord;
layout(location = 3) in vec3 aCentre;
layout(location = 4) in float aSize;
layout(location = 5) in vec3 aColour;

uniform mat4 uModelView;
uniform mat4 uProjection;
uniform mat3 uNormalMatrix;

out vec3 vEyePosition;
out vec3 vLitColour;
out vec3 vMaterial;
out vec2 vTexCoord;

void main() {
    vec4 eye = uModelView * vec4(aCentre + aSize * aPosition, 1.0);
    vEyePosition = eye.xyz;
    vLitColour = shade(normalize(uNormalMatrix * aNormal), aColour);
    vMaterial = aColour;
    vTexCoord = aTexCoord;
    gl_Position = uProjection * eye;
}
)";

// Under FLAT_SURFACE the interpolated vLitColour is ignored, and the derivatives give one plane
// for every pixel of a triangle.
const char* const kFragmentSource = R"(
in vec3 vEyePosition;
in vec3 vLitColour;
in vec3 vMaterial;
in vec2 vTexCoord;

#ifdef FLOOR_TEXTURE
uniform sampler2D uFloorImage;
#endif

out vec4 fragColour;

void main() {
#ifdef FLAT_SURFACE
    // The plane of the triangle under this pixel, facing the viewer. The
    // body's corners run clockwise seen from outside, so a face GL counts
    // as front is seen from inside and its outward normal faces away.
    vec3 towardsViewer = normalize(cross(dFdx(vEyePosition), dFdy(vEyePosition)));
    vec3 colour = shade(gl_FrontFacing ? -towardsViewer : towardsViewer, vMaterial);
#else
    vec3 colour = vLitColour;
#endif
#ifdef FLOOR_TEXTURE
    colour *= texture(uFloorImage, vTexCoord).rgb;
#endif
    fragColour = vec4(colour, 1.0);
}
)";

/// The compiler's or linker's log of a shader or program.
std::string infoLog(GLuint object, decltype(&glGetShaderiv) getValue, decltype(&glGetShaderInfoLog) getLog) {
    GLint length = 0;
    getValue(object, GL_INFO_LOG_LENGTH, &length);
    // The extra byte keeps an empty log (length 0) a valid empty string.
    std::vector<char> log(static_cast<std::size_t>(length) + 1, '\0');
    getLog(object, length, nullptr, log.data());
    return log.data();
}

/// Compiles one stage from the preamble, `defines`, the lighting and `body`; 0 on failure.
GLuint compileStage(GLenum stage, const char* defines, const char* body, std::string& error) {
    const GLuint shader = glCreateShader(stage);
    // The defines come before the lighting and the body, so their #ifdef tests see them.
    const char* parts[] = {kShaderPreamble, defines, kShadeSource, body};
    // A null length array means each of the four parts is read up to its terminating null.
    glShaderSource(shader, 4, parts, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return shader;
    error = std::string(stage == GL_VERTEX_SHADER ? "vertex" : "fragment") +
            " shader: " + infoLog(shader, glGetShaderiv, glGetShaderInfoLog);
    glDeleteShader(shader);
    return 0;
}

}  // namespace

GLuint buildLitProgram(const char* defines, std::string& error) {
    // Only the first stage that fails writes `error`, since a failure returns at once.
    const GLuint vertex = compileStage(GL_VERTEX_SHADER, defines, kVertexSource, error);
    if (!vertex) return 0;
    const GLuint fragment = compileStage(GL_FRAGMENT_SHADER, defines, kFragmentSource, error);
    // The vertex stage compiled and must be deleted here, or it would be left behind.
    if (!fragment) {
        glDeleteShader(vertex);
        return 0;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    // Attached shaders are only marked for deletion here, and they go with the program.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok) return program;
    error = "linking the shaders: " + infoLog(program, glGetProgramiv, glGetProgramInfoLog);
    glDeleteProgram(program);
    return 0;
}

}  // namespace render
