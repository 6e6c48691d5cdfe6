/*
 * Composes test pictures by warping a print onto a background with OpenCV and reporting where its
 * four corners landed. MakeCameraFrame does the geometry in memory; WriteCameraFrame paints a
 * background, decodes the print if one is named, calls MakeCameraFrame with a fixed placement and
 * stores the JPEG. Images reach OpenCV through View, which shares pixels instead of copying them,
 * so warping into a view changes the image behind it.
 */
#include "photoservice/CameraFrame.h"

#include <cmath>
#include <fstream>
#include <numbers>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

#include "photoservice/Sample.h"

namespace PhotoService {

namespace {

// The matrix borrows the image's pixels, so the image must outlive it, and a write through it
// changes the image despite the const parameter.
cv::Mat View(const Engine::Image& image) {
    if (image.Channels() != 3) throw std::invalid_argument("a camera picture is made of 3-channel images");
    return cv::Mat(image.Height(), image.Width(), CV_8UC3, const_cast<std::uint8_t*>(image.Pixels().data()),
                   image.RowBytes());
}

// The seed of the scene around the print, apart from those of the sample photos.
constexpr unsigned BACKGROUND_SEED = 7919;

} // namespace

CameraFrame MakeCameraFrame(const Engine::Image& background, const Engine::Image* print,
                                const PrintPlacement& placement) {
    CameraFrame result{background, {}};
    if (!print) return result;
    const double width = placement.Width * background.Width();
    // Keeps the print's proportions: a 400 x 300 print at Width 0.5 on a background 1000 pixels
    // wide becomes 500 x 375.
    const double height = width * print->Height() / print->Width();
    const double top = width * (1 - placement.Tilt);
    // The corners around the centre, top-left first; screen y grows downwards.
    const double local[4][2] = {{-top / 2, -height / 2}, {top / 2, -height / 2}, {width / 2, height / 2}, {-width / 2, height / 2}};
    // Negated because y grows downwards, where a positive angle in the formulas below would turn
    // the print clockwise.
    const double turn = -placement.Angle * std::numbers::pi / 180;
    const double centreX = placement.CentreX * background.Width();
    const double centreY = placement.CentreY * background.Height();
    std::vector<cv::Point2f> to;
    for (int i = 0; i < 4; ++i) {
        const double x = centreX + local[i][0] * std::cos(turn) - local[i][1] * std::sin(turn);
        const double y = centreY + local[i][0] * std::sin(turn) + local[i][1] * std::cos(turn);
        to.emplace_back(static_cast<float>(x), static_cast<float>(y));
        result.Corners[i] = {x, y};
    }
    const auto w = static_cast<float>(print->Width());
    const auto h = static_cast<float>(print->Height());
    // Same order as `to`, since the transform pairs the points by index.
    const std::vector<cv::Point2f> from{{0, 0}, {w, 0}, {w, h}, {0, h}};
    cv::Mat lit;
    View(*print).convertTo(lit, -1, std::clamp(placement.Light, 0.0, 1.0));
    cv::Mat picture = View(result.Picture);
    // The transparent border leaves the background untouched outside the print. The target already
    // has the right size and type, so OpenCV writes into the result's pixels instead of allocating
    // new ones.
    cv::warpPerspective(lit, picture, cv::getPerspectiveTransform(from, to), picture.size(), cv::INTER_AREA,
                        cv::BORDER_TRANSPARENT);
    return result;
}

void WriteCameraFrame(const std::filesystem::path& file, const std::filesystem::path& print, int width, int height) {
    const Engine::Image background = PaintPhoto(width, height, BACKGROUND_SEED);
    Engine::Image printed;
    if (!print.empty()) printed = Engine::DecodeImage(Engine::ReadImageFile(print), 3);
    const PrintPlacement placement{0.52, 0.48, 0.6, 15, 0.2, 0.7};
    const CameraFrame picture = MakeCameraFrame(background, print.empty() ? nullptr : &printed, placement);
    const std::vector<std::uint8_t> jpeg = Engine::EncodeJpeg(picture.Picture, 90);
    if (!file.parent_path().empty()) std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    if (!out) throw std::runtime_error("Cannot write " + file.string());
}

} // namespace PhotoService
