#include "render/Renderer.h"

#include <glm/geometric.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <vector>

#include "render/Gl.h"
#include "render/Look.h"
#include "render/Shaders.h"
#include "render/Shapes.h"
#include "render/ViewMath.h"

namespace render {

namespace {

/// Floats per ball instance: centre (3), radius (1), colour (3).
constexpr int kBallFloats = 7;

/// A fixed shape on the GPU: its vertex array, buffers and index count.
struct GpuShape {
    GLuint vao = 0, vertices = 0, indices = 0;
    GLsizei indexCount = 0;
};

/// One variant of the lit program and the locations of its per-frame uniforms.
struct LitProgram {
    GLuint name = 0;
    GLint modelView = -1, projection = -1, normalMatrix = -1, lightDirection = -1, halfVector = -1;

    /// Builds the variant of `defines` and sets its constant uniforms.
    bool build(const char* defines, std::string& error) {
        name = buildLitProgram(defines, error);
        if (!name) return false;
        const auto at = [this](const char* uniform) { return glGetUniformLocation(name, uniform); };
        modelView = at("uModelView");
        projection = at("uProjection");
        normalMatrix = at("uNormalMatrix");
        lightDirection = at("uLightDirection");
        halfVector = at("uHalfVector");
        glUseProgram(name);
        glUniform1f(at("uAmbient"), kSceneAmbient + kLightAmbient);
        glUniform1f(at("uSpecular"), kSpecular);
        glUniform1f(at("uShininess"), kShininess);
        glUniform1i(at("uFloorImage"), 0);
        return true;
    }
};

/// The lit program's variants: lighting per vertex, a flat surface lit per
/// fragment, and per vertex with the floor image.
enum Variant { kPerVertex, kFlatSurface, kFloorTexture, kVariantCount };

/// Points attribute `location` at `components` floats, `offset` floats into
/// records of `stride` floats of the bound array buffer; `divisor` 1 steps per instance.
void floatAttribute(GLuint location, int components, int stride, int offset, GLuint divisor = 0) {
    glEnableVertexAttribArray(location);
    glVertexAttribPointer(location, components, GL_FLOAT, GL_FALSE, stride * static_cast<GLsizei>(sizeof(float)),
                          reinterpret_cast<const void*>(offset * sizeof(float)));
    glVertexAttribDivisor(location, divisor);
}

/// Uploads `shape` and leaves its vertex array bound, for more attributes.
GpuShape uploadShape(const Shape& shape) {
    GpuShape g;
    glGenVertexArrays(1, &g.vao);
    glBindVertexArray(g.vao);
    glGenBuffers(1, &g.vertices);
    glBindBuffer(GL_ARRAY_BUFFER, g.vertices);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(shape.vertices.size() * sizeof(float)), shape.vertices.data(),
                 GL_STATIC_DRAW);
    const int stride = Shape::kFloatsPerVertex;
    floatAttribute(kPosition, 3, stride, 0);
    floatAttribute(kNormal, 3, stride, 3);
    floatAttribute(kTexCoord, 2, stride, 6);
    glGenBuffers(1, &g.indices);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.indices);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(shape.indices.size() * sizeof(std::uint32_t)),
                 shape.indices.data(), GL_STATIC_DRAW);
    g.indexCount = static_cast<GLsizei>(shape.indices.size());
    return g;
}

void deleteShape(const GpuShape& g) {
    glDeleteVertexArrays(1, &g.vao);
    glDeleteBuffers(1, &g.vertices);
    glDeleteBuffers(1, &g.indices);
}

/// A texture with nearest filtering and no mipmaps, repeating, holding
/// tightly packed RGB rows.
void uploadTexture(GLuint name, const unsigned char* rgb, int width, int height) {
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    // A non-mipmap minification filter makes the single level complete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
}

/// The vertex values for an attribute without an array: material colour,
/// unmoved and unscaled, and the normal that lines are lit with.
void setVertexDefaults(const glm::vec3& colour, const glm::vec3& normal = glm::vec3(0.0f, 0.0f, 1.0f)) {
    glVertexAttrib3f(kColour, colour.r, colour.g, colour.b);
    glVertexAttrib3f(kCentre, 0.0f, 0.0f, 0.0f);
    glVertexAttrib1f(kSize, 1.0f);
    glVertexAttrib3f(kNormal, normal.x, normal.y, normal.z);
    glVertexAttrib2f(kTexCoord, 0.0f, 0.0f);
}

