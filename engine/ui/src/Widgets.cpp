/*
 * Draws the widgets of a screen, tells how large they want to be in a flow, describes them as text
 * and runs what a click is bound to. Sizes are given in design units and multiplied by Unit(),
 * while colours and text styles come from the current theme at each draw. Text is placed by
 * estimated widths and line counts, so captions are shrunk or moved by estimate and not by
 * measured glyphs. RegisterWidgetKinds ties the kind names of a layout to the functions that build
 * the widgets.
 */
#include "engine/Widgets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <tuple>

#include "engine/Guarded.h"
#include "engine/Device.h"
#include "engine/Folders.h"
#include "engine/Geometry.h"
#include "engine/Image.h"
#include "engine/Strings.h"
#include "engine/Theme.h"

namespace Engine {

namespace {

// The rectangle of the image's shape that fits inside the area, centred.
Rect Fitted(const Rect& area, int width, int height) {
    // An image without a size has no shape to keep, and the division below would fail on it.
    if (width <= 0 || height <= 0) return area;
    // The tighter side decides: an image of 50x100 in an area of 200x100 gets min(4, 1) = 1 and
    // stands 75 from the left edge.
    const double scale = std::min(area.Width / width, area.Height / height);
    const double w = width * scale;
    const double h = height * scale;
    return {area.X + (area.Width - w) / 2, area.Y + (area.Height - h) / 2, w, h};
}

const Theme& Look() { return Theme::Current(); }
double Unit() { return ScreenGeometry::Unit(); }

// Text of one size centred top to bottom in the area.
void CentredText(Canvas& canvas, const Rect& area, const std::string& text, Color color, double size, bool bold,
                 TextAlign align = TextAlign::Center) {
    const double height = EstimatedLines(text, area.Width, size) * size * ScreenGeometry::LINE_HEIGHT;
    // Text estimated taller than the area starts at its top instead of above it, so the first
    // lines stay in place.
    const double top = area.Y + std::max(0.0, (area.Height - height) / 2);
    canvas.Text({area.X, top, area.Width, area.Y + area.Height - top}, text, color, size, align, bold);
}

// The longest of the text's words (split at blanks).
std::string_view LongestWord(std::string_view text) {
    std::string_view longest;
    for (std::size_t start = 0; start < text.size();) {
        // Without a further blank, find gives npos and min turns it into the end of the text,
        // which also ends the loop. Two blanks in a row make an empty word, which cannot win.
        const std::size_t end = std::min(text.find(' ', start), text.size());
        if (end - start > longest.size()) longest = text.substr(start, end - start);
        start = end + 1;
    }
    return longest;
}

// The icon fitted into a square of `side` centred at the point.
void DrawIcon(Canvas& canvas, const Image& icon, double centreX, double centreY, double side) {
    canvas.DrawImage({centreX - side / 2, centreY - side / 2, side, side}, icon);
}

// The drawn part of an image with fill, as a ring from the top clockwise, turned by the object's
// rotation (counter-clockwise positive); the ring fades towards its start so that a turning full
// ring shows its turn.
void Ring(Canvas& canvas, const Rect& area, double fill, double rotationDegrees) {
    // The ring stays inside the area: even a stroke lying wholly outside the radius would reach
    // 0.8 * 1.2 = 0.96 of half the shorter side.
    const double radius = std::min(area.Width, area.Height) / 2 * 0.8;
    const double centreX = area.X + area.Width / 2;
    const double centreY = area.Y + area.Height / 2;
    const double thickness = radius * 0.2;
    // Y grows downwards, so -90 degrees is the top and growing angles run clockwise. A rotation of
    // 90 is subtracted and starts the ring at the left.
    const double start = -std::numbers::pi / 2 - rotationDegrees * std::numbers::pi / 180;
    constexpr int STEPS = 72;
    for (int i = 0; i < STEPS; ++i) {
        const double from = start + 2 * std::numbers::pi * i / STEPS;
        const double to = start + 2 * std::numbers::pi * (i + 1) / STEPS;
        Color color = Look().Colour("track");
        // A segment counts as filled when its middle lies within the fill: 0.5 lights 36 of the
        // 72, 0 none and 1 all.
        if ((i + 0.5) / STEPS <= fill) {
            color = Look().Colour("progress");
            // Opacity grows from 62 at the first segment to 255 at the last. It follows the place
            // on the ring, not the fill, so a half-filled ring ends at 157.
            color.A = static_cast<std::uint8_t>(60 + 195 * (i + 1) / STEPS);
        }
        canvas.Line(centreX + radius * std::cos(from), centreY + radius * std::sin(from),
                    centreX + radius * std::cos(to), centreY + radius * std::sin(to), color, thickness);
    }
}

std::string Quoted(const std::string& text) { return " \"" + text + '"'; }

} // namespace

// The style is tried first: "clear" draws nothing, "viewfinder" only corner marks, and any other
// name is a colour role for a flat fill. Without a style, the panel's place on the screen and its
// parent decide between a plain background and an edged card.
void Panel::Draw(Canvas& canvas, const Rect& rect) const {
    const Theme& look = Look();
    const Rect screen{0, 0, static_cast<double>(Device::ScreenWidth()), static_cast<double>(Device::ScreenHeight())};
    if (Style == "clear") return;
    if (Style == "viewfinder") {
        // Four corner marks of the square a code is held in.
        const double arm = std::min(rect.Width, rect.Height) * 0.18;
        const double thick = 10 * Unit();
        const Color mark = look.Colour("on-photo");
        // The right and bottom marks are placed by the near edge of their stroke, one thickness
        // inside the rectangle.
        const double right = rect.X + rect.Width - thick;
        const double bottom = rect.Y + rect.Height - thick;
        for (const auto& [x, y, dx] : {std::tuple{rect.X, rect.Y, 1.0}, std::tuple{right, rect.Y, -1.0},
                                       std::tuple{rect.X, bottom, 1.0}, std::tuple{right, bottom, -1.0}}) {
            // The arms of the right marks reach back to the left: with a right edge at 100, a
            // thickness of 10 and an arm of 18, x is 90 and the bar runs from 82 to 100.
            canvas.FillRect({dx > 0 ? x : x + thick - arm, y, arm, thick}, mark);
        }
        for (const auto& [x, y, dy] : {std::tuple{rect.X, rect.Y, 1.0}, std::tuple{right, rect.Y, 1.0},
                                       std::tuple{rect.X, bottom, -1.0}, std::tuple{right, bottom, -1.0}}) {
            canvas.FillRect({x, dy > 0 ? y : y + thick - arm, thick, arm}, mark);
        }
        return;
    }
    if (!Style.empty()) {
        canvas.FillRect(rect, look.Colour(Style));
        return;
    }
    const bool covers = rect.X <= 0 && rect.Y <= 0 && rect.X + rect.Width >= screen.Width && rect.Y + rect.Height >= screen.Height;
    if (covers) {
        canvas.FillRect(rect, look.Colour("background"));
        return;
    }
    // A card floating on the screen (a dialog; engine/Dialog.h dims what lies under it) or inside another.
    const bool floating = rect.X > 0 && rect.Y > 0 && rect.X + rect.Width < screen.Width && rect.Y + rect.Height < screen.Height;
    // Corners are rounded for a card clear of all four screen edges or one inside another object.
    // A parentless panel that touches an edge, such as a bar along the bottom, keeps square
    // corners.
    const double radius = floating || Object().Parent() ? look.Radius() * Unit() : 0;
    canvas.FillRoundedRect(rect, look.Colour("surface-edge"), radius);
    // The edge is no stroke but a larger rectangle showing 2 units around the surface. The inner
    // radius shrinks by the same amount to keep the rim even, and stops at 0 for square corners.
    const double edge = 2 * Unit();
    canvas.FillRoundedRect({rect.X + edge, rect.Y + edge, rect.Width - 2 * edge, rect.Height - 2 * edge},
                           look.Colour("surface"), std::max(0.0, radius - edge));
}

std::string Label::Description() const { return Quoted(Text); }

// Takes the whole width offered and as many lines as the text is estimated to need at full size.
// Draw centres by the same estimate, so the two should change together.
Widget::Size Label::FlowSize(double width, const Rect&) const {
    const double size = Look().Type(Style).Size * Unit();
    return {width, EstimatedLines(Text, width, size) * size * ScreenGeometry::LINE_HEIGHT};
}

void Label::Draw(Canvas& canvas, const Rect& rect) const {
    const Theme& look = Look();
    const TextStyle& style = look.Type(Style);
    Rect area = rect;
    // The backdrop fills the whole rectangle, while the text is inset at the left and right only,
    // so the height for its lines is unchanged.
    if (!Backdrop.empty()) {
        canvas.FillRect(rect, look.Colour(Backdrop));
        const double inset = look.Spacing("s") * Unit();
        area = {rect.X + inset, rect.Y, std::max(0.0, rect.Width - 2 * inset), rect.Height};
    }
    // The text in the middle of its rectangle, top to bottom; in a rectangle of one line, written
    // smaller (to two thirds) before it wraps.
    double size = style.Size * Unit();
    if (area.Height < 2 * size * ScreenGeometry::LINE_HEIGHT) {
        // The size falls by 5 percent a step, so it can end just under the limit: 30 takes at most
        // eight steps, to about 19.9. Text still too wide then wraps in CentredText.
        const double smallest = size * 2 / 3;
        while (size > smallest && EstimatedWidth(Text, size) > area.Width) size *= 0.95;
    }
    CentredText(canvas, area, Text, look.Colour(style.Ink), size, style.Bold, Centred ? TextAlign::Center : TextAlign::Left);
}
// Runs the bound operations in order. The loop works on a copy and touches no member afterwards,
// so an operation may change OnClick or destroy this widget while it runs.
void Clickable::RunBindings(bool on) const {
    const std::vector<Binding> bindings = OnClick;
    for (const Binding& binding : bindings) {
        // Looked up right before its own call, since an earlier binding may have destroyed this
        // target.
        Component* target = binding.Target.Get();
        if (!target) continue; // destroyed since
        const OperationTable::Entry* entry = target->Operations().Find(binding.Operation);
        if (!entry) continue; // checked when the layout was read
        Argument value = binding.Value;
        // An operation that takes a bool and was bound without a value gets the state of the
        // click, so a check box can switch its target on and off. A value set in the binding is
        // passed unchanged.
        if (entry->Kind == ArgumentKind::Bool && std::holds_alternative<std::monostate>(value)) value = on;
        Detail::Guarded([&] { entry->Call(value); });
    }
}

std::string Button::Description() const { return Quoted(Text) + (Interactable ? "" : " disabled"); }

// The height does not depend on the caption, so Draw has to make a long text fit.
Widget::Size Button::FlowSize(double width, const Rect&) const { return {width, ScreenGeometry::BUTTON_HEIGHT * Unit()}; }

void Button::Draw(Canvas& canvas, const Rect& rect) const {
    const Theme& look = Look();
    if (Style == "clear") return; // a touch area over what it covers
    // Being disabled outranks every style but "clear". "icon" is a shape and not a colour, so it
    // borrows "primary".
    const std::string fill = !Interactable ? "disabled" : Style == "icon" ? "primary" : Style;
    // Each fill needs a partner in the theme for what is written on it: "primary" takes
    // "on-primary". A style without one makes the lookup throw.
    const Color ink = look.Colour("on-" + fill);
    // Null both without an icon name and when the picture cannot be read; the button then falls
    // back to its text.
    const std::shared_ptr<const Image> icon = Icon.empty() ? nullptr : look.Icon(Icon, ink);
    if (Style == "icon") {
        // The icon alone on a disc; the text is its name for the terminal and for readers.
        const double radius = std::min(rect.Width, rect.Height) / 2;
        const double x = rect.X + rect.Width / 2;
        const double y = rect.Y + rect.Height / 2;
        canvas.FillCircle(x, y, radius, look.Colour(fill));
        // The corners of the icon's square lie about 0.78 of the radius from the centre, so the
        // icon stays on the disc.
        if (icon) DrawIcon(canvas, *icon, x, y, radius * 1.1);
        else CentredText(canvas, rect, Text, ink, look.Type("caption").Size * Unit(), true);
        return;
    }
    canvas.FillRoundedRect(rect, look.Colour(fill), look.Radius() * Unit());
    const TextStyle& type = look.Type("button");
    double size = type.Size * Unit();
    // A caption too long for one line at the full size is written smaller before it wraps.
    const double room = rect.Width - (icon ? rect.Height : 0) - 2 * look.Spacing("s") * Unit();
    // Shrinks once, to three quarters but not below the caption size: 40 becomes 30, or 34 if
    // captions are 34. A text still too long wraps.
    if (EstimatedLines(Text, room, size) > 1) size = std::max(size * 0.75, look.Type("caption").Size * Unit());
    Rect caption = rect;
    if (icon) {
        // The icon and the text side by side, centred together.
        const double side = std::min(rect.Height * 0.5, size * 1.3);
        const double textWidth = std::min(room, EstimatedWidth(Text, size));
        const double gap = look.Spacing("s") * Unit();
        // Icon, gap and text are centred as one block: in a width of 400, with 40, 10 and 150, it
        // starts at 100. A block wider than the button starts at its left edge.
        const double left = rect.X + std::max(0.0, (rect.Width - side - gap - textWidth) / 2);
        // The caption gets all the room right of the icon and not just the estimated width, so a
        // low estimate does not force a wrap.
        caption = {left + side + gap, rect.Y, std::max(0.0, rect.X + rect.Width - left - side - gap), rect.Height};
        const double lineHeight = size * ScreenGeometry::LINE_HEIGHT;
        // Wrapping cannot help a single word that is too wide, so the icon moves above it, but
        // only if icon and one line fit into the height. Otherwise both stay side by side.
        if (EstimatedWidth(LongestWord(Text), size) > caption.Width && side + lineHeight <= rect.Height) {
            // A word too long to stand beside the icon: the icon over the caption, which has the
            // whole width (a narrow button of a bar, in a language of long words).
            const double top = rect.Y + (rect.Height - side - lineHeight) / 2;
            DrawIcon(canvas, *icon, rect.X + rect.Width / 2, top + side / 2, side);
            const double pad = look.Spacing("xs") * Unit();
            canvas.Text({rect.X + pad, top + side, std::max(0.0, rect.Width - 2 * pad), lineHeight}, Text, ink, size,
                        TextAlign::Center, type.Bold);
            return;
        }
        DrawIcon(canvas, *icon, left + side / 2, rect.Y + rect.Height / 2, side);
        // Aligned left, because the block is already centred; centring again would pull the text
        // away from its icon.
        CentredText(canvas, caption, Text, ink, size, type.Bold, TextAlign::Left);
        return;
    }
    const double pad = look.Spacing("s") * Unit();
    CentredText(canvas, {rect.X + pad, rect.Y, std::max(0.0, rect.Width - 2 * pad), rect.Height}, Text, ink, size, type.Bold);
}

std::string CheckBox::Description() const {
    return Quoted(Text) + (IsOn ? " on" : " off") + (Interactable ? "" : " disabled");
}

// The state changes before the bindings run, so they receive the new state and also find it in
// IsOn.
void CheckBox::Tap() {
    IsOn = !IsOn;
    RunBindings(IsOn);
}

Widget::Size CheckBox::FlowSize(double width, const Rect&) const { return {width, ScreenGeometry::CHECKBOX_HEIGHT * Unit()}; }

void CheckBox::Draw(Canvas& canvas, const Rect& rect) const {
    const Theme& look = Look();
    if (Style == "corner") {
        // At most 36 units, and less on a small widget, where half the shorter side is the limit.
        // The disc stands 12 units in from the top right corner.
        const double radius = std::min(36.0 * Unit(), std::min(rect.Width, rect.Height) / 2);
        const double x = rect.X + rect.Width - radius - 12 * Unit();
        const double y = rect.Y + radius + 12 * Unit();
        if (IsOn) {
            const Color tick = look.Colour("tick");
            // The larger disc below shows as a rim of 3 units around the tick colour; the off
            // state does the same with 4 units around the scrim.
            canvas.FillCircle(x, y, radius, look.Colour("on-tick"));
            canvas.FillCircle(x, y, radius - 3 * Unit(), tick);
            if (const auto icon = look.Icon("tick", look.Colour("on-tick"))) DrawIcon(canvas, *icon, x, y, radius * 1.3);
        } else {
            canvas.FillCircle(x, y, radius, look.Colour("on-tick"));
            canvas.FillCircle(x, y, radius - 4 * Unit(), look.Colour("scrim"));
        }
        return;
    }
    // The box grows with the widget up to 70 units and is centred in its height, so a tall row
    // does not get a huge box.
    const double box = std::min(rect.Height, 70.0 * Unit());
    const Rect mark{rect.X, rect.Y + (rect.Height - box) / 2, box, box};
    const Color edge = look.Colour(Interactable ? "tick" : "disabled");
    if (IsOn) {
        // A ticked box: the tick in the box's colour.
        canvas.FillRoundedRect(mark, edge, box * 0.2);
        if (const auto tick = look.Icon("tick", look.Colour("on-tick"))) DrawIcon(canvas, *tick, mark.X + box / 2, mark.Y + box / 2, box * 0.8);
    } else {
        canvas.FillRoundedRect(mark, edge, box * 0.2);
        // The empty box is a full one with its inside painted over: a box of 70 keeps a rim of 7
        // around a centre of 56.
        const double inset = box * 0.1;
        canvas.FillRoundedRect({mark.X + inset, mark.Y + inset, box - 2 * inset, box - 2 * inset}, look.Colour("surface"), box * 0.12);
    }
    // Without a caption the box is the whole widget, still at the left of its rectangle.
    if (Text.empty()) return;
    const Rect caption{rect.X + box + 24 * Unit(), rect.Y, std::max(0.0, rect.Width - box - 24 * Unit()), rect.Height};
    const TextStyle& type = look.Type("body");
    CentredText(canvas, caption, Text, look.Colour(type.Ink), type.Size * Unit(), type.Bold, TextAlign::Left);
}

// Keeps the amount within 0 to 1, which Draw relies on: a larger one would push the bar past its
// track.
void FillImage::SetFillAmount(double amount) { _fillAmount = std::clamp(amount, 0.0, 1.0); }

std::string FillImage::Description() const {
    char fill[32];
    std::snprintf(fill, sizeof fill, " fill %.2f", _fillAmount);
    return fill;
}

Widget::Size FillImage::FlowSize(double, const Rect&) const {
    return {ScreenGeometry::IMAGE_SIZE * Unit(), ScreenGeometry::IMAGE_SIZE * Unit()}; // a square
}

void FillImage::Draw(Canvas& canvas, const Rect& rect) const {
    // A wide image is a bar filled from the left (a progress bar); any other a ring (the loading circle).
    if (rect.Width > 2 * rect.Height) {
        const double radius = rect.Height / 2;
        canvas.FillRoundedRect(rect, Look().Colour("track"), radius);
        // An empty bar shows only its track. Any other is at least as wide as it is high, so that
        // its round ends keep their shape: 1 percent of a 400x20 bar is drawn 20 wide, not 4.
        if (_fillAmount > 0) {
            canvas.FillRoundedRect({rect.X, rect.Y, std::max(rect.Height, rect.Width * _fillAmount), rect.Height},
                                   Look().Colour("progress"), radius);
        }
        return;
    }
    // The object's own rotation turns the ring, so a loading circle spins when RotationZ changes.
    Ring(canvas, rect, _fillAmount, Object().RotationZ);
}

std::string RawImage::Description() const {
    if (!RawTexture) return " no texture";
    return " texture " + RawTexture->Name + ' ' + std::to_string(RawTexture->Width) + 'x' +
           std::to_string(RawTexture->Height);
}

// Keeps the picture's shape at the given width, up to half the parent's height: a 300x400 texture
// at width 600 wants 800, but gets 500 in a parent 1000 high. Draw then fits the picture into the
// middle.
Widget::Size RawImage::FlowSize(double width, const Rect& parent) const {
    if (RawTexture && RawTexture->Width > 0) {
        return {width, std::min(width * RawTexture->Height / RawTexture->Width, parent.Height / 2)};
    }
    return {width, ScreenGeometry::RAW_IMAGE_SIZE * Unit()};
}

void RawImage::Draw(Canvas& canvas, const Rect& rect) const {
    if (RawTexture && RawTexture->Pixels) {
        const Image& pixels = *RawTexture->Pixels;
        Rect fitted = Fitted(rect, pixels.Width(), pixels.Height());
        // Zooming keeps the centre in place before the pan is added: at zoom 2 a picture 200 wide
        // becomes 400 wide and starts 100 further left.
        if (Zoom != 1 || PanX != 0 || PanY != 0) {
            const double width = fitted.Width * Zoom;
            const double height = fitted.Height * Zoom;
            fitted = {fitted.X + (fitted.Width - width) / 2 + PanX, fitted.Y + (fitted.Height - height) / 2 + PanY, width, height};
        }
        canvas.DrawImage(fitted, pixels);
    } else {
        // Also reached with a texture that holds no pixels, so the widget's place stays visible.
        canvas.FillRect(rect, Look().Colour("no-picture"));
    }
}

// Null if the object's kind component is missing or is no widget, so callers have to check.
Widget* WidgetOf(const ScreenObject& object) { return dynamic_cast<Widget*>(object.KindComponent()); }

namespace {

// Sets what buttons and check boxes share; the text is translated here, so the control holds the
// words it shows and not the layout's entry.
template <class Control>
std::unique_ptr<Control> MakeControl(const KindLayout& layout) {
    auto control = std::make_unique<Control>();
    control->Text = Translate(layout.Text);
    control->Interactable = layout.Interactable;
    return control;
}

// The raw image's "texture": a file under the installation folder.
std::unique_ptr<ObjectKind> MakeRawImage(const KindLayout& layout) {
    auto raw = std::make_unique<RawImage>();
    // No texture is allowed: the widget starts empty and Draw paints the placeholder colour.
    if (layout.Texture.empty()) return raw;
    const std::filesystem::path file(layout.Texture);
    // Tested on the normalised path, so "a/../../b.png" counts as "../b.png" and is refused.
    if (file.is_absolute() || file.lexically_normal().string().starts_with("..")) {
        throw LayoutError(layout.Where + ": the texture must be a file under the installation folder");
    }
    try {
        raw->RawTexture = LoadTexture(Folders::Installation() / file);
    } catch (const std::exception& error) {
        // Rethrown as a LayoutError so that the message names the place in the layout as well as
        // the cause.
        throw LayoutError(layout.Where + ": " + error.what());
    }
    return raw;
}

} // namespace

// Adds the builders under the names that layouts use for the kinds. Each one copies its settings
// from the KindLayout into a new widget.
void RegisterWidgetKinds() {
    ObjectKinds::Add("panel", [](const KindLayout& layout) {
        auto panel = std::make_unique<Panel>();
        // An empty style is passed on as it is, because Panel::Draw takes it as the order to
        // choose by position.
        panel->Style = layout.Style;
        return panel;
    });
    ObjectKinds::Add("label", [](const KindLayout& layout) {
        auto label = std::make_unique<Label>();
        label->Text = Translate(layout.Text);
        // An empty style must not replace the widget's default, since Draw looks the style up in
        // the theme, where an unknown name throws.
        if (!layout.Style.empty()) label->Style = layout.Style;
        label->Backdrop = layout.Backdrop;
        // An empty value is accepted and means left; a misspelt one is refused here instead of
        // quietly ending up as left.
        if (!layout.Align.empty() && layout.Align != "left" && layout.Align != "center") {
            throw LayoutError(layout.Where + ": \"align\" must be \"left\" or \"center\"");
        }
        label->Centred = layout.Align == "center";
        return label;
    });
    ObjectKinds::Add("image", [](const KindLayout& layout) {
        auto image = std::make_unique<FillImage>();
        image->SetFillAmount(layout.Fill);
        return image;
    });
    ObjectKinds::Add("rawimage", MakeRawImage, true);
    ObjectKinds::Add("button", [](const KindLayout& layout) {
        auto button = MakeControl<Button>(layout);
        if (!layout.Style.empty()) button->Style = layout.Style;
        // Only the name is kept. The picture is fetched at drawing, when the ink that tints it is
        // known.
        button->Icon = layout.Icon;
        return button;
    });
    ObjectKinds::Add("checkbox", [](const KindLayout& layout) {
        auto checkBox = MakeControl<CheckBox>(layout);
        // Set directly and not through Tap, so building the check box runs no bindings.
        checkBox->IsOn = layout.On;
        checkBox->Style = layout.Style;
        return checkBox;
    });
}

} // namespace Engine
