// wobble render: parse, plan the drawn steps, check every file, build the
// scene and the offscreen renderer, run and draw, encode the animations.

#include "tools/Render.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "io/Printable.h"
#include "io/StateFile.h"
#include "model/OutputFiles.h"
#include "model/TextureGenerator.h"
#include "model/Video.h"
#include "playground/Script.h"
#include "scene/SceneRenderer.h"
#include "scene/View.h"
#include "sim/Scene.h"
#include "tools/CommandLine.h"
#include "tools/ProgressBar.h"

namespace {

/// Frames per second of an animation: the default, and the bounds.
constexpr long long kDefaultFps = 25, kMaxFps = 100;
/// Picture sizes, each way, in pixels.
constexpr int kSmallestPicture = 16, kLargestPicture = 8192;
/// jellona's floor image, in the working directory as the program reads it.
const char* const kDefaultTexture = "rw.ppm";

struct RenderOptions : SceneOptions {
    std::string textureFile, png, gif, mp4, at, stateFile;
    std::string size = std::to_string(kViewWidth) + "x" + std::to_string(kViewHeight);
    long long every = 0, fps = kDefaultFps;
};

/// A file name pattern with at most one step number in it: %d or %0Nd.
struct NamePattern {
    std::string before, after;
    int width = -1;  ///< -1: no number in the name; 0: %d
    bool parse(const std::string& text) {
        std::string* part = &before;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '%' || (i + 1 < text.size() && text[i + 1] == '%')) {
                *part += text[i];
                i += text[i] == '%';
                continue;
            }
            if (width >= 0) return false;  // a second number
            std::size_t j = i + 1;
            int w = 0;
            if (j < text.size() && text[j] == '0') {
                if (++j >= text.size() || text[j] < '1' || text[j] > '9') return false;
                w = text[j++] - '0';
            }
            if (j >= text.size() || text[j] != 'd') return false;
            width = w;
            part = &after;
            i = j;
        }
        return true;
    }
    std::string name(long long step) const {
        if (width < 0) return before;
        std::string digits = std::to_string(step);
        if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), '0');
        return before + digits + after;
    }
};

/// What is drawn: the steps run, the steps drawn, and where they go.
struct RenderPlan {
    long long steps = 0;
    std::set<long long> at;  ///< drawn steps, when not every K-th
    long long every = 0;
    long long frames = 0;
    NamePattern png;  ///< when `pictures`
    bool pictures = false, animate = false;
    int width = 0, height = 0;
    bool drawn(long long step) const { return every > 0 ? step % every == 0 : at.count(step) > 0; }
    /// The name of the first picture ("" without pictures).
    std::string firstPicture() const { return pictures ? png.name(every > 0 ? 0 : *at.begin()) : ""; }
};

std::set<long long> parseSteps(const std::string& text) {
    std::set<long long> steps;
    std::stringstream list(text);
    std::string item;
    long long s = 0;
    while (std::getline(list, item, ','))
        if (parseCount(item.c_str(), s))
            steps.insert(s);
        else
            throw UsageError("--at: expected step numbers separated by commas, got '" + text + "'");
    return steps;
}

