#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Canvas.h"
#include "engine/Component.h"

namespace Engine {

// The views a grid cell is made of: an image loaded from an address, a long-press detector, an
// expand/collapse animator, a check box that tells of its changes, a colour with fades.

// Loads an image from an address into its raw image (layout type "RemoteImageBehaviour"). Addresses
// are "file://" + a path, or a plain absolute path, decoded on a worker (engine/Worker.h) while
// the frames go on. The completion comes in a later frame, successful or not: the texture is set first (only by the latest load, so a slow earlier one
// never covers a newer image; a failed load leaves the texture as it was). With the cache, an
// image still shown anywhere is taken from memory instead of being decoded again (the cache
// remembers the CACHE_CAPACITY addresses used last). The loads of a destroyed component never
// complete.
class RemoteImageBehaviour : public Component {
public:
    using Completion = std::function<void(bool fromCache, bool success)>;
    static constexpr std::size_t CACHE_CAPACITY = 512;

    // The addresses the cache remembers.
    static std::size_t CachedAddresses();

    void Load(const std::string& url, bool useCache, Completion onDone);
    // The address of the latest load; "" before any.
    const std::string& Url() const { return _url; }

private:
    Routine LoadLater(std::string url, bool useCache, Completion onDone, unsigned request);
    std::string _url;
    unsigned _requests = 0;
};

class LongClickableComponent;

// Told when a press has been held long enough.
class LongClickListener {
public:
    virtual ~LongClickListener() = default;
    virtual void OnItemLongClicked(LongClickableComponent& longClickedItem) = 0;
};

// Detects a press held for Duration seconds on its object (layout type "LongClickableComponent";
// setting "Duration", 0.5): a pointer going down inside the object's rectangle (Input's pointer
// events, or PointerDown from code) and not up or away before then. The listener is told once
// per press, in the first frame the press has lasted that long (while the object is active). A
// pointer moving more than MOVE_TOLERANCE from where it went down ends the press.
class LongClickableComponent : public Component {
public:
    // Pixels a held pointer may move before the press counts as a drag.
    static constexpr double MOVE_TOLERANCE = 20;
    // Seconds a press may fall short of Duration and still count (rounding of the frames' sum).
    static constexpr double HELD_TOLERANCE = 1e-6;
    double Duration = 0.5;
    LongClickListener* longClickListener = nullptr;

    void PointerDown();
    void PointerUp();
    bool IsPressed() const { return _pressed; }

protected:
    void Configure(ComponentSettings& settings) override;
    void Update() override;

private:
    void ReadPointer();
    bool _pressed = false;
    bool _fired = false;
    double _downAt = 0;
    double _downX = 0;
    double _downY = 0;
};

// Answers the sizes of an expand/collapse animation.
class SizeChangesHandler {
public:
    virtual ~SizeChangesHandler() = default;
    // A new size (1 expanded, NonExpandedSize collapsed); true when the handler applied it.
    virtual bool HandleSizeChangeRequest(ScreenObject& rt, double newSize) = 0;
    // The animation ended in that state.
    virtual void OnExpandedStateChanged(ScreenObject& rt, bool expanded) = 0;
};

// Animates its object between expanded (size 1) and collapsed (NonExpandedSize = 1 / ExpandFactor)
// over Duration seconds, a size a frame (layout type "ExpandCollapseComponent"). Each size goes to
// the handler; when there is none, or it does not apply it, the object's scale becomes that size.
// At the end the handler (when there is one) hears the new state.
class ExpandCollapseComponent : public Component {
public:
    double NonExpandedSize = 0.5;
    double ExpandFactor = 2;
    double Duration = 0.25;
    SizeChangesHandler* sizeChangesHandler = nullptr;

    bool Expanded() const { return _expanded; }
    bool Animating() const { return _animating; }
    // Sets the state at once, ending any animation.
    void SetExpanded(bool expanded);
    // Starts the animation toward the other state.
    void ToggleExpandedState();

    // "expanded", "collapsed", or "collapsing 0.40" / "expanding 0.40" with the current size.
    std::string State() const override;

protected:
    void Update() override;

private:
    void Apply(double size);
    bool _expanded = true;
    bool _animating = false;
    double _elapsed = 0;
    double _size = 1;
};

// The change notification of a check box (layout type "Toggle", on a check box object): its
// handlers hear the new state whenever IsOn changes, by a tap or by SetIsOn.
class Toggle : public Component {
public:
    using Handler = std::function<void(bool isOn)>;

    bool IsOn() const;
    // Sets the check box; the handlers run when the state changes.
    void SetIsOn(bool on);
    void AddChangedHandler(Handler handler) { _onChanged.push_back(std::move(handler)); }

protected:
    void DeclareOperations(OperationTable& table) override;

private:
    void Changed(bool isOn);
    std::vector<Handler> _onChanged;
};

// The colour an image is drawn with, with alpha fades (layout type "ColorTint"): it draws its
// object's rectangle in that colour over what lies under it.
class ColorTint : public Component, public Drawable {
public:
    Color GetColor() const;
    // Alpha from 0 to 1.
    double Alpha() const { return _alpha; }
    // Sets the colour at once, ending any fade.
    void SetColor(Color color);
    // Fades alpha to the target (0 to 1) over that many seconds (at once for 0).
    void CrossFadeAlpha(double alpha, double seconds);

    // "alpha 0.40".
    std::string State() const override;
    void Draw(Canvas& canvas, const Rect& rect) const override;

protected:
    void Update() override;

private:
    Color _color{255, 255, 255, 255};
    double _alpha = 1;
    bool _fading = false;
    double _fromAlpha = 1;
    double _toAlpha = 1;
    double _fadeSeconds = 0;
    double _fadeElapsed = 0;
};

} // namespace Engine
