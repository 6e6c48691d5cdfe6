/*
 * Paints a screen onto a canvas and turns the result into a picture or a PNG file. PaintScreen
 * goes through the placed objects in order, later ones covering earlier ones. Screenshot runs it
 * on a software renderer in memory and copies the pixels out, and SaveScreenshot adds warnings
 * about text that is hard to read.
 */
#include "engine/Renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>

#include "engine/Theme.h"
#include "SdlCanvas.h"
#include "engine/Component.h"
#include "engine/Dialog.h"
#include "engine/Log.h"
#include "engine/Settings.h"
#include "engine/Widgets.h"

namespace Engine {

namespace {

void PaintObject(const ScreenObject& object, const Rect& area, Canvas& canvas) {
    // The kind first, then the other components that draw, in order.
    const Widget* kind = WidgetOf(object);
    if (kind) kind->Draw(canvas, area);
    for (const auto& component : object.Components()) {
        // The kind is itself among the components and would otherwise be drawn twice.
        if (component.get() == kind) continue;
        if (const auto* drawable = dynamic_cast<const Drawable*>(component.get())) drawable->Draw(canvas, area);
    }
}

} // namespace

void PaintScreen(const ScreenGeometry& geometry, Canvas& canvas) {
    const Theme& look = Theme::Current();
    canvas.Clear(look.Colour("background"));
    const Rect whole{0, 0, geometry.Width(), geometry.Height()};
    for (const ScreenGeometry::Placed& placed : geometry.Objects()) {
        // A shown dialog dims everything drawn before it.
        if (const auto* dialog = placed.Object->GetComponent<Dialog>(); dialog && dialog->Dims()) {
            // The clip of the object before is still set and would confine the dimming to its
            // area.
            canvas.SetClip(whole);
            canvas.FillRect(whole, look.Colour("dim"));
        }
        canvas.SetClip(placed.Clip);
        PaintObject(*placed.Object, placed.Area, canvas);
    }
}

// Kept within limits whatever is configured: 10 becomes 4, and without a setting it is 0.5.
double ScreenshotScale() { return std::clamp(Settings::Number("ScreenshotScale", 0.5), 0.05, 4.0); }

// Contrast is measured only when contrasts is given, and the results are appended to what it
// already holds.
Image Screenshot(const Screen& screen, double scale, std::vector<TextContrast>* contrasts) {
    const ScreenGeometry geometry(screen);
    // A side never falls below one pixel: 3 at a scale of 0.1 would round to 0.
    const int width = std::max(1, static_cast<int>(std::lround(geometry.Width() * scale)));
    const int height = std::max(1, static_cast<int>(std::lround(geometry.Height() * scale)));
    const Detail::SdlPointer<SDL_Surface> surface(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32));
    if (!surface) throw RenderError(std::string("Cannot make a picture: ") + SDL_GetError());
    // Declared after the surface it draws into, so it is destroyed first.
    const Detail::SdlPointer<SDL_Renderer> renderer(SDL_CreateSoftwareRenderer(surface.get()));
    if (!renderer) throw RenderError(std::string("Cannot draw a picture: ") + SDL_GetError());
    {
        Detail::SdlCanvas canvas(renderer.get(), scale);
        canvas.CheckContrast(contrasts != nullptr);
        PaintScreen(geometry, canvas);
        if (contrasts) contrasts->insert(contrasts->end(), canvas.Contrasts().begin(), canvas.Contrasts().end());
    }
    // SDL may queue drawing, so it has to be flushed before the pixels are read.
    SDL_RenderPresent(renderer.get());
    Image picture(width, height, 3);
    for (int y = 0; y < height; ++y) {
        // Rows are found by pitch, their length in bytes, which may exceed width * 4.
        const auto* row = static_cast<const std::uint8_t*>(surface->pixels) + static_cast<std::ptrdiff_t>(y) * surface->pitch;
        std::uint8_t* to = picture.Row(y);
        // RGBA32 stores the bytes as red, green, blue, alpha on every platform; the first three
        // are copied and alpha is dropped.
        for (int x = 0; x < width; ++x, row += 4, to += 3) std::copy(row, row + 3, to);
    }
    return picture;
}

// Text below MIN_TEXT_CONTRAST only causes a warning; the file is written all the same.
void SaveScreenshot(const Screen& screen, const std::filesystem::path& file, double scale) {
    std::vector<TextContrast> contrasts;
    const std::vector<std::uint8_t> png = EncodePng(Screenshot(screen, scale, &contrasts));
    for (const TextContrast& text : contrasts) {
        if (text.Ratio >= MIN_TEXT_CONTRAST) continue;
        char ratios[64];
        std::snprintf(ratios, sizeof ratios, "%.1f:1 against what is under it (%.1f:1 needed)", text.Ratio,
                      MIN_TEXT_CONTRAST);
        Log::Warning("The text \"" + text.Text + "\" has a contrast of " + ratios);
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // Closing flushes what is buffered, so the check below also catches a write that fails only at
    // the end, as well as a file that never opened.
    out.close();
    if (!out) throw ImageError("Cannot write " + file.string());
}

} // namespace Engine
