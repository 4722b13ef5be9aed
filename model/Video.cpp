/*
 * Drives one ffmpeg child per animation. start builds the argument list (raw rgb24 frames read
 * from standard input, then format-specific filters and codec), opens the OutputPlace and starts
 * ffmpeg writing to the name from writeTo, with its log kept in a temporary folder. add pushes
 * each frame through the input pipe, and finish waits for ffmpeg, then either lets place_ put the
 * file in place or adds the log text to the error. Calls go start, add for each frame, then
 * finish.
 */
#include "model/Video.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

/// ffmpeg reads names with a protocol prefix or a leading '-' its own way;
/// "file:" makes it take the name as a plain file.
std::string ffmpegFile(const std::string& name) { return "file:" + name; }

}  // namespace

VideoEncoder::~VideoEncoder() {
    if (!ffmpeg_.running()) return;
    // Stopped before the removal, so ffmpeg is no longer writing the file partName(path_) names.
    ffmpeg_.stop();
    std::remove(partName(path_).c_str());
}

bool VideoEncoder::start(const std::string& path, VideoFormat format, int width, int height, int fps,
                         std::string& error) {
    // Each start resets the frame size and failed_, so a write failure from an earlier animation
    // does not carry over.
    if (!prepareOutput(path, error) || !folder_.create("wobble-video", error)) return false;
    path_ = path;
    width_ = width;
    height_ = height;
    failed_ = false;
    // The -s size must match what add writes, or ffmpeg misreads frame boundaries; "pipe:0" is its
    // standard input, fed by add.
    std::vector<std::string> args = {"ffmpeg",
                                     "-nostdin",
                                     "-y",
                                     "-loglevel",
                                     "error",
                                     "-f",
                                     "rawvideo",
                                     "-pix_fmt",
                                     "rgb24",
                                     "-s",
                                     std::to_string(width) + "x" + std::to_string(height),
                                     "-framerate",
                                     std::to_string(fps),
                                     "-i",
                                     "pipe:0"};
    // GIF: split sends the frames twice, palettegen builds one palette from all of them and
    // paletteuse applies it without dithering; "-loop 0" repeats forever. MP4: pad rounds odd
    // sizes up, e.g. 801 x 600 becomes 802 x 600, as yuv420p needs even sizes; faststart moves the
    // index to the front.
    if (format == VideoFormat::Gif)
        args.insert(args.end(), {"-vf", "split[a][b];[a]palettegen=stats_mode=full[p];[b][p]paletteuse=dither=none",
                                 "-loop", "0", "-f", "gif"});
    else
        args.insert(args.end(), {"-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                                 "-crf", "20", "-movflags", "+faststart", "-f", "mp4"});
    // Opened before ffmpeg starts, since the output name on its command line comes from writeTo.
    if (!place_.open(path, error)) return false;
    args.push_back(ffmpegFile(place_.writeTo()));
    if (ffmpeg_.start(args, folder_.file("ffmpeg.log"), true, error)) return true;
    // The hint is appended to whatever start reported.
    error += " (install ffmpeg for videos and animations)";
    return false;
}

bool VideoEncoder::add(const unsigned char* rgb) {
    if (!ffmpeg_.running() || failed_) return false;
    // Converting to size_t before multiplying keeps large frames from overflowing int; 640 x 480
    // gives 921600 bytes.
    std::size_t left = std::size_t(width_) * height_ * 3;
    while (left > 0) {
        // A pipe write may take only part of the frame; the loop resumes where it stopped.
        const ssize_t wrote = write(ffmpeg_.input(), rgb, left);
        if (wrote < 0 && errno == EINTR) continue;
        // Zero or an error other than EINTR sets failed_, so later frames are refused without
        // writing.
        if (wrote <= 0) {
            failed_ = true;
            return false;
        }
        rgb += wrote;
        left -= std::size_t(wrote);
    }
    return true;
}

bool VideoEncoder::finish(std::string& error) {
    const bool encoded = ffmpeg_.wait(error);
    if (!encoded) {
        std::ifstream said(folder_.file("ffmpeg.log"));
        const std::string text((std::istreambuf_iterator<char>(said)), std::istreambuf_iterator<char>());
        // An empty log adds nothing after the exit status.
        if (!text.empty()) error += ": " + childSaid(text);
        return false;  // the part file goes with place_
    }
    return place_.finish(error);
}
