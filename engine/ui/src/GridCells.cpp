/*
 * Gives cells and other screen objects small behaviours: loading a picture from a file, noticing a
 * long press, growing and shrinking, passing on check box changes and fading a colour. The timed
 * ones keep their progress in fields that a starting call sets and Update advances frame by frame.
 * Image loading runs as a routine instead: it looks in a shared cache, decodes on a worker if
 * needed, then hands the texture to the RawImage of the same object. Handlers and listeners are
 * told once the new state is already stored.
 */
#include "engine/GridCells.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <list>
#include <unordered_map>

#include "engine/FrameLoop.h"
#include "engine/Geometry.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/Widgets.h"
#include "engine/Worker.h"

namespace Engine {

// ---- remote images ----

namespace {

constexpr std::string_view FILE_SCHEME = "file://";

// Images decoded for loads with the cache, found again while something shows them; at most
// CACHE_CAPACITY addresses are remembered, the least recently used forgotten first.
class TextureCache {
public:
    static TextureCache& Instance() {
        static TextureCache cache;
        return cache;
    }

    // Null means unknown or no longer alive. A dead entry is dropped only when it is looked up
    // here or pushed out by Keep, so Size may still count it.
    std::shared_ptr<const Texture> Find(const std::string& url) {
        const auto found = _entries.find(url);
        if (found == _entries.end()) return nullptr;
        std::shared_ptr<const Texture> texture = found->second.texture.lock();
        if (!texture) {
            _order.erase(found->second.place);
            _entries.erase(found);
            return nullptr;
        }
        // Splicing moves the list node without invalidating iterators, so the stored place stays
        // right.
        _order.splice(_order.begin(), _order, found->second.place);
        return texture;
    }

    void Keep(const std::string& url, const std::shared_ptr<const Texture>& texture) {
        if (const auto found = _entries.find(url); found != _entries.end()) {
            found->second.texture = texture;
            _order.splice(_order.begin(), _order, found->second.place);
            return;
        }
        // The address goes into the list first, because the entry stores the iterator to it.
        _order.push_front(url);
        _entries.emplace(url, Entry{texture, _order.begin()});
        while (_entries.size() > RemoteImageBehaviour::CACHE_CAPACITY) {
            // Erase from the map before popping: the key is read from the list node that pop_back
            // destroys.
            _entries.erase(_order.back());
            _order.pop_back();
        }
    }

