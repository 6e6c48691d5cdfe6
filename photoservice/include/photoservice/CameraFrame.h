#pragma once

#include <filesystem>

#include "engine/Image.h"
#include "engine/ImageTracker.h"

namespace PhotoService {

// How a print lies in a camera picture.
struct PrintPlacement {
    double CentreX = 0.5; // the print's centre, as a fraction of the picture's width and height
    double CentreY = 0.5;
    double Width = 0.5;   // the print's width as a fraction of the picture's width
    double Angle = 0;     // degrees, counter-clockwise as seen
    double Tilt = 0;      // perspective: the print's top edge shorter than its bottom by this fraction
    double Light = 1;     // the print's brightness, 0 to 1 (1: as printed)
};

struct CameraFrame {
    Engine::Image Picture;
    Engine::TargetCorners Corners; // where the print's corners went; all zero without a print
};

// A camera picture: the background (3 channels) with the print (3 channels, if given) laid on it
// as placed, so trackers can be tried on frames whose truth is known.
CameraFrame MakeCameraFrame(const Engine::Image& background, const Engine::Image* print,
                                const PrintPlacement& placement);

// Writes a camera picture of WIDTH x HEIGHT as a JPEG: a park scene of its own with the photo file
// `print` (if not empty) held in it at an angle, in perspective, smaller and less lit than printed.
void WriteCameraFrame(const std::filesystem::path& file, const std::filesystem::path& print, int width = 960,
                        int height = 1280);

} // namespace PhotoService
