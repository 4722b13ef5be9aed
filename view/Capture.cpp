// Pictures of the scene as the window shows it: a PNG on p, an MP4 from v
// to v. Both show the scene beside the panel, not the panel, and go to the
// working folder under a time-stamped name, which the panel says in full.

#include <GLFW/glfw3.h>

#include <ctime>
#include <filesystem>
#include <vector>

#include "model/PngFile.h"
#include "render/Gl.h"
#include "view/Shell.h"

namespace view {
namespace {

/// The scene as it is drawn now (back buffer, rows from the top).
RgbImage readScene(Shell& s) {
    const SceneArea area = sceneArea(s);
    RgbImage image;
    image.width = area.width;
    image.height = area.height;
    std::vector<unsigned char> rows(std::size_t(area.width) * area.height * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(area.left, 0, area.width, area.height, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
    image.pixels.resize(rows.size());
    const std::size_t stride = std::size_t(area.width) * 3;
    for (int y = 0; y < area.height; ++y)
        std::copy_n(rows.data() + std::size_t(area.height - 1 - y) * stride, stride, image.pixels.data() + y * stride);
    return image;
}

std::string timeStamp() {
    const std::time_t now = std::time(nullptr);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", std::localtime(&now));
    return text;
}

/// Where a file of that name in the working folder is, in full.
std::string inWorkingFolder(const std::string& name) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    return error ? name : (folder / name).string();
}

}  // namespace

void saveScreenshot(Shell& s) {
    const std::string name =
        inWorkingFolder("wobble-view-" + timeStamp() + "-" + std::to_string(++s.screenshots) + ".png");
    std::string error;
    if (writePng(name, readScene(s), error))
        say(s, "saved the scene as " + name);
    else
        say(s, "the screenshot was not saved: " + error);
}

void toggleVideo(Shell& s) {
    Video& v = s.video;
    std::string error;
    if (v.encoder.running()) {
        const std::string file = v.encoder.path();
        say(s, v.encoder.finish(error) ? "saved the video " + file : "the video was not saved: " + error);
        return;
    }
    const SceneArea area = sceneArea(s);
    const std::string file = inWorkingFolder("wobble-view-" + timeStamp() + ".mp4");
    if (!v.encoder.start(file, VideoFormat::Mp4, area.width, area.height, Video::kRate, error)) {
        say(s, "the video cannot start: " + error);
        return;
    }
    v.start = glfwGetTime();
    v.written = 0;
    say(s, "recording the video " + file + " (v stops)");
}

void addVideoFrame(Shell& s) {
    Video& v = s.video;
    if (!v.encoder.running()) return;
    const RgbImage image = readScene(s);
    if (image.width != v.encoder.width() || image.height != v.encoder.height()) {
        toggleVideo(s);  // a resized window or a panel shown or hidden ends the video
        return;
    }
    const long long due = static_cast<long long>((glfwGetTime() - v.start) * Video::kRate) + 1;
    for (; v.written < due; ++v.written)
        if (!v.encoder.add(image.pixels.data())) {
            toggleVideo(s);  // ffmpeg stopped taking frames: finish says why
            return;
        }
}

}  // namespace view
