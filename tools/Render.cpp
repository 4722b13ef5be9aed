#include "Render.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "RunSupport.h"
#include "SceneRenderer.h"
#include "app/Keyboard.h"
#include "io/MeshFile.h"
#include "scene/View.h"
#include "sim/Scene.h"

namespace {

const char* const kUsage =
    "usage: wobble render [--variant jellona|mesh] [--mesh FILE] [--texture FILE] [--events FILE]\n"
    "                     [--steps N] [--at S1,S2,... | --every K] [--png PATTERN]\n"
    "                     [--gif FILE] [--mp4 FILE] [--fps N] [--size WxH]\n"
    "Runs the scene as 'wobble run' does and draws the chosen steps with the programs'\n"
    "own drawing code and camera, offscreen (no display needed).\n"
    "  --variant   the scene of jellona (default) or of jellona_mesh\n"
    "  --mesh      the body (default: the variant's own file in the working directory)\n"
    "  --texture   floor image of jellona (default rw.ppm in the working directory)\n"
    "  --events    lines 'STEP KEY': press KEY once STEP steps are done; the camera\n"
    "              keys h, i, j, k, l, u move the camera as in the programs\n"
    "  --steps     steps to run (default: up to the last drawn step)\n"
    "  --at        the steps to draw (default: the last step)\n"
    "  --every     draw every K-th step from step 0 on\n"
    "  --png       picture file per drawn step; %d (or %05d) stands for the step\n"
    "              (default: render-%05d.png unless --gif or --mp4 is given)\n"
    "  --gif       animated GIF of the drawn steps (made by ffmpeg)\n"
    "  --mp4       H.264 video of the drawn steps (made by ffmpeg)\n"
    "  --fps       frames per second of the animation (default 25)\n"
    "  --size      picture size (default 1024x768, the window's; other shapes are\n"
    "              stretched as a resized window is)\n"
    "The picture of step S shows the scene after S steps and the keys pressed at S.\n";

/// A file name pattern with at most one step number in it: %d or %0Nd.
struct NamePattern {
    std::string before, after;
    int width = -1;  ///< -1: no number in the name; 0: %d
    bool parse(const std::string& text) {
        std::string* part = &before;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '%') {
                *part += text[i];
                continue;
            }
            if (i + 1 < text.size() && text[i + 1] == '%') {
                *part += '%';
                ++i;
                continue;
            }
            if (width >= 0) return false;  // a second number
            std::size_t j = i + 1;
            int w = 0;
            if (j < text.size() && text[j] == '0') {
                ++j;
                if (j >= text.size() || text[j] < '1' || text[j] > '9') return false;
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

bool parseSize(const std::string& text, int& width, int& height) {
    const std::size_t x = text.find('x');
    if (x == std::string::npos) return false;
    long long w, h;
    if (!parseCount(text.substr(0, x).c_str(), w) || !parseCount(text.substr(x + 1).c_str(), h)) return false;
    if (w < 16 || h < 16 || w > 8192 || h > 8192) return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

bool parseSteps(const std::string& text, std::set<long long>& steps) {
    std::stringstream list(text);
    std::string item;
    while (std::getline(list, item, ',')) {
        long long s;
        if (!parseCount(item.c_str(), s)) return false;
        steps.insert(s);
    }
    return !steps.empty();
}

/// A private directory for the animation's frames, removed with its files.
class TempDir {
public:
    bool create() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/wobble-render-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data())) return false;
        path_ = buffer.data();
        return true;
    }
    ~TempDir() {
        if (path_.empty()) return;
        for (const std::string& f : files_) std::remove(f.c_str());
        std::remove((path_ + "/ffmpeg.log").c_str());
        rmdir(path_.c_str());
    }
    std::string file(const std::string& name) {
        files_.push_back(path_ + "/" + name);
        return files_.back();
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::vector<std::string> files_;
};

/// ffmpeg reads names with a protocol prefix or a leading '-' its own way;
/// "file:" makes it take the name as a plain file.
std::string ffmpegFile(const std::string& name) { return "file:" + name; }

/// Encodes frames DIR/frame-00000.png ... into `output`, written beside it
/// and renamed when complete.
bool encodeAnimation(const std::string& framePattern, int fps, bool gif, const std::string& output,
                     const std::string& logFile, std::string& error) {
    const std::string temp = output + ".part";
    std::vector<std::string> args = {"ffmpeg",
                                     "-nostdin",
                                     "-y",
                                     "-loglevel",
                                     "error",
                                     "-framerate",
                                     std::to_string(fps),
                                     "-i",
                                     ffmpegFile(framePattern)};
    if (gif) {
        // One palette for the whole animation keeps the colours steady.
        args.insert(args.end(), {"-vf", "split[a][b];[a]palettegen=stats_mode=full[p];[b][p]paletteuse=dither=none",
                                 "-loop", "0", "-f", "gif"});
    } else {
        args.insert(args.end(), {"-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                                 "-crf", "20", "-movflags", "+faststart", "-f", "mp4"});
    }
    args.push_back(ffmpegFile(temp));
    if (!runProgram(args, logFile, error)) {
        std::remove(temp.c_str());
        if (error.find("cannot start") == 0) {
            error += " (install ffmpeg for --gif and --mp4)";
        } else {
            // The log lives in the frames' directory, which goes away: show it.
            std::ifstream log(logFile);
            const std::string said((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
            error = error.substr(0, error.find(" (its messages")) + ":\n" + said.substr(0, 2000);
        }
        return false;
    }
    if (std::rename(temp.c_str(), output.c_str()) != 0) {
        error = "cannot write " + output + ": " + std::strerror(errno);
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

bool fileExists(const std::string& name) {
    struct stat info {};
    return stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

int renderCommand(int argc, char** argv) {
    const SceneVariant* variant = &kJellonaVariant;
    std::string meshFile, textureFile, eventsFile, pngPattern, gifFile, mp4File;
    bool textureGiven = false;
    long long steps = -1, every = 0, fps = 25;
    std::set<long long> at;
    int width = kViewWidth, height = kViewHeight;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::cout << kUsage;
            return 0;
        }
        const bool known = arg == "--variant" || arg == "--mesh" || arg == "--texture" || arg == "--events" ||
                           arg == "--steps" || arg == "--at" || arg == "--every" || arg == "--png" || arg == "--gif" ||
                           arg == "--mp4" || arg == "--fps" || arg == "--size";
        if (!known) {
            std::cerr << "wobble render: unknown argument '" << arg << "'\n" << kUsage;
            return 2;
        }
        if (i + 1 >= argc) {
            std::cerr << "wobble render: " << arg << " needs a value\n";
            return 2;
        }
        const std::string value = argv[++i];
        auto bad = [&](const char* what) {
            std::cerr << "wobble render: " << arg << " needs " << what << ", not '" << value << "'\n";
            return 2;
        };
        if (arg == "--variant") {
            variant = findVariant(value.c_str());
            if (!variant) return bad("jellona or mesh");
        } else if (arg == "--mesh") {
            meshFile = value;
        } else if (arg == "--texture") {
            textureFile = value;
            textureGiven = true;
        } else if (arg == "--events") {
            eventsFile = value;
        } else if (arg == "--steps") {
            if (!parseCount(value.c_str(), steps)) return bad("a whole number of steps");
        } else if (arg == "--at") {
            if (!parseSteps(value, at)) return bad("step numbers separated by commas");
        } else if (arg == "--every") {
            if (!parseCount(value.c_str(), every) || every < 1) return bad("a whole number of at least 1");
        } else if (arg == "--png") {
            pngPattern = value;
        } else if (arg == "--gif") {
            gifFile = value;
        } else if (arg == "--mp4") {
            mp4File = value;
        } else if (arg == "--fps") {
            if (!parseCount(value.c_str(), fps) || fps < 1 || fps > 100) return bad("frames per second from 1 to 100");
        } else {
            if (!parseSize(value, width, height)) return bad("a size like 1024x768 (16 to 8192 each way)");
        }
    }
    if (!at.empty() && every > 0) {
        std::cerr << "wobble render: give either --at or --every, not both\n";
        return 2;
    }
    if (every > 0 && steps < 0) {
        std::cerr << "wobble render: --every needs --steps\n";
        return 2;
    }
    if (steps < 0) steps = at.empty() ? 0 : *at.rbegin();
    if (!at.empty() && *at.rbegin() > steps) {
        std::cerr << "wobble render: step " << *at.rbegin() << " of --at lies after the last step " << steps << "\n";
        return 2;
    }
    if (at.empty() && every == 0) at.insert(steps);
    const long long frameCount = every > 0 ? steps / every + 1 : static_cast<long long>(at.size());
    const bool animate = !gifFile.empty() || !mp4File.empty();
    if (pngPattern.empty() && !animate) pngPattern = "render-%05d.png";
    NamePattern pattern;
    if (!pngPattern.empty()) {
        if (!pattern.parse(pngPattern)) {
            std::cerr << "wobble render: --png may hold one %d or %0Nd (N from 1 to 9) and %% for a percent sign\n";
            return 2;
        }
        if (pattern.width < 0 && frameCount > 1) {
            std::cerr << "wobble render: " << frameCount << " steps are drawn, so --png needs %d for the step number\n";
            return 2;
        }
    }
    if (animate && frameCount < 2) {
        std::cerr << "wobble render: an animation needs at least two drawn steps (--every or --at)\n";
        return 2;
    }

    std::vector<KeyEvent> events;
    if (!eventsFile.empty() && !readEvents(eventsFile, events, "wobble render")) return 1;

    // The scene, built by the same code as the programs'.
    const std::string body = meshFile.empty() ? variant->meshFile : meshFile;
    MeshParse mesh = loadMeshFile(body);
    if (!mesh.body || mesh.body->nodeCount() == 0) {
        std::cerr << "wobble render: no body was loaded from " << body << ": "
                  << (mesh.body ? std::string("it has no nodes") : mesh.error) << "\n";
        return 1;
    }
    Scene scene(*variant, std::move(*mesh.body));

    const bool jellona = variant->ballKind == BallKind::Falling;
    if (jellona && !textureGiven) textureFile = "rw.ppm";
    if (jellona && !textureGiven && !fileExists(textureFile)) {
        std::cerr << "wobble render: no rw.ppm in the working directory: the floor is drawn untextured"
                     " (give --texture FILE)\n";
        textureFile.clear();
    }
    std::string error;
    auto renderer = SceneRenderer::create(width, height, jellona, jellona ? textureFile : "", error);
    if (!renderer) {
        std::cerr << "wobble render: no offscreen OpenGL: " << error << "\n";
        return 1;
    }
    if (textureGiven && !renderer->hasFloorTexture()) {
        std::cerr << "wobble render: cannot use the floor image " << textureFile << ": " << renderer->textureMessage()
                  << "\n";
        return 1;
    }

    TempDir frames;
    if (animate && !frames.create()) {
        std::cerr << "wobble render: cannot make a directory for the frames: " << std::strerror(errno) << "\n";
        return 1;
    }

    Camera camera;
    std::size_t next = 0;
    long long drawn = 0;
    ProgressBar progress(steps, "steps");
    for (long long s = 0; s <= steps; ++s) {
        while (next < events.size() && events[next].step <= s) {
            applyKey(events[next++].key, camera, scene);  // as the keyboard does; q does nothing here
        }
        const bool draw = every > 0 ? s % every == 0 : at.count(s) > 0;
        if (draw) {
            const RgbImage image = renderer->draw(scene, camera);
            if (!pngPattern.empty()) {
                const std::string name = pattern.name(s);
                if (!writePng(name, image, error)) {
                    progress.finish();
                    std::cerr << "wobble render: " << error << "\n";
                    return 1;
                }
            }
            if (animate) {
                char frameName[32];
                std::snprintf(frameName, sizeof frameName, "frame-%06lld.png", drawn);
                if (!writePng(frames.file(frameName), image, error)) {
                    progress.finish();
                    std::cerr << "wobble render: " << error << "\n";
                    return 1;
                }
            }
            ++drawn;
        }
        if (s < steps) scene.step();
        progress.update(s);
    }
    progress.finish();

    const std::string framePattern = frames.path() + "/frame-%06d.png";
    const std::string log = frames.path() + "/ffmpeg.log";
    for (const auto& [file, gif] : {std::make_pair(gifFile, true), std::make_pair(mp4File, false)}) {
        if (file.empty()) continue;
        if (!encodeAnimation(framePattern, static_cast<int>(fps), gif, file, log, error)) {
            std::cerr << "wobble render: " << error << "\n";
            return 1;
        }
    }
    std::cerr << "wobble render: drew " << drawn << (drawn == 1 ? " step" : " steps") << " of " << steps << " with "
              << renderer->renderer() << "\n";
    return 0;
}