/// Fills `buffer` with `bytes` from `data`, giving up its old storage
/// (orphaning), so the GPU may still read last frame's copy meanwhile.
void streamBuffer(GLenum target, GLuint buffer, std::size_t bytes, const void* data) {
    glBindBuffer(target, buffer);
    glBufferData(target, static_cast<GLsizeiptr>(bytes), data, GL_STREAM_DRAW);
}

/// The model-space normal the programs' spring lines are lit with. They
/// give lines no normal, so fixed-function GL used whatever was given last:
/// the node cubes' last face (-z) when shown, or else last frame's final
/// draw: the textured floor (up) or the heavy ball's pole (-z).
glm::vec3 springLineNormal(const Frame& frame) {
    const bool floorLast = !frame.display.nodes && frame.floor == Floor::Textured;
    return floorLast ? glm::vec3(0.0f, 1.0f, 0.0f) : glm::vec3(0.0f, 0.0f, -1.0f);
}

}  // namespace

/// Everything the renderer keeps in the GL context.
struct Renderer::Gpu {
    LitProgram programs[kVariantCount];
    GpuShape sphere, cube, texturedFloor, blackFloor;
    GLuint ballInstances = 0;
    GLuint guideVertices = 0, guideVao = 0;
    GLuint solidVertices = 0, solidIndices = 0, solidVao = 0;
    GLuint positions = 0, normals = 0, triangleIndices = 0, springIndices = 0, colours = 0;
    GLuint surfaceVao = 0, springVao = 0;
    GLsizei triangleIndexCount = 0, springIndexCount = 0;
    bool hasShape = false;
    std::uint64_t shapeRevision = 0;
    GLuint floorTexture = 0;
    std::vector<float> staging;  ///< triples packed for upload when the caller's are strided

    ~Gpu();
    /// The program variants.
    bool buildPrograms(std::string& error);
    /// Sets the view's matrices and light in every variant.
    void setView(const View& view, const Light& light);
    /// Makes `variant` the current program.
    void use(Variant variant) const { glUseProgram(programs[variant].name); }
    /// The body's buffers and the vertex arrays that read them.
    void makeBodyArrays();
    /// The sphere with its per-ball attributes, the cube with one instance per node, the floors.
    void makeShapes();
    /// Uploads `triples` (packed first when strided) into `buffer`.
    void streamTriples(GLuint buffer, const Vec3View& triples);
};

Renderer::Gpu::~Gpu() {
    for (const LitProgram& p : programs) glDeleteProgram(p.name);
    for (const GpuShape* s : {&sphere, &cube, &texturedFloor, &blackFloor}) deleteShape(*s);
    const GLuint buffers[] = {ballInstances, positions,     normals,      triangleIndices, springIndices,
                              guideVertices, solidVertices, solidIndices, colours};
    glDeleteBuffers(9, buffers);
    const GLuint arrays[] = {surfaceVao, springVao, guideVao, solidVao};
    glDeleteVertexArrays(4, arrays);
    glDeleteTextures(1, &floorTexture);
}

bool Renderer::Gpu::buildPrograms(std::string& error) {
    return programs[kPerVertex].build("", error) && programs[kFlatSurface].build(kFlatSurfaceVariant, error) &&
           programs[kFloorTexture].build(kFloorTextureVariant, error);
}

void Renderer::Gpu::setView(const View& view, const Light& light) {
    const glm::mat4 modelView = modelViewMatrix(view), projection = projectionMatrix(view);
    const glm::mat3 normals = normalMatrix(view);
    const glm::vec3 towardsLight = eyeLightDirection(view, light);
    // The viewer sits at infinity on the eye's +z axis, as fixed-function GL assumes.
    const glm::vec3 halfVector = glm::normalize(towardsLight + glm::vec3(0.0f, 0.0f, 1.0f));
    for (const LitProgram& p : programs) {
        glUseProgram(p.name);
        glUniformMatrix4fv(p.modelView, 1, GL_FALSE, glm::value_ptr(modelView));
        glUniformMatrix4fv(p.projection, 1, GL_FALSE, glm::value_ptr(projection));
        glUniformMatrix3fv(p.normalMatrix, 1, GL_FALSE, glm::value_ptr(normals));
        glUniform3fv(p.lightDirection, 1, glm::value_ptr(towardsLight));
        glUniform3fv(p.halfVector, 1, glm::value_ptr(halfVector));
    }
}

