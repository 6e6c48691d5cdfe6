#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Canvas.h"
#include "engine/Component.h"
#include "engine/Image.h"

namespace Engine {

struct FramePoint {
    double X = 0;
    double Y = 0;
    bool operator==(const FramePoint&) const = default;
};

// Where a target picture lies in a camera frame, in the frame's pixels: the picture's top-left,
// top-right, bottom-right and bottom-left corners.
using TargetCorners = std::array<FramePoint, 4>;

// Finds one target picture in camera frames: ORB features of the target matched against those of
// the frame, then a homography fitted with RANSAC. Holds for a print seen at an angle, in
// perspective, at a fraction of the frame, darker or lighter than the original. Any thread, one at
// a time per matcher.
class TargetMatcher {
public:
    // The longest side the target and the frames are matched at (larger pictures are scaled down).
    static constexpr int TARGET_SIZE = 640;
    static constexpr int FRAME_SIZE = 1280;
    // Matches that must agree with the fitted homography for the target to count as found.
    static constexpr int MIN_INLIERS = 25;

    // Takes the features of the target picture (3 or 4 channels). Throws ImageError for an empty
    // picture.
    explicit TargetMatcher(const Image& target);
    ~TargetMatcher();
    TargetMatcher(TargetMatcher&&) noexcept;
    TargetMatcher& operator=(TargetMatcher&&) noexcept;

    int TargetWidth() const { return _width; }
    int TargetHeight() const { return _height; }
    // Features found on the target; a picture with too few (a smooth gradient) cannot be found.
    int FeatureCount() const;

    // The target's corners in the frame, or none when the frame does not show it.
    std::optional<TargetCorners> Find(const Image& frame) const;

private:
    struct Features;
    std::unique_ptr<Features> _features;
    int _width = 0;
    int _height = 0;
};

// Whether a frame video's picture carries its alpha packed beside its colour: an even width and a
// right half that is grey (the alpha: white opaque, black transparent).
bool HasPackedAlpha(const Image& picture);

// The camera frame with the overlay's picture warped onto the print's four corners (the homography
// from the picture's rectangle to them) and blended in: with `packedAlpha`, the left half of the
// picture is the colour and the right half its alpha; otherwise the whole picture is opaque. The
// result has the frame's size and channels (3).
Image ComposeOnPrint(const Image& frame, const Image& overlay, const TargetCorners& corners, bool packedAlpha);

class ImageTarget;
class VideoPlayer;

// The camera's image tracker (layout type "ImageTracker"): every camera frame it is given is
// searched for each image target attached to it, which is told whether it is in the frame.
// Main thread only.
class ImageTracker : public Component, public Drawable {
public:
    ~ImageTracker() override;

    // Looks for every attached target in the frame: a target now in it is reported found (with its
    // corners), a tracked target no longer in it lost.
    void ProcessFrame(const Image& frame);

    const std::vector<ImageTarget*>& Targets() const { return _targets; }
    // The size of the last frame processed; empty before the first.
    ImageSize LastFrameSize() const { return _lastFrame; }

    // "no frame yet" or "frame WxH, N targets".
    std::string State() const override;

    // The last camera frame over the object's rectangle (filling it, cut at two sides), with each
    // tracked target's overlay on the print (ImageTarget::SetOverlay), or else its outline, where
    // the tracker sees it.
    void Draw(Canvas& canvas, const Rect& rect) const override;

protected:
    void Awake() override;
    void Update() override;

private:
    friend class ImageTarget;
    void Attach(ImageTarget& target);
    void Detach(ImageTarget& target);
    // The last frame with the tracked targets' overlays on it, made when drawn.
    const Image& Composed() const;
    std::vector<ImageTarget*> _targets;
    ImageSize _lastFrame;
    std::shared_ptr<const Image> _lastPicture;
    mutable Image _composed;
    mutable std::vector<std::uint64_t> _composedFrom; // the versions of the pictures it was made of
};

// An image target (type name "ImageTarget"), added to an object at run time and given its picture
// by Load (one made by a layout has no picture, so the tracker never finds it): reports found when
// its picture comes into the camera picture and lost when it leaves it. Its object is shown only
// while the print is tracked, and follows it: Width and Height are the print's size on the screen
// (the camera picture fills the ScreenWidth x ScreenHeight screen, cut at the sides or the top and
// bottom), Position the top-left corner of that rectangle before its turn about its centre,
// RotationZ the turn; objects placed under it are drawn on the print. Main thread only.
class ImageTarget : public Component {
public:
    using Handler = std::function<void()>;

    ~ImageTarget() override;

    // Loads the image file as this target and attaches it to the tracker (moving it from any
    // tracker it was on). Throws ImageError when the file cannot be read or decoded; the target
    // then stays without a picture and off every tracker. A picture too smooth to be tracked is
    // logged as a warning.
    void Load(std::string targetName, const std::filesystem::path& path, ImageTracker& tracker);
    // The same with the file's picture already decoded (3 or 4 channels), so it is read only once.
    void Load(std::string targetName, const std::filesystem::path& path, const Image& picture, ImageTracker& tracker);

    const std::string& TargetName() const { return _targetName; }
    const std::filesystem::path& Path() const { return _path; }
    bool HasPicture() const { return _matcher != nullptr; }
    const TargetMatcher* Matcher() const { return _matcher.get(); }
    ImageTracker* Tracker() const { return _tracker; }

    void AddFoundHandler(Handler handler) { _onFound.push_back(std::move(handler)); }
    void AddLostHandler(Handler handler) { _onLost.push_back(std::move(handler)); }

    bool IsTracked() const { return _tracked; }
    // The corners in the last frame that showed the target; none when not tracked or found by
    // command.
    const std::optional<TargetCorners>& Corners() const { return _corners; }

    // The target is in the picture (from the tracker with its corners, or from the `ar found`
    // command without). Raises found when it was not tracked; shows its object on the print.
    void ReportFound(const std::optional<TargetCorners>& corners, ImageSize frame);
    // The target has left the picture: raises lost when it was tracked; hides its object.
    void ReportLost();

    // The video whose picture the tracker draws on the print while the target is tracked with its
    // corners (a frame video: its alpha packed beside its colour; one without is drawn opaque, with
    // a warning); null for none.
    void SetOverlay(Ref<VideoPlayer> video);
    VideoPlayer* Overlay() const { return _overlay.Get(); }
    // Whether the overlay's pictures carry packed alpha; decided on its first picture.
    bool OverlayHasAlpha() const { return _overlayAlpha.value_or(true); }

    // "NAME not tracked", "NAME tracked" or "NAME tracked at (x,y) (x,y) (x,y) (x,y)" (the corners
    // in frame pixels, top-left first, clockwise); "no picture" before Load.
    std::string State() const override;

protected:
    void OnDestroy() override;

private:
    friend class ImageTracker;
    void Raise(const std::vector<Handler>& handlers);
    void FollowPrint(const TargetCorners& corners, ImageSize frame);
    // Decides whether the overlay's pictures carry packed alpha, once per file (warns when not).
    void CheckOverlay();
    std::string _targetName;
    std::filesystem::path _path;
    std::unique_ptr<TargetMatcher> _matcher;
    ImageTracker* _tracker = nullptr;
    bool _tracked = false;
    std::optional<TargetCorners> _corners;
    Ref<VideoPlayer> _overlay;
    std::optional<bool> _overlayAlpha;
    std::filesystem::path _overlayFile; // the file _overlayAlpha was decided for
    std::vector<Handler> _onFound;
    std::vector<Handler> _onLost;
};

} // namespace Engine
