#pragma once

// Animations written by ffmpeg from frames piped into it as raw RGB: one
// encoder, with one set of flags per format, for `wobble render` and the
// playground's video. The file appears only when complete.

#include <memory>
#include <string>

#include "model/OutputFiles.h"
#include "model/Process.h"

/// The formats an animation is written in.
enum class VideoFormat {
    Mp4,  ///< H.264, sizes padded to even numbers
    Gif,  ///< one palette for the whole animation, so the colours stay steady
};

/// One animation being encoded.
class VideoEncoder {
public:
    VideoEncoder() = default;
    /// An encoder not finished is stopped and leaves no file.
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    /// Starts ffmpeg for `path` in `format`, taking frames of `width` x
    /// `height` pixels at `fps` frames a second; false with why in `error`.
    bool start(const std::string& path, VideoFormat format, int width, int height, int fps, std::string& error);
    /// One frame: width * height * 3 bytes, rows from the top down; false
    /// when ffmpeg no longer takes frames (finish() then says why).
    bool add(const unsigned char* rgb);
    /// Ends the frames, waits for ffmpeg and puts the file in place; false
    /// with why (and ffmpeg's own words) in `error`.
    bool finish(std::string& error);
    bool running() const { return ffmpeg_.running(); }
    const std::string& path() const { return path_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    ChildProcess ffmpeg_;
    TempFolder folder_;  ///< ffmpeg's log
    OutputPlace place_;  ///< where ffmpeg writes the file
    std::string path_;
    int width_ = 0, height_ = 0;
    bool failed_ = false;
};