void Renderer::Gpu::makeBodyArrays() {
    GLuint buffers[4];
    glGenBuffers(4, buffers);
    positions = buffers[0];
    normals = buffers[1];
    triangleIndices = buffers[2];
    springIndices = buffers[3];
    GLuint arrays[2];
    glGenVertexArrays(2, arrays);
    surfaceVao = arrays[0];
    springVao = arrays[1];
    for (GLuint vao : arrays) {
        glBindVertexArray(vao);
        glBindBuffer(GL_ARRAY_BUFFER, positions);
        floatAttribute(kPosition, 3, 3, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, vao == surfaceVao ? triangleIndices : springIndices);
    }
    glBindVertexArray(surfaceVao);
    glBindBuffer(GL_ARRAY_BUFFER, normals);
    floatAttribute(kNormal, 3, 3, 0);
    // A colour per node, read only while the frame has them (drawSurface).
    glGenBuffers(1, &colours);
    glBindBuffer(GL_ARRAY_BUFFER, colours);
    floatAttribute(kColour, 3, 3, 0);
    glDisableVertexAttribArray(kColour);
}

void Renderer::Gpu::makeShapes() {
    sphere = uploadShape(unitSphere());
    glGenBuffers(1, &ballInstances);
    glBindBuffer(GL_ARRAY_BUFFER, ballInstances);
    floatAttribute(kCentre, 3, kBallFloats, 0, 1);
    floatAttribute(kSize, 1, kBallFloats, 3, 1);
    floatAttribute(kColour, 3, kBallFloats, 4, 1);
    cube = uploadShape(unitCube());
    glBindBuffer(GL_ARRAY_BUFFER, positions);
    floatAttribute(kCentre, 3, 3, 0, 1);
    // Guides: position and colour per vertex, streamed each frame.
    glGenVertexArrays(1, &guideVao);
    glBindVertexArray(guideVao);
    glGenBuffers(1, &guideVertices);
    glBindBuffer(GL_ARRAY_BUFFER, guideVertices);
    floatAttribute(kPosition, 3, 6, 0);
    floatAttribute(kColour, 3, 6, 3);
    // Solids: lit vertices streamed each frame (a scene has a few).
    glGenVertexArrays(1, &solidVao);
    glBindVertexArray(solidVao);
    glGenBuffers(1, &solidVertices);
    glBindBuffer(GL_ARRAY_BUFFER, solidVertices);
    floatAttribute(kPosition, 3, Shape::kFloatsPerVertex, 0);
    floatAttribute(kNormal, 3, Shape::kFloatsPerVertex, 3);
    floatAttribute(kTexCoord, 2, Shape::kFloatsPerVertex, 6);
    glGenBuffers(1, &solidIndices);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, solidIndices);
    texturedFloor = uploadShape(floorShape(Floor::Textured));
    blackFloor = uploadShape(floorShape(Floor::Black));
    glBindVertexArray(0);
    // White until the floor image comes, so the textured floor shows lit white.
    const unsigned char white[3] = {255, 255, 255};
    glGenTextures(1, &floorTexture);
    uploadTexture(floorTexture, white, 1, 1);
}

void Renderer::Gpu::streamTriples(GLuint buffer, const Vec3View& triples) {
    const void* data = triples.data;
    if (!triples.packed()) {
        staging.resize(3 * triples.count);
        for (std::size_t i = 0; i < triples.count; ++i) {
            const glm::vec3 v = triples.at(i);
            staging[3 * i] = v.x;
            staging[3 * i + 1] = v.y;
            staging[3 * i + 2] = v.z;
        }
        data = staging.data();
    }
    streamBuffer(GL_ARRAY_BUFFER, buffer, 3 * sizeof(float) * triples.count, data);
}

std::unique_ptr<Renderer> Renderer::create(std::string& error) {
    std::unique_ptr<Gpu> gpu(new Gpu());
    if (!gpu->buildPrograms(error)) return nullptr;
    gpu->makeBodyArrays();
    gpu->makeShapes();
    return std::unique_ptr<Renderer>(new Renderer(std::move(gpu)));
}

Renderer::Renderer(std::unique_ptr<Gpu> gpu) : gpu_(std::move(gpu)) {}

Renderer::~Renderer() = default;

void Renderer::setFloorImage(const unsigned char* rgb, int width, int height) {
    uploadTexture(gpu_->floorTexture, rgb, width, height);
}

