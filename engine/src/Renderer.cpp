/*
 * Draws a screen's placed objects through a Canvas, and can do so off screen to produce an Image
 * or a PNG file. PaintScreen walks the geometry's list in its order, so later objects cover
 * earlier ones, and hands each to PaintObject once its clip is set. Screenshot computes the
 * geometry, paints it with a software renderer into an SDL surface and copies the pixels out;
 * SaveScreenshot encodes that picture and writes it.
 */
#include "engine/Renderer.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>

#include "SdlCanvas.h"
#include "engine/Component.h"
#include "engine/Settings.h"

namespace Engine {

namespace {

constexpr Color BACKGROUND{242, 239, 232};
constexpr Color PANEL{255, 255, 255};
constexpr Color PANEL_EDGE{208, 203, 192};
constexpr Color TEXT{34, 34, 34};
constexpr Color BUTTON{47, 111, 181};
constexpr Color BUTTON_DISABLED{154, 165, 177};
constexpr Color BUTTON_TEXT{255, 255, 255};
constexpr Color RING{47, 111, 181};
constexpr Color RING_TRACK{220, 216, 208};
constexpr Color NO_TEXTURE{200, 196, 188};
constexpr Color SHADE{0, 0, 0, 110};

// The rectangle of the image's shape that fits inside the area, centred.
Rect Fitted(const Rect& area, int width, int height) {
    // An image without a side would divide by zero below, so the whole area is returned.
    if (width <= 0 || height <= 0) return area;
    // The smaller ratio keeps both sides inside: a 100 x 100 image in a 400 x 200 area gets scale
    // 2, so it is 200 x 200 and starts 100 from the left.
    const double scale = std::min(area.Width / width, area.Height / height);
    const double w = width * scale;
    const double h = height * scale;
    return {area.X + (area.Width - w) / 2, area.Y + (area.Height - h) / 2, w, h};
}

// Text of one size centred top to bottom in the area.
void CentredText(Canvas& canvas, const Rect& area, const std::string& text, Color color, double size) {
    const double height = EstimatedLines(text, area.Width, size) * size * 1.25;
    // Text taller than the area starts at its top edge instead of above it, so the first lines
    // stay readable.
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
    // With y growing downward, a growing angle runs clockwise and -pi/2 points up; subtracting the
    // rotation therefore turns the ring counter-clockwise.
    const double start = -std::numbers::pi / 2 - rotationDegrees * std::numbers::pi / 180;
    constexpr int STEPS = 72;
    for (int i = 0; i < STEPS; ++i) {
        const double from = start + 2 * std::numbers::pi * i / STEPS;
        const double to = start + 2 * std::numbers::pi * (i + 1) / STEPS;
        Color color = RING_TRACK;
        // A segment is lit when its middle lies within the fill: at 0.5, segment 35 (0.493) is lit
        // and 36 (0.507) is not, which gives half of the 72.
        if ((i + 0.5) / STEPS <= fill) {
            color = RING;
            // Integer arithmetic takes the alpha from 62 at the first segment to 255 at the last,
            // so it always fits the byte.
            color.A = static_cast<std::uint8_t>(60 + 195 * (i + 1) / STEPS);
        }
        canvas.Line(centreX + radius * std::cos(from), centreY + radius * std::sin(from),
                    centreX + radius * std::cos(to), centreY + radius * std::sin(to), color, thickness);
    }
}

void PaintObject(const ScreenObject& object, const Rect& area, const Rect& screen, Canvas& canvas) {
    switch (object.Kind()) {
    case ObjectKind::Panel:
        if (area == screen) {
            canvas.FillRect(area, BACKGROUND);
        } else {
            // A panel of its own over the screen is a dialog: what lies under it is dimmed.
            if (!object.Parent()) canvas.FillRect(screen, SHADE);
            canvas.FillRect(area, PANEL);
            canvas.OutlineRect(area, PANEL_EDGE, 3);
        }
        break;
    case ObjectKind::Label:
        canvas.Text(area, object.Text, TEXT, ScreenGeometry::LABEL_TEXT_SIZE, TextAlign::Left);
        break;
    case ObjectKind::Button:
        canvas.FillRect(area, object.Interactable ? BUTTON : BUTTON_DISABLED);
        CentredText(canvas, area, object.Text, BUTTON_TEXT, ScreenGeometry::BUTTON_TEXT_SIZE);
        break;
    case ObjectKind::CheckBox: {
        // The box shrinks with an object lower than 70, and the tick is a centred square of half
        // its side.
        const double box = std::min(area.Height, 70.0);
        const Rect mark{area.X, area.Y + (area.Height - box) / 2, box, box};
        canvas.FillRect(mark, PANEL);
        canvas.OutlineRect(mark, object.Interactable ? BUTTON : BUTTON_DISABLED, 6);
        if (object.IsOn) {
            canvas.FillRect({mark.X + box * 0.25, mark.Y + box * 0.25, box * 0.5, box * 0.5}, BUTTON);
        }
        const Rect caption{area.X + box + 24, area.Y, std::max(0.0, area.Width - box - 24), area.Height};
        const double size = ScreenGeometry::LABEL_TEXT_SIZE;
        // The first line is centred on the box's height, and the room of two lines lets a long
        // caption wrap: in a 100 high object the text starts 22.5 down and has 110, reaching below
        // the object.
        canvas.Text({caption.X, caption.Y + (caption.Height - size * 1.25) / 2, caption.Width, size * 1.25 * 2},
                    object.Text, TEXT, size, TextAlign::Left);
        break;
    }
    case ObjectKind::Image: Ring(canvas, area, object.FillAmount(), object.RotationZ); break;
    case ObjectKind::RawImage:
        if (object.RawTexture && object.RawTexture->Pixels) {
            const Image& pixels = *object.RawTexture->Pixels;
            canvas.DrawImage(Fitted(area, pixels.Width(), pixels.Height()), pixels);
        } else {
            canvas.FillRect(area, NO_TEXTURE);
        }
        break;
    case ObjectKind::Object: break;
    }
    // Drawable components paint after the object's own look and so over it; for a plain Object
    // they are all that is drawn.
    for (const auto& component : object.Components()) {
        if (const auto* drawable = dynamic_cast<const Drawable*>(component.get())) drawable->Draw(canvas, area);
    }
}

} // namespace

void PaintScreen(const ScreenGeometry& geometry, Canvas& canvas) {
    canvas.Clear(BACKGROUND);
    const Rect screen{0, 0, geometry.Width(), geometry.Height()};
    for (const ScreenGeometry::Placed& placed : geometry.Objects()) {
        canvas.SetClip(placed.Clip);
        PaintObject(*placed.Object, placed.Area, screen, canvas);
    }
}

double ScreenshotScale() { return std::clamp(Settings::Number("ScreenshotScale", 0.5), 0.05, 4.0); }

Image Screenshot(const Screen& screen, double scale) {
    const ScreenGeometry geometry(screen);
    // Rounding a tiny scale could give 0, so each side keeps at least one pixel.
    const int width = std::max(1, static_cast<int>(std::lround(geometry.Width() * scale)));
    const int height = std::max(1, static_cast<int>(std::lround(geometry.Height() * scale)));
    // RGBA32 means the bytes lie in memory as R, G, B, A on any byte order, which the copy loop
    // below relies on.
    const Detail::SdlPointer<SDL_Surface> surface(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32));
    if (!surface) throw RenderError(std::string("Cannot make a picture: ") + SDL_GetError());
    // Declared after the surface it draws into, so it is destroyed first.
    const Detail::SdlPointer<SDL_Renderer> renderer(SDL_CreateSoftwareRenderer(surface.get()));
    if (!renderer) throw RenderError(std::string("Cannot draw a picture: ") + SDL_GetError());
    {
        Detail::SdlCanvas canvas(renderer.get(), scale);
        PaintScreen(geometry, canvas);
    }
    // SDL may queue drawing commands; presenting flushes them into the surface before its pixels
    // are read.
    SDL_RenderPresent(renderer.get());
    Image picture(width, height, 3);
    for (int y = 0; y < height; ++y) {
        // Rows are stepped by pitch because SDL may pad them beyond width * 4 bytes.
        const auto* row = static_cast<const std::uint8_t*>(surface->pixels) + static_cast<std::ptrdiff_t>(y) * surface->pitch;
        std::uint8_t* to = picture.Row(y);
        for (int x = 0; x < width; ++x, row += 4, to += 3) std::copy(row, row + 3, to);
    }
    return picture;
}

void SaveScreenshot(const Screen& screen, const std::filesystem::path& file, double scale) {
    // Painting and encoding come before the file is opened, so an error there leaves an existing
    // file untouched.
    const std::vector<std::uint8_t> png = EncodePng(Screenshot(screen, scale));
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // Closing flushes the buffer, so the check below catches a failed open, write or flush alike.
    out.close();
    if (!out) throw ImageError("Cannot write " + file.string());
}

} // namespace Engine
