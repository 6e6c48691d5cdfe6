#include "engine/Widgets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "Palette.h"
#include "engine/Guarded.h"
#include "engine/Device.h"
#include "engine/Folders.h"
#include "engine/Geometry.h"
#include "engine/Image.h"

namespace Engine {

using namespace Palette;

namespace {

// The rectangle of the image's shape that fits inside the area, centred.
Rect Fitted(const Rect& area, int width, int height) {
    if (width <= 0 || height <= 0) return area;
    const double scale = std::min(area.Width / width, area.Height / height);
    const double w = width * scale;
    const double h = height * scale;
    return {area.X + (area.Width - w) / 2, area.Y + (area.Height - h) / 2, w, h};
}

// Text of one size centred top to bottom in the area.
void CentredText(Canvas& canvas, const Rect& area, const std::string& text, Color color, double size) {
    const double height = EstimatedLines(text, area.Width, size) * size * ScreenGeometry::LINE_HEIGHT;
    const double top = area.Y + std::max(0.0, (area.Height - height) / 2);
    canvas.Text({area.X, top, area.Width, area.Y + area.Height - top}, text, color, size, TextAlign::Center);
}

// The drawn part of an image with fill, as a ring from the top clockwise, turned by the object's
// rotation (counter-clockwise positive); the ring fades towards its start so that a turning full
// ring shows its turn.
void Ring(Canvas& canvas, const Rect& area, double fill, double rotationDegrees) {
    const double radius = std::min(area.Width, area.Height) / 2 * 0.8;
    const double centreX = area.X + area.Width / 2;
    const double centreY = area.Y + area.Height / 2;
    const double thickness = radius * 0.2;
    const double start = -std::numbers::pi / 2 - rotationDegrees * std::numbers::pi / 180;
    constexpr int STEPS = 72;
    for (int i = 0; i < STEPS; ++i) {
        const double from = start + 2 * std::numbers::pi * i / STEPS;
        const double to = start + 2 * std::numbers::pi * (i + 1) / STEPS;
        Color color = RING_TRACK;
        if ((i + 0.5) / STEPS <= fill) {
            color = RING;
            color.A = static_cast<std::uint8_t>(60 + 195 * (i + 1) / STEPS);
        }
        canvas.Line(centreX + radius * std::cos(from), centreY + radius * std::sin(from),
                    centreX + radius * std::cos(to), centreY + radius * std::sin(to), color, thickness);
    }
}

std::string Quoted(const std::string& text) { return " \"" + text + '"'; }

} // namespace

void Panel::Draw(Canvas& canvas, const Rect& rect) const {
    const Rect screen{0, 0, static_cast<double>(Device::ScreenWidth()), static_cast<double>(Device::ScreenHeight())};
    if (rect == screen) {
        canvas.FillRect(rect, BACKGROUND);
    } else {
        // A panel of its own floating over the screen, touching none of its edges, is a dialog:
        // what lies under it is dimmed (bars and drawers along an edge are not).
        const bool floating = rect.X > 0 && rect.Y > 0 && rect.X + rect.Width < screen.Width &&
                              rect.Y + rect.Height < screen.Height;
        if (!Object().Parent() && floating) canvas.FillRect(screen, SHADE);
        canvas.FillRect(rect, PANEL);
        canvas.OutlineRect(rect, PANEL_EDGE, 3);
    }
}

std::string Label::Description() const { return Quoted(Text); }

Widget::Size Label::FlowSize(double width, const Rect&) const {
    return {width, EstimatedLines(Text, width, ScreenGeometry::LABEL_TEXT_SIZE) * ScreenGeometry::LABEL_TEXT_SIZE *
                       ScreenGeometry::LINE_HEIGHT};
}

void Label::Draw(Canvas& canvas, const Rect& rect) const {
    canvas.Text(rect, Text, TEXT, ScreenGeometry::LABEL_TEXT_SIZE, TextAlign::Left);
}

void Clickable::RunBindings(bool on) const {
    const std::vector<Binding> bindings = OnClick;
    for (const Binding& binding : bindings) {
        Component* target = binding.Target.Get();
        if (!target) continue; // destroyed since
        const OperationTable::Entry* entry = target->Operations().Find(binding.Operation);
        if (!entry) continue; // checked when the layout was read
        Argument value = binding.Value;
        if (entry->Kind == ArgumentKind::Bool && std::holds_alternative<std::monostate>(value)) value = on;
        Detail::Guarded([&] { entry->Call(value); });
    }
}

std::string Button::Description() const { return Quoted(Text) + (Interactable ? "" : " disabled"); }

Widget::Size Button::FlowSize(double width, const Rect&) const { return {width, ScreenGeometry::BUTTON_HEIGHT}; }

void Button::Draw(Canvas& canvas, const Rect& rect) const {
    canvas.FillRect(rect, Interactable ? BUTTON : BUTTON_DISABLED);
    CentredText(canvas, rect, Text, BUTTON_TEXT, ScreenGeometry::BUTTON_TEXT_SIZE);
}

std::string CheckBox::Description() const {
    return Quoted(Text) + (IsOn ? " on" : " off") + (Interactable ? "" : " disabled");
}

void CheckBox::Tap() {
    IsOn = !IsOn;
    RunBindings(IsOn);
}

Widget::Size CheckBox::FlowSize(double width, const Rect&) const { return {width, ScreenGeometry::CHECKBOX_HEIGHT}; }

void CheckBox::Draw(Canvas& canvas, const Rect& rect) const {
    const double box = std::min(rect.Height, 70.0);
    const Rect mark{rect.X, rect.Y + (rect.Height - box) / 2, box, box};
    canvas.FillRect(mark, PANEL);
    canvas.OutlineRect(mark, Interactable ? BUTTON : BUTTON_DISABLED, 6);
    if (IsOn) canvas.FillRect({mark.X + box * 0.25, mark.Y + box * 0.25, box * 0.5, box * 0.5}, BUTTON);
    const Rect caption{rect.X + box + 24, rect.Y, std::max(0.0, rect.Width - box - 24), rect.Height};
    const double size = ScreenGeometry::LABEL_TEXT_SIZE;
    const double line = size * ScreenGeometry::LINE_HEIGHT;
    canvas.Text({caption.X, caption.Y + (caption.Height - line) / 2, caption.Width, line * 2}, Text, TEXT, size,
                TextAlign::Left);
}

void FillImage::SetFillAmount(double amount) { _fillAmount = std::clamp(amount, 0.0, 1.0); }

std::string FillImage::Description() const {
    char fill[32];
    std::snprintf(fill, sizeof fill, " fill %.2f", _fillAmount);
    return fill;
}

Widget::Size FillImage::FlowSize(double, const Rect&) const {
    return {ScreenGeometry::IMAGE_SIZE, ScreenGeometry::IMAGE_SIZE}; // a square
}

void FillImage::Draw(Canvas& canvas, const Rect& rect) const {
    // A wide image is a bar filled from the left (a progress bar); any other a ring (the loading circle).
    if (rect.Width > 2 * rect.Height) {
        canvas.FillRect(rect, RING_TRACK);
        canvas.FillRect({rect.X, rect.Y, rect.Width * _fillAmount, rect.Height}, RING);
        return;
    }
    Ring(canvas, rect, _fillAmount, Object().RotationZ);
}

std::string RawImage::Description() const {
    if (!RawTexture) return " no texture";
    return " texture " + RawTexture->Name + ' ' + std::to_string(RawTexture->Width) + 'x' +
           std::to_string(RawTexture->Height);
}

Widget::Size RawImage::FlowSize(double width, const Rect& parent) const {
    if (RawTexture && RawTexture->Width > 0) {
        return {width, std::min(width * RawTexture->Height / RawTexture->Width, parent.Height / 2)};
    }
    return {width, ScreenGeometry::RAW_IMAGE_SIZE};
}

void RawImage::Draw(Canvas& canvas, const Rect& rect) const {
    if (RawTexture && RawTexture->Pixels) {
        const Image& pixels = *RawTexture->Pixels;
        canvas.DrawImage(Fitted(rect, pixels.Width(), pixels.Height()), pixels);
    } else {
        canvas.FillRect(rect, NO_TEXTURE);
    }
}

Widget* WidgetOf(const ScreenObject& object) { return dynamic_cast<Widget*>(object.KindComponent()); }

namespace {

template <class Control>
std::unique_ptr<ObjectKind> MakeControl(const KindLayout& layout) {
    auto control = std::make_unique<Control>();
    control->Text = layout.Text;
    control->Interactable = layout.Interactable;
    return control;
}

// The raw image's "texture": a file under the installation folder.
std::unique_ptr<ObjectKind> MakeRawImage(const KindLayout& layout) {
    auto raw = std::make_unique<RawImage>();
    if (layout.Texture.empty()) return raw;
    const std::filesystem::path file(layout.Texture);
    if (file.is_absolute() || file.lexically_normal().string().starts_with("..")) {
        throw LayoutError(layout.Where + ": the texture must be a file under the installation folder");
    }
    try {
        raw->RawTexture = LoadTexture(Folders::Installation() / file);
    } catch (const std::exception& error) {
        throw LayoutError(layout.Where + ": " + error.what());
    }
    return raw;
}

} // namespace

void RegisterWidgetKinds() {
    ObjectKinds::Add("panel", [](const KindLayout&) { return std::make_unique<Panel>(); });
    ObjectKinds::Add("label", [](const KindLayout& layout) {
        auto label = std::make_unique<Label>();
        label->Text = layout.Text;
        return label;
    });
    ObjectKinds::Add("image", [](const KindLayout& layout) {
        auto image = std::make_unique<FillImage>();
        image->SetFillAmount(layout.Fill);
        return image;
    });
    ObjectKinds::Add("rawimage", MakeRawImage, true);
    ObjectKinds::Add("button", MakeControl<Button>);
    ObjectKinds::Add("checkbox", [](const KindLayout& layout) {
        auto checkBox = MakeControl<CheckBox>(layout);
        static_cast<CheckBox&>(*checkBox).IsOn = layout.On;
        return checkBox;
    });
}

} // namespace Engine