void Renderer::uploadBody(const Body& body, bool withNormals) {
    Gpu& g = *gpu_;
    g.streamTriples(g.positions, body.positions);
    if (withNormals) g.streamTriples(g.normals, body.normals);
    if (body.colours.count >= body.positions.count && body.colours.count > 0) g.streamTriples(g.colours, body.colours);
    const GLsizei triangleIndexCount = static_cast<GLsizei>(3 * body.triangles.count);
    const GLsizei springIndexCount = static_cast<GLsizei>(2 * body.springs.count);
    if (g.hasShape && body.shapeRevision == g.shapeRevision && triangleIndexCount == g.triangleIndexCount &&
        springIndexCount == g.springIndexCount)
        return;
    // The element buffer binding belongs to the vertex array: bind each
    // array's own while uploading into it.
    glBindVertexArray(g.surfaceVao);
    streamBuffer(GL_ELEMENT_ARRAY_BUFFER, g.triangleIndices, sizeof(std::uint32_t) * triangleIndexCount,
                 body.triangles.data);
    glBindVertexArray(g.springVao);
    streamBuffer(GL_ELEMENT_ARRAY_BUFFER, g.springIndices, sizeof(std::uint32_t) * springIndexCount, body.springs.data);
    g.triangleIndexCount = triangleIndexCount;
    g.springIndexCount = springIndexCount;
    g.shapeRevision = body.shapeRevision;
    g.hasShape = true;
}

void Renderer::drawSurface(bool smooth, bool coloured) {
    glBindVertexArray(gpu_->surfaceVao);
    // The nodes' own colours, or the body's red for every one.
    if (coloured) glEnableVertexAttribArray(kColour);
    // A flat surface takes its normals from the triangles' planes in the
    // fragment shader; the per-node normals are then neither sent nor read.
    if (smooth)
        glEnableVertexAttribArray(kNormal);
    else
        glDisableVertexAttribArray(kNormal);
    setVertexDefaults(kBodyColour);
    gpu_->use(smooth ? kPerVertex : kFlatSurface);
    glDrawElements(GL_TRIANGLES, gpu_->triangleIndexCount, GL_UNSIGNED_INT, nullptr);
    glDisableVertexAttribArray(kColour);  // the ghost's surface takes its own colour
}

void Renderer::drawSprings(const Frame& frame) {
    glBindVertexArray(gpu_->springVao);
    setVertexDefaults(kSpringColour, springLineNormal(frame));
    gpu_->use(kPerVertex);
    glDrawElements(GL_LINES, gpu_->springIndexCount, GL_UNSIGNED_INT, nullptr);
}

void Renderer::drawNodes(const Frame& frame) {
    glBindVertexArray(gpu_->cube.vao);
    setVertexDefaults(kNodeColour);
    glVertexAttrib1f(kSize, kNodeCubeHalfSize);
    gpu_->use(kPerVertex);
    glDrawElementsInstanced(GL_TRIANGLES, gpu_->cube.indexCount, GL_UNSIGNED_INT, nullptr,
                            static_cast<GLsizei>(frame.body.positions.count));
}

void Renderer::drawBalls(const Frame& frame) { drawBallList(frame.balls); }

void Renderer::drawBallList(const std::vector<Ball>& balls) {
    if (balls.empty()) return;
    std::vector<float>& instances = gpu_->staging;
    instances.clear();
    for (const Ball& b : balls)
        instances.insert(instances.end(),
                         {b.centre.x, b.centre.y, b.centre.z, b.radius, b.colour.r, b.colour.g, b.colour.b});
    streamBuffer(GL_ARRAY_BUFFER, gpu_->ballInstances, instances.size() * sizeof(float), instances.data());
    glBindVertexArray(gpu_->sphere.vao);
    gpu_->use(kPerVertex);
    glDrawElementsInstanced(GL_TRIANGLES, gpu_->sphere.indexCount, GL_UNSIGNED_INT, nullptr,
                            static_cast<GLsizei>(balls.size()));
}

// Each ghost over the opaque scene, blended at a constant opacity (the
// shaders' colours stay opaque), without writing depth, so the body and the
// balls show through it and ghosts never hide each other.
void Renderer::drawGhosts(const Frame& frame, bool smooth) {
    if (frame.ghosts.empty()) return;
    glEnable(GL_BLEND);
    glBlendColor(0.0f, 0.0f, 0.0f, kGhostOpacity);
    glBlendFunc(GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA);
    glDepthMask(GL_FALSE);
    glDepthFunc(GL_LEQUAL);  // a copy still where the body is tints it
    Gpu& g = *gpu_;
    for (const Ghost& ghost : frame.ghosts) {
        if (g.hasShape && ghost.positions.count == frame.body.positions.count) {
            const bool lit = smooth && ghost.normals.count >= ghost.positions.count;
            g.streamTriples(g.positions, ghost.positions);
            if (lit) g.streamTriples(g.normals, ghost.normals);
            glBindVertexArray(g.surfaceVao);
            if (lit)
                glEnableVertexAttribArray(kNormal);
            else
                glDisableVertexAttribArray(kNormal);
            setVertexDefaults(kGhostColour);
            g.use(lit ? kPerVertex : kFlatSurface);
            glDrawElements(GL_TRIANGLES, g.triangleIndexCount, GL_UNSIGNED_INT, nullptr);
        }
        std::vector<Ball> balls = ghost.balls;
        for (Ball& b : balls) b.colour = kGhostColour;
        drawBallList(balls);
    }
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
}