/// The plan of the options, for events that end at `endStep` (-1: no end
/// line); a usage fault when they do not go together.
RenderPlan planFrames(const RenderOptions& o, long long endStep) {
    RenderPlan plan;
    plan.at = o.at.empty() ? std::set<long long>() : parseSteps(o.at);
    plan.every = o.every;
    // Without --steps: up to the last step --at draws, else to the events'
    // end line, as wobble run runs a record.
    if (o.every > 0 && o.steps < 0 && endStep < 0)
        throw UsageError("--every needs --steps, or --events with an end line");
    plan.steps = o.steps >= 0 ? o.steps : !plan.at.empty() ? *plan.at.rbegin() : std::max(endStep, 0LL);
    if (!plan.at.empty() && *plan.at.rbegin() > plan.steps)
        throw UsageError("step " + std::to_string(*plan.at.rbegin()) + " of --at lies after the last step " +
                         std::to_string(plan.steps));
    if (plan.at.empty() && plan.every == 0) plan.at.insert(plan.steps);
    plan.frames = plan.every > 0 ? plan.steps / plan.every + 1 : static_cast<long long>(plan.at.size());
    plan.animate = !o.gif.empty() || !o.mp4.empty();
    const std::string png = o.png.empty() && !plan.animate ? "render-%05d.png" : o.png;
    plan.pictures = !png.empty();
    if (plan.pictures && !plan.png.parse(png))
        throw UsageError("--png may hold one %d or %0Nd (N from 1 to 9) and %% for a percent sign");
    if (plan.pictures && plan.png.width < 0 && plan.frames > 1)
        throw UsageError(std::to_string(plan.frames) + " steps are drawn, so --png needs %d for the step number");
    if (plan.animate && plan.frames < 2)
        throw UsageError("an animation needs at least two drawn steps (--every or --at)");
    readPictureSize(o.size, plan.width, plan.height);
    const std::string overlap = overlappingFiles(
        {{"--mesh", o.meshFile}, {"--scene", o.sceneFile}, {"--texture", o.textureFile}, {"--events", o.eventsFile}},
        {{"--png", plan.firstPicture()}, {"--gif", o.gif}, {"--mp4", o.mp4}, {"--state", o.stateFile}});
    if (!overlap.empty()) throw UsageError(overlap);
    return plan;
}

/// Every file, checked before anything is drawn.
bool checkFiles(const RenderOptions& o, const RenderPlan& plan) {
    std::string problem = o.eventsFile.empty() ? "" : unreadableInput("--events", o.eventsFile, kEventsFileLimit);
    if (problem.empty() && !o.textureFile.empty())
        problem = unreadableInput("--texture", o.textureFile, kFloorImageLimit);
    for (const std::string& out : {plan.firstPicture(), o.gif, o.mp4, o.stateFile})
        if (problem.empty() && !out.empty()) prepareOutput(out, problem);
    if (problem.empty()) return true;
    std::cerr << faultLine("wobble render", problem) << "\n";
    return false;
}

/// The offscreen renderer with jellona's floor image: --texture, else
/// rw.ppm in the working directory, else beside the record (where a session
/// was recorded with its files), else the image the playground draws, made
/// by the texture generator into `madeIn`.
std::unique_ptr<SceneRenderer> buildRenderer(const RenderOptions& o, const RenderPlan& plan, bool jellona,
                                             TempFolder& madeIn) {
    std::string texture = o.textureFile, error;
    if (jellona && texture.empty()) {
        const std::size_t slash = o.eventsFile.rfind('/');
        const std::string besideRecord =
            o.eventsFile.empty() ? ""
                                 : o.eventsFile.substr(0, slash == std::string::npos ? 0 : slash + 1) + kDefaultTexture;
        for (const std::string& file : {std::string(kDefaultTexture), besideRecord})
            if (texture.empty() && !file.empty() && unreadableInput("--texture", file, kFloorImageLimit).empty())
                texture = file;
        if (texture.empty()) {
            texture = madeIn.create("wobble-render", error) ? madeIn.file(kDefaultTexture) : "";
            if (texture.empty() || !writeFileAtomically(texture, makeFloorTexture(), error)) {
                std::cerr << faultLine("wobble render", error + ": the floor is drawn untextured") << "\n";
                texture.clear();
            }
        }
    }
    auto renderer = SceneRenderer::create(plan.width, plan.height, jellona, jellona ? texture : "", error);
    if (!renderer) {
        std::cerr << faultLine("wobble render", "no offscreen OpenGL: " + error) << "\n";
        return nullptr;
    }
    if (!o.textureFile.empty() && !renderer->hasFloorTexture()) {
        // The reader's words are the programs' console line, which names no
        // file: the line says which, on one line.
        std::string said = renderer->textureMessage();
        while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
        std::cerr << faultLine("wobble render", "cannot use the floor image " + o.textureFile + ": " + said) << "\n";
        return nullptr;
    }
    return renderer;
}

