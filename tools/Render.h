#pragma once

/// `wobble render`: runs a scene headless and draws chosen steps offscreen
/// to PNG pictures and, when asked, an animated GIF or an MP4 video.
int renderCommand(int argc, char** argv);