void Renderer::drawFloor(const Frame& frame) {
    const bool textured = frame.floor == Floor::Textured;
    const GpuShape& shape = textured ? gpu_->texturedFloor : gpu_->blackFloor;
    glBindVertexArray(shape.vao);
    setVertexDefaults(textured ? kTexturedFloorColour : kBlackFloorColour);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, gpu_->floorTexture);
    gpu_->use(textured ? kFloorTexture : kPerVertex);
    glDrawElements(GL_TRIANGLES, shape.indexCount, GL_UNSIGNED_INT, nullptr);
}

void Renderer::drawGuides(const Frame& frame) {
    if (frame.guides.empty()) return;
    std::vector<float>& vertices = gpu_->staging;
    vertices.clear();
    for (const Guide& g : frame.guides)
        vertices.insert(vertices.end(), {g.from.x, g.from.y, g.from.z, g.colour.r, g.colour.g, g.colour.b, g.to.x,
                                         g.to.y, g.to.z, g.colour.r, g.colour.g, g.colour.b});
    streamBuffer(GL_ARRAY_BUFFER, gpu_->guideVertices, vertices.size() * sizeof(float), vertices.data());
    glBindVertexArray(gpu_->guideVao);
    // Lit as a surface facing up, which the light from above shows bright;
    // drawn through the body, so a guide is never lost behind it.
    glVertexAttrib3f(kCentre, 0.0f, 0.0f, 0.0f);
    glVertexAttrib1f(kSize, 1.0f);
    glVertexAttrib3f(kNormal, 0.0f, 1.0f, 0.0f);
    glVertexAttrib2f(kTexCoord, 0.0f, 0.0f);
    gpu_->use(kPerVertex);
    glDisable(GL_DEPTH_TEST);
    glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(2 * frame.guides.size()));
    glEnable(GL_DEPTH_TEST);
}

void Renderer::drawSolids(const Frame& frame) {
    if (frame.solids.empty()) return;
    glBindVertexArray(gpu_->solidVao);
    gpu_->use(kPerVertex);
    for (const Solid& solid : frame.solids) {
        const Shape shape = solidShape(solid);
        streamBuffer(GL_ARRAY_BUFFER, gpu_->solidVertices, shape.vertices.size() * sizeof(float),
                     shape.vertices.data());
        streamBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu_->solidIndices, shape.indices.size() * sizeof(std::uint32_t),
                     shape.indices.data());
        glVertexAttrib3f(kColour, solid.colour.r, solid.colour.g, solid.colour.b);
        glVertexAttrib3f(kCentre, 0.0f, 0.0f, 0.0f);
        glVertexAttrib1f(kSize, 1.0f);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(shape.indices.size()), GL_UNSIGNED_INT, nullptr);
    }
}

void Renderer::draw(const Frame& frame, int width, int height, int left) {
    glViewport(left, 0, width, height);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
#ifndef __EMSCRIPTEN__
    // Antialiased lines as the programs draw them; without blending, Mesa
    // draws them solid and about two pixels wide. OpenGL ES has no such
    // lines, so the web page's springs are one pixel wide.
    glEnable(GL_LINE_SMOOTH);
#endif
    glClearColor(kClearColour.r, kClearColour.g, kClearColour.b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gpu_->setView(frame.view, frame.light);
    const Display& d = frame.display;
    // Without a normal for every node the surface is drawn flat rather than
    // reading past the end of the normals.
    const bool smooth = d.smooth && frame.body.normals.count >= frame.body.positions.count;
    if (d.nodes || d.springs || d.surface || !frame.ghosts.empty()) uploadBody(frame.body, d.surface && smooth);
    // The programs' order, which settles ties in depth (a spring on a surface edge).
    if (d.nodes) drawNodes(frame);
    if (d.springs) drawSprings(frame);
    if (d.surface)
        drawSurface(smooth, frame.body.colours.count >= frame.body.positions.count && frame.body.colours.count > 0);
    drawBalls(frame);
    drawSolids(frame);
    drawFloor(frame);
    drawGhosts(frame, d.smooth);
    drawGuides(frame);
    glBindVertexArray(0);
}

}  // namespace render
