#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/Error.h"
#include "engine/Image.h"

namespace Engine {

// The window or the picture could not be made: no display, no font, a failing renderer. The
// message says which.
class RenderError : public EngineError {
public:
    using EngineError::EngineError;
};

struct Color {
    std::uint8_t R = 0;
    std::uint8_t G = 0;
    std::uint8_t B = 0;
    std::uint8_t A = 255;
    bool operator==(const Color&) const = default;
};

// A rectangle in screen pixels: the top-left corner, y growing downwards.
struct Rect {
    double X = 0;
    double Y = 0;
    double Width = 0;
    double Height = 0;

    bool Contains(double x, double y) const { return x >= X && y >= Y && x < X + Width && y < Y + Height; }
    bool operator==(const Rect&) const = default;
};

enum class TextAlign { Left, Center };

// What a screen is drawn on. Coordinates are pixels of the device's screen
// (Device::ScreenWidth x ScreenHeight); the canvas scales them to its own pixels. Drawing outside
// the canvas is clipped. Main thread only.
class Canvas {
public:
    virtual ~Canvas() = default;

    virtual void Clear(Color color) = 0;
    // Later drawing stays inside the rectangle.
    virtual void SetClip(const Rect& rect) = 0;
    virtual void FillRect(const Rect& rect, Color color) = 0;
    virtual void OutlineRect(const Rect& rect, Color color, double thickness) = 0;
    // The rectangle with its corners rounded to `radius` (at most half its shorter side).
    virtual void FillRoundedRect(const Rect& rect, Color color, double radius) = 0;
    // A disc of that centre and radius.
    virtual void FillCircle(double x, double y, double radius, Color color) = 0;
    virtual void Line(double x1, double y1, double x2, double y2, Color color, double thickness) = 0;
    // The text (UTF-8) wrapped at the rectangle's width, from its top, clipped to it; `size` is
    // the font's height in screen pixels. A canvas that can see what it draws on checks the
    // text's contrast against it (SdlCanvas::Contrasts).
    virtual void Text(const Rect& rect, std::string_view text, Color color, double size, TextAlign align,
                      bool bold = false) = 0;
    // The image (3 or 4 channels) stretched over the rectangle.
    virtual void DrawImage(const Rect& rect, const Image& image) = 0;
};

// A component that draws its own object (the grid's cells, the pager's page, the camera view)
// implements this beside Component; the screen painter calls it after the object's own drawing,
// with the object's rectangle.
class Drawable {
public:
    virtual ~Drawable() = default;
    virtual void Draw(Canvas& canvas, const Rect& rect) const = 0;
};

// A text drawn and the lowest contrast ratio it has against what lay under it (engine/Theme.h),
// and whether it was cut: wrapped at its rectangle's width, it needed more than its height, or a
// word of it was wider than the rectangle (and broken).
struct TextContrast {
    std::string Text;
    double Ratio = 21;
    bool Cut = false;
};

} // namespace Engine