/// The animations being written.
struct Animations {
    VideoEncoder gif, mp4;
    /// Starts an encoder per animation asked for; false after a message.
    bool start(const RenderOptions& o, const RenderPlan& plan) {
        std::string error;
        for (auto [file, encoder, format] :
             {std::tuple(o.gif, &gif, VideoFormat::Gif), std::tuple(o.mp4, &mp4, VideoFormat::Mp4)})
            if (!file.empty() && !encoder->start(file, format, plan.width, plan.height, int(o.fps), error)) {
                std::cerr << faultLine("wobble render", error) << "\n";
                return false;
            }
        return true;
    }
    void add(const RgbImage& image) {
        for (VideoEncoder* e : {&gif, &mp4})
            if (e->running()) e->add(image.pixels.data());
    }
    /// Finishes every animation; false after a message.
    bool finish() {
        std::string error;
        for (VideoEncoder* e : {&gif, &mp4})
            if (e->running() && !e->finish(error)) {
                std::cerr << faultLine("wobble render", error) << "\n";
                return false;
            }
        return true;
    }
};

/// Runs the scene with the events, as wobble run does (playground/Script.h),
/// the camera keys moving the camera as in the programs, and draws the
/// planned steps to pictures and animations; returns the number drawn, or
/// -1 after a message.
long long drawSteps(Scene& scene, SceneRenderer& renderer, const std::vector<SceneEvent>& events,
                    const RenderPlan& plan, Animations& animations, Camera camera) {
    // The camera keys move the camera as in the programs; a record's camera
    // lines put it where the user looked from.
    Vec3 pan(0.0f, 0.0f, 0.0f);
    playground::EventPlayer player(
        events, [&](const playground::KeyRow& row) { playground::moveCamera(camera, row.action); }, &camera, &pan);
    long long drawn = 0;
    ProgressBar progress(plan.steps, "steps");
    std::string error;
    for (long long s = 0; s <= plan.steps; ++s) {
        player.applyDue(scene, s);
        if (plan.drawn(s)) {
            // What the events switched on is what the programs' drawing shows.
            const RgbImage image = renderer.draw(scene, player.display(), camera, pan);
            ++drawn;
            if (plan.pictures && !writePng(plan.png.name(s), image, error)) {
                progress.finish();
                std::cerr << faultLine("wobble render", error) << "\n";
                return -1;
            }
            animations.add(image);
        }
        if (s < plan.steps) {
            playground::beforeStep(scene, player.hold());
            scene.step();
        }
        progress.update(s);
    }
    progress.finish();
    // Events past the last step change only the final state, as in `wobble run`.
    player.applyRest(scene);
    return drawn;
}

