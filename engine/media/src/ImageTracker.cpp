/*
 * Finds printed target pictures in camera frames and keeps screen objects, and videos laid over
 * them, on the print. A TargetMatcher holds the features of one target and returns the four
 * corners of the print in a frame. The ImageTracker runs each new frame through the matchers of
 * its attached targets and tells them found or lost; an ImageTarget then moves, shows or hides its
 * object and calls its handlers on a change. Drawing uses the last frame, with overlays warped
 * into the corners and the result cached by picture versions. Tracker and targets hold plain
 * pointers to each other, so both sides unlink on destruction.
 */
#include "engine/ImageTracker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/Camera.h"
#include "engine/Guarded.h"
#include "engine/Device.h"
#include "engine/Commands.h"
#include "engine/FrameLoop.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/VideoPlayer.h"

namespace Engine {

// ---- matching ----

namespace {

constexpr double RATIO_TEST = 0.8;          // a match must be clearly better than the second best
constexpr double RANSAC_THRESHOLD = 4.0;    // pixels, at the matching size
constexpr double MIN_SIDE = 24.0;           // pixels at the matching size: smaller is noise
constexpr int TARGET_FEATURES = 1500;
constexpr int FRAME_FEATURES = 4000;

// The picture in grey, its longest side at most `longest` (scale: matching size / original).
cv::Mat Grey(const Image& image, int longest, double& scale) {
    if (image.Empty()) throw ImageError("An empty picture cannot be matched");
    // A view of the image's own pixels, not a copy. The cast is needed because cv::Mat has no
    // const form; cvtColor writes to another matrix, so the source stays unchanged.
    const cv::Mat pixels(image.Height(), image.Width(), image.Channels() == 4 ? CV_8UC4 : CV_8UC3,
                         const_cast<std::uint8_t*>(image.Pixels().data()), image.RowBytes());
    cv::Mat grey;
    cv::cvtColor(pixels, grey, image.Channels() == 4 ? cv::COLOR_RGBA2GRAY : cv::COLOR_RGB2GRAY);
    // Capped at 1, so small pictures are not enlarged. A 4000 x 3000 picture with longest 1000
    // gets 0.25 and becomes 1000 x 750.
    scale = std::min(1.0, static_cast<double>(longest) / std::max(image.Width(), image.Height()));
    if (scale < 1.0) cv::resize(grey, grey, cv::Size(), scale, scale, cv::INTER_AREA);
    // Even out the light, so a dim or unevenly lit print still shows its corners.
    cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE(2.0, cv::Size(8, 8));
    clahe->apply(grey, grey);
    return grey;
}

double Side(const cv::Point2f& a, const cv::Point2f& b) { return std::hypot(a.x - b.x, a.y - b.y); }

} // namespace

// Key point i belongs to descriptor row i, which is how Find gets from a match back to a position.
// Positions are in pixels of the scaled target, not of the original.
struct TargetMatcher::Features {
    std::vector<cv::KeyPoint> keyPoints;
    cv::Mat descriptors;
    double scale = 1; // matching size / original size
};

// The costly work on the target is done once here, so Find computes features for the camera frame
// alone. The original size is kept to rebuild the outline later.
TargetMatcher::TargetMatcher(const Image& target) : _features(std::make_unique<Features>()) {
    const cv::Mat grey = Grey(target, TARGET_SIZE, _features->scale);
    cv::Ptr<cv::ORB> orb = cv::ORB::create(TARGET_FEATURES);
    orb->detectAndCompute(grey, cv::noArray(), _features->keyPoints, _features->descriptors);
    _width = target.Width();
    _height = target.Height();
}

// Defaulted here, after Features is complete, because unique_ptr needs the full type to delete it.
// A matcher that was moved from has no features and must not be asked for them.
TargetMatcher::~TargetMatcher() = default;
TargetMatcher::TargetMatcher(TargetMatcher&&) noexcept = default;
TargetMatcher& TargetMatcher::operator=(TargetMatcher&&) noexcept = default;

int TargetMatcher::FeatureCount() const { return static_cast<int>(_features->keyPoints.size()); }

// Matches the target's features to the frame's, fits a perspective map through them, and sends the
// target's outline through it. Too few features, matches or inliers, or an implausible outline,
// give nullopt. Corners start at the target's top left and run clockwise as printed, in pixels of
// the original frame.
std::optional<TargetCorners> TargetMatcher::Find(const Image& frame) const {
    if (FeatureCount() < MIN_INLIERS || frame.Empty()) return std::nullopt;
    double frameScale = 1;
    const cv::Mat grey = Grey(frame, FRAME_SIZE, frameScale);
    std::vector<cv::KeyPoint> keyPoints;
    cv::Mat descriptors;
    cv::ORB::create(FRAME_FEATURES)->detectAndCompute(grey, cv::noArray(), keyPoints, descriptors);
    if (static_cast<int>(keyPoints.size()) < MIN_INLIERS) return std::nullopt;

    std::vector<std::vector<cv::DMatch>> pairs;
    // ORB descriptors are bit strings, so their distance is the number of differing bits. The
    // target is the query side and the frame the train side, which decides the index used for each
    // list below.
    cv::BFMatcher(cv::NORM_HAMMING).knnMatch(_features->descriptors, descriptors, pairs, 2);
    std::vector<cv::Point2f> from;
    std::vector<cv::Point2f> to;
    for (const auto& pair : pairs) {
        // With distances 30 and 50 the match is kept, as 30 < 40; with 30 and 35 it is ambiguous
        // and dropped, as 30 is not below 28. A pair can be shorter than two when the frame has
        // few descriptors.
        if (pair.size() == 2 && pair[0].distance < RATIO_TEST * pair[1].distance) {
            from.push_back(_features->keyPoints[pair[0].queryIdx].pt);
            to.push_back(keyPoints[pair[0].trainIdx].pt);
        }
    }
    if (static_cast<int>(from.size()) < MIN_INLIERS) return std::nullopt;

    std::vector<unsigned char> inliers;
    // The map goes from the scaled target to the scaled frame. RANSAC marks the matches that agree
    // with it within the threshold, and only those count as evidence for the print.
    const cv::Mat homography = cv::findHomography(from, to, cv::RANSAC, RANSAC_THRESHOLD, inliers);
    if (homography.empty() || std::count(inliers.begin(), inliers.end(), 1) < MIN_INLIERS) return std::nullopt;

    const auto width = static_cast<float>(_width * _features->scale);
    const auto height = static_cast<float>(_height * _features->scale);
    const std::vector<cv::Point2f> corners{{0, 0}, {width, 0}, {width, height}, {0, height}};
    std::vector<cv::Point2f> projected;
    cv::perspectiveTransform(corners, projected, homography);
    // A real print shows as a convex quadrilateral of some size, its corners in their turn.
    if (!cv::isContourConvex(projected)) return std::nullopt;
    for (int i = 0; i < 4; ++i) {
        if (Side(projected[i], projected[(i + 1) % 4]) < MIN_SIDE) return std::nullopt;
    }
    // Cross product of the top and right edges. As y grows downwards, an upright print gives a
    // positive value, such as (100, 0) and (0, 80) giving 8000; a mirrored one turns the other way
    // and gives a negative value.
    const cv::Point2f a = projected[1] - projected[0];
    const cv::Point2f b = projected[2] - projected[1];
    if (a.x * b.y - a.y * b.x <= 0) return std::nullopt; // mirrored

    TargetCorners found;
    // Undoes the scaling of the frame, so callers can use the corners with the full picture.
    for (int i = 0; i < 4; ++i) found[i] = {projected[i].x / frameScale, projected[i].y / frameScale};
    return found;
}

// ---- tracker ----

ImageTracker::~ImageTracker() {
    // Targets may outlive the tracker; without this their destructors would call Detach on a
    // tracker that is gone.
    for (ImageTarget* target : _targets) target->_tracker = nullptr;
}

void ImageTracker::Attach(ImageTarget& target) {
    // Attaching twice keeps a single entry, so a target is not reported twice per frame.
    if (std::find(_targets.begin(), _targets.end(), &target) == _targets.end()) _targets.push_back(&target);
}

void ImageTracker::Detach(ImageTarget& target) { std::erase(_targets, &target); }

void ImageTracker::Awake() {
    AddCommand("ar", "ar found|lost", "the AR camera finds or loses the print", [this](const CommandLine& command, std::ostream&) {
        if (command.Arguments.size() != 1 || (command.Arguments[0] != "found" && command.Arguments[0] != "lost")) {
            throw CommandError("usage: ar found|lost");
        }
        if (_targets.empty()) throw CommandError("no image target is being tracked on this screen");
        const bool found = command.Arguments[0] == "found";
        // Handlers may attach or detach targets while the loop runs, so it walks a copy. The check
        // below only compares addresses, so a target destroyed meanwhile is skipped without being
        // touched.
        const auto targets = _targets;
        for (ImageTarget* target : targets) {
            if (std::find(_targets.begin(), _targets.end(), target) == _targets.end()) continue;
            if (found) {
                // No corners are known here, so the object is shown where it already stands, and
                // no overlay or outline is drawn for it.
                target->ReportFound(std::nullopt, {});
            } else {
                target->ReportLost();
            }
        }
        FrameLoop::Current().Step(); // nothing of this component is touched after it
    });
}

void ImageTracker::Update() {
    // Overlays are examined before the frames are handled, as a video may have got its first
    // picture since the last update.
    for (ImageTarget* target : _targets) target->CheckOverlay();
    for (const CameraFrameEvent& event : Input::EventsOf<CameraFrameEvent>()) {
        std::shared_ptr<const Image> frame;
        try {
            frame = CameraPicture(event);
        } catch (const ImageError& error) {
            Log::Error("The camera frame " + event.File.string() + " cannot be read: " + error.what());
            // A bad frame is skipped, leaving the targets in the state the last good one gave
            // them.
            continue;
        }
        ProcessFrame(*frame);
    }
}

void ImageTracker::ProcessFrame(const Image& frame) {
    _lastFrame = {frame.Width(), frame.Height()};
    // Keeps its own copy, since Draw and Composed need the picture after the caller's frame has
    // gone.
    _lastPicture = std::make_shared<const Image>(frame);
    const auto targets = _targets; // a handler may add or remove targets
    for (ImageTarget* target : targets) {
        // The live list is checked first, so _matcher is read only from a target that is still
        // attached. Targets without a loaded picture get no report.
        if (std::find(_targets.begin(), _targets.end(), target) == _targets.end() || !target->_matcher) continue;
        if (auto corners = target->_matcher->Find(frame)) {
            target->ReportFound(corners, _lastFrame);
        } else {
            target->ReportLost();
        }
    }
}

void ImageTracker::Draw(Canvas& canvas, const Rect& rect) const {
    if (!_lastPicture) return;
    // The frame fills the rectangle keeping its proportions, as the tracked print is placed.
    const double scale = std::max(rect.Width / _lastFrame.width, rect.Height / _lastFrame.height);
    const double left = rect.X + (rect.Width - _lastFrame.width * scale) / 2;
    const double top = rect.Y + (rect.Height - _lastFrame.height * scale) / 2;
    canvas.DrawImage({left, top, _lastFrame.width * scale, _lastFrame.height * scale}, Composed());
    for (const ImageTarget* target : _targets) {
        // The outline is for prints that are located but have no overlay picture yet; with one,
        // the video itself marks the place.
        if (!target->Corners() || (target->Overlay() && !target->Overlay()->Picture().Empty())) continue;
        const TargetCorners& corners = *target->Corners();
        for (std::size_t i = 0; i < corners.size(); ++i) {
            const FramePoint& from = corners[i];
            // The modulo joins the last corner back to the first and closes the outline.
            const FramePoint& to = corners[(i + 1) % corners.size()];
            canvas.Line(left + from.X * scale, top + from.Y * scale, left + to.X * scale, top + to.Y * scale,
                        Color{60, 220, 90}, 10);
        }
    }
}

std::string ImageTracker::State() const {
    if (_lastFrame.width == 0) return "no frame yet";
    return "frame " + std::to_string(_lastFrame.width) + "x" + std::to_string(_lastFrame.height) + ", " +
           std::to_string(_targets.size()) + (_targets.size() == 1 ? " target" : " targets");
}

// ---- overlay ----

bool HasPackedAlpha(const Image& picture) {
    if (picture.Empty() || picture.Width() % 2 != 0 || picture.Channels() < 3) return false;
    // A grid of samples over the right half; the encoder may tint a grey a little.
    constexpr int STEPS = 48;
    constexpr int TOLERANCE = 24;
    const int half = picture.Width() / 2;
    int grey = 0;
    int samples = 0;
    for (int j = 0; j < STEPS; ++j) {
        // Samples are spread by integer steps over the height and the half width: j < STEPS keeps
        // the row inside the picture, and i < STEPS keeps the column inside the right half.
        const std::uint8_t* row = picture.Row(j * picture.Height() / STEPS);
        for (int i = 0; i < STEPS; ++i) {
            const std::uint8_t* pixel = row + (half + i * half / STEPS) * picture.Channels();
            // Grey means red, green and blue nearly equal, whatever the brightness, so black,
            // white and half-transparent areas count alike.
            const int spread = std::max({pixel[0], pixel[1], pixel[2]}) - std::min({pixel[0], pixel[1], pixel[2]});
            grey += spread <= TOLERANCE;
            ++samples;
        }
    }
    // At least 97 percent must be grey: of 48 x 48 = 2304 samples, 2235 are needed, so up to 69
    // may be coloured by compression.
    return grey * 100 >= samples * 97;
}

// Returns a new picture with the overlay stretched onto the four corners, and leaves the frame as
// it was. The corners must be in frame pixels and in the order Find gives them, because they are
// paired by index with the overlay's corners.
Image ComposeOnPrint(const Image& frame, const Image& overlay, const TargetCorners& corners, bool packedAlpha) {
    if (frame.Empty() || frame.Channels() != 3) throw ImageError("The camera frame must be an RGB picture");
    Image composed = frame;
    if (overlay.Empty()) return composed;
    const int colourWidth = packedAlpha ? overlay.Width() / 2 : overlay.Width();
    const cv::Mat source(overlay.Height(), overlay.Width(), overlay.Channels() == 4 ? CV_8UC4 : CV_8UC3,
                         const_cast<std::uint8_t*>(overlay.Pixels().data()), overlay.RowBytes());
    // Only the print's bounding box of the frame is touched.
    double left = frame.Width();
    double top = frame.Height();
    double right = 0;
    double bottom = 0;
    for (const FramePoint& corner : corners) {
        left = std::min(left, corner.X);
        top = std::min(top, corner.Y);
        right = std::max(right, corner.X);
        bottom = std::max(bottom, corner.Y);
    }
    // The second point of a cv::Rect is exclusive, hence the extra 1: x from 10.2 to 50.5 gives
    // columns 10 to 51. The intersection cuts off what lies outside the frame.
    const cv::Rect box = cv::Rect(cv::Point(static_cast<int>(std::floor(left)), static_cast<int>(std::floor(top))),
                                  cv::Point(static_cast<int>(std::ceil(right)) + 1, static_cast<int>(std::ceil(bottom)) + 1)) &
                         cv::Rect(0, 0, frame.Width(), frame.Height());
    if (box.empty()) return composed;
    const cv::Point2f from[4] = {{0, 0},
                                 {static_cast<float>(colourWidth), 0},
                                 {static_cast<float>(colourWidth), static_cast<float>(overlay.Height())},
                                 {0, static_cast<float>(overlay.Height())}};
    cv::Point2f to[4];
    for (int i = 0; i < 4; ++i) {
        // Corners are moved to the box's own origin, because the warped pictures are just as large
        // as the box.
        to[i] = {static_cast<float>(corners[i].X - box.x), static_cast<float>(corners[i].Y - box.y)};
    }
    const cv::Mat homography = cv::getPerspectiveTransform(from, to);
    cv::Mat colour;
    cv::warpPerspective(source.colRange(0, colourWidth), colour, homography, box.size(), cv::INTER_LINEAR,
                        cv::BORDER_CONSTANT);
    cv::Mat alpha;
    if (packedAlpha) {
        cv::Mat grey;
        // The right half is grey, so one channel is enough as the weight. It goes through the same
        // map as the colour, which keeps both aligned.
        cv::extractChannel(source.colRange(colourWidth, 2 * colourWidth), grey, 1);
        cv::warpPerspective(grey, alpha, homography, box.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    } else {
        // A solid mask warped the same way is 255 inside the print, 0 outside and in between along
        // the edge, so an opaque overlay does not paint the whole box.
        const cv::Mat opaque(overlay.Height(), colourWidth, CV_8UC1, cv::Scalar(255));
        cv::warpPerspective(opaque, alpha, homography, box.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    }
    // This matrix and its sub-area share memory with composed, so writing through them changes the
    // returned picture directly.
    cv::Mat target(composed.Height(), composed.Width(), CV_8UC3, composed.Pixels().data(), composed.RowBytes());
    cv::Mat area = target(box);
    const int step = overlay.Channels() == 4 ? 4 : 3;
    for (int y = 0; y < box.height; ++y) {
        std::uint8_t* out = area.ptr<std::uint8_t>(y);
        const std::uint8_t* in = colour.ptr<std::uint8_t>(y);
        const std::uint8_t* weight = alpha.ptr<std::uint8_t>(y);
        for (int x = 0; x < box.width; ++x, out += 3, in += step) {
            const int a = weight[x];
            if (a == 0) continue;
            // Weighted mean, rounded: overlay 200 over frame 100 at weight 128 gives (25600 +
            // 12700 + 127) / 255 = 150. The step for `in` skips a fourth channel of the overlay if
            // there is one.
            for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>((in[c] * a + out[c] * (255 - a) + 127) / 255);
        }
    }
    return composed;
}

// Must be called with a last picture present, as Draw ensures. The returned reference points into
// the tracker and holds until the next frame or composition replaces it.
const Image& ImageTracker::Composed() const {
    // The key lists the version of the frame and then that of each shown overlay, in target order.
    // A new video picture therefore triggers a new composition, while repeated draws of the same
    // pictures reuse the old one.
    std::vector<std::uint64_t> from{_lastPicture->Version()};
    std::vector<const ImageTarget*> shown;
    for (const ImageTarget* target : _targets) {
        const VideoPlayer* video = target->Overlay();
        if (!target->Corners() || !video || video->Picture().Empty()) continue;
        shown.push_back(target);
        from.push_back(video->Picture().Version());
    }
    if (shown.empty()) return *_lastPicture;
    if (from != _composedFrom) {
        _composed = *_lastPicture;
        for (const ImageTarget* target : shown) {
            // Each overlay goes onto the result of the one before, so where prints overlap the
            // target attached later lies on top.
            _composed = ComposeOnPrint(_composed, target->Overlay()->Picture(), *target->Corners(), target->OverlayHasAlpha());
        }
        _composedFrom = std::move(from);
    }
    return _composed;
}

// ---- target ----

ImageTarget::~ImageTarget() {
    if (_tracker) _tracker->Detach(*this);
}

// Unlinks when the object is destroyed, even if the component itself lives on. Clearing the
// pointer keeps the destructor from detaching a second time.
void ImageTarget::OnDestroy() {
    if (_tracker) _tracker->Detach(*this);
    _tracker = nullptr;
}

void ImageTarget::Load(std::string targetName, const std::filesystem::path& path, ImageTracker& tracker) {
    // Unlinked before the file is read: if reading or decoding throws, the target is left without
    // a matcher and outside any tracker rather than following its old picture.
    if (_tracker) _tracker->Detach(*this);
    _tracker = nullptr;
    _matcher.reset();
    // The matcher works on the target scaled to TARGET_SIZE: decoded no larger than needed.
    Load(std::move(targetName), path, DecodeImageToFit(ReadImageFile(path), 3, TargetMatcher::TARGET_SIZE), tracker);
}

void ImageTarget::Load(std::string targetName, const std::filesystem::path& path, const Image& picture,
                       ImageTracker& tracker) {
    if (_tracker) _tracker->Detach(*this);
    _tracker = nullptr;
    _matcher.reset();
    _targetName = std::move(targetName);
    _path = path;
    _matcher = std::make_unique<TargetMatcher>(picture);
    // Such a target is attached all the same, but Find returns nullopt for it at once, so each
    // frame reports it as lost.
    if (_matcher->FeatureCount() < TargetMatcher::MIN_INLIERS) {
        Log::Warning("ImageTarget \"" + _targetName + "\": " + _path.string() + " has too little detail to be tracked (" +
                     std::to_string(_matcher->FeatureCount()) + " features)");
    }
    // Linked last, once the matcher exists, so a throw while building it leaves no half-loaded
    // target in the tracker's list.
    _tracker = &tracker;
    tracker.Attach(*this);
    // Loading does not change _tracked, so the object stays hidden or shown as the last report
    // left it.
    Object().SetActive(_tracked);
}

void ImageTarget::ReportFound(const std::optional<TargetCorners>& corners, ImageSize frame) {
    // Corners and placement are refreshed on every report, and the object is active, before
    // handlers run. The handlers are called only when the state changes from lost to found, not
    // once per frame.
    _corners = corners;
    if (corners) FollowPrint(*corners, frame);
    Object().SetActive(true);
    if (_tracked) return;
    _tracked = true;
    Raise(_onFound);
}

void ImageTarget::ReportLost() {
    // Forgetting the corners stops the overlay and outline from being drawn. As in ReportFound,
    // handlers run on the change alone.
    _corners.reset();
    Object().SetActive(false);
    if (!_tracked) return;
    _tracked = false;
    Raise(_onLost);
}

void ImageTarget::SetOverlay(Ref<VideoPlayer> video) {
    _overlay = std::move(video);
    // Clearing the answer makes CheckOverlay examine the new video, even if it plays the same
    // file.
    _overlayAlpha.reset();
}

void ImageTarget::CheckOverlay() {
    const VideoPlayer* video = _overlay.Get();
    if (!video || video->Picture().Empty()) return;
    // One check per file is enough, and it also keeps the warning below from being repeated on
    // every update. Until the video has a picture there is nothing to sample, so the question
    // stays open.
    if (_overlayAlpha && _overlayFile == video->Url()) return;
    _overlayFile = video->Url();
    _overlayAlpha = HasPackedAlpha(video->Picture());
    if (!*_overlayAlpha) {
        Log::Warning("ImageTarget \"" + _targetName + "\": the frame video " + _overlayFile.string() +
                     " has no alpha packed beside its colour; it is drawn opaque");
    }
}

void ImageTarget::Raise(const std::vector<Handler>& handlers) {
    const auto current = handlers; // a handler may add handlers
    for (const auto& handler : current) Detail::Guarded(handler);
}

// Places the object over the print as an upright rectangle with a turn. Perspective cannot be
// shown that way, so size and position are averages over the four corners.
void ImageTarget::FollowPrint(const TargetCorners& corners, ImageSize frame) {
    if (frame.width <= 0 || frame.height <= 0) return;
    // The camera picture fills the screen, keeping its proportions.
    const double screenWidth = Device::ScreenWidth();
    const double screenHeight = Device::ScreenHeight();
    // A 1280 x 720 frame on a 1080 x 1920 screen gets max(0.84, 2.67) = 2.67 and becomes about
    // 3413 wide, so offsetX is about -1167 and both sides are cut off.
    const double scale = std::max(screenWidth / frame.width, screenHeight / frame.height);
    const double offsetX = (screenWidth - frame.width * scale) / 2;
    const double offsetY = (screenHeight - frame.height * scale) / 2;
    auto onScreen = [&](const FramePoint& point) {
        return FramePoint{offsetX + point.X * scale, offsetY + point.Y * scale};
    };
    std::array<FramePoint, 4> screen;
    for (int i = 0; i < 4; ++i) screen[i] = onScreen(corners[i]);
    ScreenObject& object = Object();
    auto distance = [](const FramePoint& a, const FramePoint& b) { return std::hypot(a.X - b.X, a.Y - b.Y); };
    // Opposite edges differ when the print is tilted, so their mean is taken: a top of 200 and a
    // bottom of 220 give a width of 210.
    object.Width = (distance(screen[0], screen[1]) + distance(screen[3], screen[2])) / 2;
    object.Height = (distance(screen[0], screen[3]) + distance(screen[1], screen[2])) / 2;
    // The mean of the corners is the centre; taking off half the size gives the top left of the
    // unturned rectangle.
    object.Position.X = (screen[0].X + screen[1].X + screen[2].X + screen[3].X) / 4 - object.Width / 2;
    object.Position.Y = (screen[0].Y + screen[1].Y + screen[2].Y + screen[3].Y) / 4 - object.Height / 2;
    // Screen y grows downwards; a turn counter-clockwise as the user sees it is positive.
    const double degrees = -std::atan2(screen[1].Y - screen[0].Y, screen[1].X - screen[0].X) * 180 / std::numbers::pi;
    object.RotationZ = degrees < 0 ? degrees + 360 : degrees;
}

std::string ImageTarget::State() const {
    if (!_matcher) return "no picture";
    std::string state = _targetName + (_tracked ? " tracked" : " not tracked");
    // Corners are missing when the print is lost, and also when it was reported found by the
    // command, so "tracked" can stand without a position.
    if (_corners) {
        state += " at";
        for (const FramePoint& corner : *_corners) {
            char point[64];
            std::snprintf(point, sizeof point, " (%.0f,%.0f)", corner.X, corner.Y);
            state += point;
        }
    }
    return state;
}

} // namespace Engine