    std::size_t Size() const { return _entries.size(); }

private:
    struct Entry {
        // Weak, so the cache does not keep a texture alive by itself.
        std::weak_ptr<const Texture> texture;
        std::list<std::string>::iterator place;
    };
    std::list<std::string> _order; // the most recently used first
    std::unordered_map<std::string, Entry> _entries;
};

// The file of an address; empty for one that is neither a file address nor an absolute path.
std::filesystem::path FileOf(const std::string& url) {
    if (url.starts_with(FILE_SCHEME)) return std::filesystem::path(url.substr(FILE_SCHEME.size()));
    const std::filesystem::path path(url);
    return path.is_absolute() ? path : std::filesystem::path();
}

} // namespace

std::size_t RemoteImageBehaviour::CachedAddresses() { return TextureCache::Instance().Size(); }

// Each load takes a new number from _requests, by which LoadLater later sees whether it is still
// the latest.
void RemoteImageBehaviour::Load(const std::string& url, bool useCache, Completion onDone) {
    _url = url;
    StartRoutine(LoadLater(url, useCache, std::move(onDone), ++_requests));
}

// The address is taken by value because the routine outlives the call that started it. A failure
// is logged rather than thrown on, and onDone is then called with false, false.
Routine RemoteImageBehaviour::LoadLater(std::string url, bool useCache, Completion onDone, unsigned request) {
    co_await NextFrame();
    auto& cache = TextureCache::Instance();
    std::shared_ptr<const Texture> texture = useCache ? cache.Find(url) : nullptr;
    const bool fromCache = texture != nullptr;
    if (!texture) {
        const std::filesystem::path file = FileOf(url);
        try {
            if (file.empty()) throw std::runtime_error("not a file address");
            // Decoded on a worker: the frame loop goes on presenting meanwhile.
            std::function<std::shared_ptr<const Texture>()> decode = [file] { return LoadTexture(file); };
            texture = co_await RunOnWorker(std::move(decode));
            // Reached only when decoding did not throw, so a failed address is tried afresh next
            // time.
            if (useCache) cache.Keep(url, texture);
        } catch (const std::exception& error) {
            Log::Warning("Image " + url + " not loaded: " + error.what());
        }
    }
    // With loads 1 and 2 under way, load 1 finishing last finds _requests at 2 and leaves the
    // picture alone; its onDone is still called.
    if (auto* image = GetComponent<RawImage>(); image && texture && request == _requests) image->RawTexture = texture;
    if (onDone) onDone(fromCache, texture != nullptr);
}

// ---- long press ----

void LongClickableComponent::Configure(ComponentSettings& settings) {
    Duration = settings.Number("Duration", Duration);
    if (Duration <= 0) throw LayoutError("object \"" + Object().Name() + "\": \"Duration\" must be above 0");
}

void LongClickableComponent::PointerDown() {
    _pressed = true;
    _fired = false;
    _downAt = Time::Now();
}

void LongClickableComponent::PointerUp() { _pressed = false; }

// Only the press itself must be inside the area; afterwards the distance from the press point
// decides. A null area counts as outside.
void LongClickableComponent::ReadPointer() {
    const std::vector<PointerEvent> events = Input::EventsOf<PointerEvent>();
    if (events.empty()) return;
    const ScreenGeometry geometry(OwnerScreen());
    const Rect* area = geometry.PointerArea(Object());
    for (const PointerEvent& event : events) {
        const bool inside = area && area->Contains(event.X, event.Y);
        if (event.Action == PointerAction::Down && inside) {
            PointerDown();
            _downX = event.X;
            _downY = event.Y;
        }
        // A press that turns into a drag is no long press.
        const bool dragged = std::hypot(event.X - _downX, event.Y - _downY) > MOVE_TOLERANCE;
        if (event.Action == PointerAction::Up || (event.Action == PointerAction::Move && dragged)) PointerUp();
    }
}

void LongClickableComponent::Update() {
    // Input is read before the time is checked, so a release in this frame cancels a press that
    // has just become long enough.
    ReadPointer();
    // Held time is a sum of frame steps that may fall a rounding short of a whole Duration.
    if (!_pressed || _fired || Time::Now() - _downAt < Duration - HELD_TOLERANCE) return;
    // Stays set until the next PointerDown, which limits a press to one notification.
    _fired = true;
    if (longClickListener) longClickListener->OnItemLongClicked(*this);
}

// ---- expand / collapse ----

void ExpandCollapseComponent::SetExpanded(bool expanded) {
    // Takes effect at once and stops a running animation, without calling sizeChangesHandler or
    // touching Scale.
    _expanded = expanded;
    _animating = false;
    _size = expanded ? 1 : NonExpandedSize;
}

// _expanded keeps its old value until the animation ends, since Update takes the direction from
// it. Toggling again midway restarts the same movement from its beginning.
void ExpandCollapseComponent::ToggleExpandedState() {
    _animating = true;
    _elapsed = 0;
}

void ExpandCollapseComponent::Update() {
    if (!_animating) return;
    _elapsed += Time::DeltaTime();
    const double progress = Duration > 0 ? std::min(1.0, _elapsed / Duration) : 1.0;
    const double from = _expanded ? 1 : NonExpandedSize;
    const double to = _expanded ? NonExpandedSize : 1;
    // Expanding from a NonExpandedSize of 0.2, half the Duration gives 0.2 + 0.8 * 0.5 = 0.6.
    Apply(from + (to - from) * progress);
    if (progress < 1) return;
    _animating = false;
    // Flipped before the handler is called, so the handler sees the finished state and may start
    // another toggle.
    _expanded = !_expanded;
    if (sizeChangesHandler) sizeChangesHandler->OnExpandedStateChanged(Object(), _expanded);
}

void ExpandCollapseComponent::Apply(double size) {
    _size = size;
    // A handler that returns true has dealt with the size itself, and Scale is left as it was.
    if (sizeChangesHandler && sizeChangesHandler->HandleSizeChangeRequest(Object(), size)) return;
    Object().Scale = Vector3{size, size, size};
}

std::string ExpandCollapseComponent::State() const {
    if (!_animating) return _expanded ? "expanded" : "collapsed";
    char text[48];
    std::snprintf(text, sizeof text, "%s %.2f", _expanded ? "collapsing" : "expanding", _size);
    return text;
}

// ---- check box notification ----

bool Toggle::IsOn() const {
    const auto* box = GetComponent<CheckBox>();
    return box && box->IsOn;
}

void Toggle::SetIsOn(bool on) {
    auto* box = GetComponent<CheckBox>();
    // Setting the value it already has calls no handler, which also ends loops between handlers
    // that set each other.
    if (!box || box->IsOn == on) return;
    box->IsOn = on;
    Changed(on);
}

void Toggle::DeclareOperations(OperationTable& table) {
    // The binding below finds the operation by this name, so the two must match.
    table.Add("ValueChanged", &Toggle::Changed);
    // Bound as soon as the component is on its object, so that a tap reaches it even before the
    // check box has been shown and woken.
    if (auto* box = GetComponent<CheckBox>()) box->OnClick.push_back(Binding{this, "ValueChanged", {}});
}

void Toggle::Changed(bool isOn) {
    // A copy: a handler may add another.
    const std::vector<Handler> handlers = _onChanged;
    // A handler added during this loop is first called at the next change.
    for (const Handler& handler : handlers) handler(isOn);
}

// ---- colour ----

Color ColorTint::GetColor() const {
    Color color = _color;
    // Opacity comes from _alpha, not from the stored colour. Clamping keeps the byte from
    // wrapping; 0.5 becomes 127.5 and rounds to 128.
    color.A = static_cast<std::uint8_t>(std::lround(std::clamp(_alpha, 0.0, 1.0) * 255));
    return color;
}

void ColorTint::SetColor(Color color) {
    _color = color;
    _alpha = color.A / 255.0;
    _fading = false;
}

void ColorTint::CrossFadeAlpha(double alpha, double seconds) {
    // A fade without length is applied here, which also keeps Update from dividing by zero.
    if (seconds <= 0) {
        _alpha = alpha;
        _fading = false;
        return;
    }
    _fading = true;
    // Starts at the present opacity, so a fade that replaces a running one does not jump.
    _fromAlpha = _alpha;
    _toAlpha = alpha;
    _fadeSeconds = seconds;
    _fadeElapsed = 0;
}

void ColorTint::Update() {
    if (!_fading) return;
    _fadeElapsed += Time::DeltaTime();
    const double progress = std::min(1.0, _fadeElapsed / _fadeSeconds);
    // Fading from 1 to 0 over 2 seconds, 0.5 seconds in: progress is 0.25 and the opacity 0.75.
    _alpha = _fromAlpha + (_toAlpha - _fromAlpha) * progress;
    if (progress >= 1) _fading = false;
}

std::string ColorTint::State() const {
    char text[32];
    std::snprintf(text, sizeof text, "alpha %.2f", _alpha);
    return text;
}

void ColorTint::Draw(Canvas& canvas, const Rect& rect) const {
    if (_alpha > 0) canvas.FillRect(rect, GetColor());
}

} // namespace Engine