int renderScene(const RenderOptions& o) {
    std::string problem = o.eventsFile.empty() ? "" : unreadableInput("--events", o.eventsFile, kEventsFileLimit);
    if (problem.empty() && !o.textureFile.empty())
        problem = unreadableInput("--texture", o.textureFile, kFloorImageLimit);
    std::vector<SceneEvent> events;
    if (problem.empty() && !o.eventsFile.empty()) playground::readEvents(o.eventsFile, events, problem);
    // Its steps count one timeline: a record that went back in time has more.
    for (const SceneEvent& e : events)
        if (problem.empty() && e.kind == EventKind::Rewind)
            problem = o.eventsFile + ":" + std::to_string(e.line) +
                      ": a record that goes back in time (rewind) is replayed by wobble run, not drawn";
    if (!problem.empty()) {
        std::cerr << faultLine("wobble render", problem) << "\n";
        return 1;
    }
    const RenderPlan plan = planFrames(o, endStep(events));
    if (!checkFiles(o, plan)) return 1;
    RunStart start;
    if (!readRunStart(o, start, "wobble render")) return 1;
    const bool jellona = start.variant->ballKind == BallKind::Falling;
    Scene scene(*start.variant);
    if (!startWorld(scene, o, start, events, nullptr, "wobble render")) return 1;
    // Every file is read now: a record's bodies and a scene's meshes are inputs too.
    const std::string overInput =
        outputOverInput({{"--png", plan.firstPicture()}, {"--gif", o.gif}, {"--mp4", o.mp4}, {"--state", o.stateFile}});
    if (!overInput.empty()) {
        std::cerr << faultLine("wobble render", overInput) << "\n";
        return kUsageStatus;
    }
    applyThreads(o, scene);
    TempFolder madeFloor;
    auto renderer = buildRenderer(o, plan, jellona, madeFloor);
    Animations animations;
    if (!renderer || !animations.start(o, plan)) return 1;
    const long long drawn = drawSteps(scene, *renderer, events, plan, animations, startCamera(start, events));
    if (drawn < 0 || !animations.finish()) return 1;
    if (!o.stateFile.empty()) {
        // The final state as `wobble run --state` writes it, through a part file.
        std::string error;
        PartFile state(o.stateFile);
        bool written = state.open(error);
        if (written) {
            writeState(state.stream(), scene);
            written = state.commit(error);
        }
        if (!written) {
            std::cerr << faultLine("wobble render", error) << "\n";
            return 1;
        }
    }
    std::cerr << "wobble render: drew " << drawn << (drawn == 1 ? " step" : " steps") << " of " << plan.steps
              << " with " << renderer->renderer() << "\n";
    return 0;
}

/// What `wobble render --help` says above its options.
const char* const kRenderAbout = R"(draw chosen steps of a headless run to PNG pictures, a GIF or an MP4
Runs the scene as 'wobble run' does and draws the chosen steps with the programs'
own drawing code and camera, offscreen (no display needed).)";
/// What `wobble render --help` says below its options.
const char* const kRenderNotes = R"(The picture of step S shows the scene after S steps and the keys pressed at S.
Example:
  wobble mesh generate balloon -o balloon.mesh
  wobble texture -o rw.ppm
  wobble render --at 0,100,500 --size 400x300 --png shot-%04d.png)";

}  // namespace

void addRenderCommand(CLI::App& app, int& status) {
    auto o = std::make_shared<RenderOptions>();
    CLI::App* r = addCommand(app, "render", kRenderAbout, kRenderNotes);
    addSceneOptions(*r, *o, "steps to run (default: up to the last step --at draws, else the events file's end line)",
                    "; the camera keys h, i, j, k, l, u move the camera as in the programs");
    addFileOption(*r, "--texture", o->textureFile,
                  "floor image of jellona (default rw.ppm here, else beside --events, else the playground's)");
    auto* at = r->add_option("--at", o->at, "the steps to draw (default: the last step)")->option_text("S1,S2,...");
    r->add_option("--every", o->every, "draw every K-th step from step 0 on")
        ->option_text("K")
        ->check(wholeNumber(1, std::numeric_limits<long long>::max()))
        ->excludes(at);
    r->add_option("--png", o->png,
                  "picture file per drawn step; %d (or %05d) stands for the step (default: render-%05d.png unless "
                  "--gif or --mp4 is given)")
        ->option_text("PATTERN");
    addFileOption(*r, "--gif", o->gif, "animated GIF of the drawn steps (made by ffmpeg)");
    addFileOption(*r, "--mp4", o->mp4, "H.264 video of the drawn steps (made by ffmpeg)");
    addFileOption(*r, "--state", o->stateFile,
                  "write the state after the last step to FILE, as wobble run --state ('-' for standard output)");
    r->add_option("--fps", o->fps, "frames per second of the animation (default 25, up to 100)")
        ->option_text("N")
        ->check(wholeNumber(1, kMaxFps));
    addSizeOption(*r, o->size,
                  "picture size in pixels (default 1024x768, the window's; other shapes are stretched as a resized "
                  "window is)",
                  kSmallestPicture, kLargestPicture);
    r->callback([o, &status] { status = renderScene(*o); });
}
