/*
 * Draws shapes, text and images through an SDL renderer, turning reference pixels into device
 * pixels by one scale factor. Rectangles, text and images get their device position from Pixels,
 * while rounded shapes and lines scale their own vertices and go out as triangles. Fonts stay
 * cached as long as the canvas lives, textures until ForgetUnusedTextures finds them unused. With
 * the contrast check on, Text hands its glyphs to Measure, which reads back what is already drawn
 * under them, so a background has to be drawn before the text on it.
 */
#include "SdlCanvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "engine/Theme.h"

#include "engine/Settings.h"

namespace Engine {

// The setting is read at each call, but a canvas that has already opened a size keeps that font in
// its cache.
std::filesystem::path FontFile() {
    return Settings::Text("FontFile", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
}

std::filesystem::path BoldFontFile() {
    return Settings::Text("BoldFontFile", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
}

namespace Detail {

TtfLibrary::TtfLibrary() {
    if (TTF_Init() != 0) throw RenderError(std::string("Cannot start the font library: ") + TTF_GetError());
}

// SDL_ttf counts its starts, so several canvases can each hold one of these. In SdlCanvas this
// member is declared before the font cache and so is destroyed after it: the fonts must be closed
// before TTF_Quit.
TtfLibrary::~TtfLibrary() { TTF_Quit(); }

SdlCanvas::SdlCanvas(SDL_Renderer* renderer, double scale) : _renderer(renderer), _scale(scale) {
    // SDL's default draw mode overwrites the target; blending makes the alpha of a colour count in
    // the fills and triangles.
    SDL_SetRenderDrawBlendMode(_renderer, SDL_BLENDMODE_BLEND);
    Font(16); // a missing font is an error now, not at the first text
}

namespace {

// Whether a word of the text (split at blanks) is wider than `width` pixels: the wrapping then
// breaks it.
bool WordWiderThan(TTF_Font* font, const std::string& text, int width) {
    for (std::size_t start = 0; start < text.size();) {
        // For the last word find_first_of gives npos, which min brings down to the text's size;
        // start then passes the end and the loop stops.
        const std::size_t end = std::min(text.find_first_of(" \n", start), text.size());
        int wordWidth = 0;
        int wordHeight = 0;
        const std::string word = text.substr(start, end - start);
        // Blanks in a row give empty words, which are skipped; a word that cannot be measured
        // counts as fitting.
        if (!word.empty() && TTF_SizeUTF8(font, word.c_str(), &wordWidth, &wordHeight) == 0 && wordWidth > width) return true;
        start = end + 1;
    }
    return false;
}

} // namespace

// Rounds the edges, not the width, so that rectangles sharing an edge leave no gap and do not
// overlap. At scale 1.5, X 1 and width 1 give pixels 2 to 3, and its neighbour at X 2 gives 3 to
// 5: the widths differ, but the edge at 3 is shared. A negative size becomes 0.
SDL_Rect SdlCanvas::Pixels(const Rect& rect) const {
    const int left = static_cast<int>(std::lround(rect.X * _scale));
    const int top = static_cast<int>(std::lround(rect.Y * _scale));
    const int right = static_cast<int>(std::lround((rect.X + rect.Width) * _scale));
    const int bottom = static_cast<int>(std::lround((rect.Y + rect.Height) * _scale));
    return SDL_Rect{left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

// Opens each size and weight once. The size is clamped before the lookup, so 3 and 6 share the
// entry for 6. The pointer is borrowed from the cache, and callers must not close it.
TTF_Font* SdlCanvas::Font(int pixelSize, bool bold) {
    pixelSize = std::clamp(pixelSize, 6, 400);
    auto found = _fonts.find({pixelSize, bold});
    if (found != _fonts.end()) return found->second.get();
    const std::string file = (bold ? BoldFontFile() : FontFile()).string();
    SdlPointer<TTF_Font> font(TTF_OpenFont(file.c_str(), pixelSize));
    if (!font) throw RenderError("Cannot open the font " + file + ": " + TTF_GetError());
    return _fonts.emplace(std::pair{pixelSize, bold}, std::move(font)).first->second.get();
}

// SDL clears the whole target here, whatever clip SetClip has set.
void SdlCanvas::Clear(Color color) {
    SDL_SetRenderDrawColor(_renderer, color.R, color.G, color.B, color.A);
    SDL_RenderClear(_renderer);
}

// Replaces the clip set before; clips are not nested or intersected.
void SdlCanvas::SetClip(const Rect& rect) {
    const SDL_Rect pixels = Pixels(rect);
    SDL_RenderSetClipRect(_renderer, &pixels);
}

void SdlCanvas::FillRect(const Rect& rect, Color color) {
    const SDL_Rect pixels = Pixels(rect);
    SDL_SetRenderDrawColor(_renderer, color.R, color.G, color.B, color.A);
    SDL_RenderFillRect(_renderer, &pixels);
}

// The four bars lie inside the rectangle, so the outline never grows beyond it.
void SdlCanvas::OutlineRect(const Rect& rect, Color color, double thickness) {
    FillRect({rect.X, rect.Y, rect.Width, thickness}, color);
    FillRect({rect.X, rect.Y + rect.Height - thickness, rect.Width, thickness}, color);
    FillRect({rect.X, rect.Y, thickness, rect.Height}, color);
    FillRect({rect.X + rect.Width - thickness, rect.Y, thickness, rect.Height}, color);
}

void SdlCanvas::FillRoundedRect(const Rect& rect, Color color, double radius) {
    // At most half the shorter side, so that opposite corner arcs meet but do not cross.
    radius = std::clamp(radius, 0.0, std::min(rect.Width, rect.Height) / 2);
    if (radius * _scale < 1) {
        FillRect(rect, color);
        return;
    }
    // One fan of triangles from the centre round the outline, so that no two parts overlap (a
    // colour with alpha would show the seams).
    const SDL_Color tint{color.R, color.G, color.B, color.A};
    const auto vertex = [&](double x, double y) {
        return SDL_Vertex{SDL_FPoint{static_cast<float>(x * _scale), static_cast<float>(y * _scale)}, tint, SDL_FPoint{0, 0}};
    };
    constexpr int STEPS = 12;
    // Each row is an arc's centre and its start angle. With y pointing down, growing angles run
    // clockwise on the screen: bottom right, bottom left, top left, top right. The outline keeps
    // its order only if the rows keep theirs.
    const double corners[4][3] = {{rect.X + rect.Width - radius, rect.Y + rect.Height - radius, 0},
                                  {rect.X + radius, rect.Y + rect.Height - radius, 0.5 * std::numbers::pi},
                                  {rect.X + radius, rect.Y + radius, std::numbers::pi},
                                  {rect.X + rect.Width - radius, rect.Y + radius, 1.5 * std::numbers::pi}};
    std::vector<SDL_Vertex> vertices{vertex(rect.X + rect.Width / 2, rect.Y + rect.Height / 2)};
    for (const auto& corner : corners) {
        // Both ends of the quarter turn are included, giving 13 points a corner; the straight
        // sides come from joining one corner's last point to the next one's first.
        for (int i = 0; i <= STEPS; ++i) {
            const double angle = corner[2] + 0.5 * std::numbers::pi * i / STEPS;
            vertices.push_back(vertex(corner[0] + radius * std::cos(angle), corner[1] + radius * std::sin(angle)));
        }
    }
    std::vector<int> indices;
    const int outline = static_cast<int>(vertices.size()) - 1;
    // Vertex 0 is the centre and the outline is 1 to 52. The remainder closes the ring: i = 51
    // joins 52, and i = 52 joins 1.
    for (int i = 1; i <= outline; ++i) indices.insert(indices.end(), {0, i, i % outline + 1});
    SDL_RenderGeometry(_renderer, nullptr, vertices.data(), static_cast<int>(vertices.size()), indices.data(),
                       static_cast<int>(indices.size()));
}

// A square whose corner radius is half its side: the straight sides shrink to nothing and the four
// arcs form the circle.
void SdlCanvas::FillCircle(double x, double y, double radius, Color color) {
    FillRoundedRect({x - radius, y - radius, 2 * radius, 2 * radius}, color, radius);
}

void SdlCanvas::Line(double x1, double y1, double x2, double y2, Color color, double thickness) {
    // A quad of the line's thickness around it, as two triangles.
    const double length = std::hypot(x2 - x1, y2 - y1);
    // A line without length has no direction, and the normal below would divide by zero.
    if (length <= 0) return;
    // Keeps the line at least one device pixel wide. At scale 0.5 a thickness of 1 gives half =
    // max(1, 0.5) = 1, so 2 reference pixels or 1 device pixel.
    const double half = std::max(0.5 / _scale, thickness / 2);
    // The line's direction turned by a quarter and scaled to half the thickness; adding and
    // subtracting it gives the two long sides.
    const double normalX = -(y2 - y1) / length * half;
    const double normalY = (x2 - x1) / length * half;
    const SDL_Color tint{color.R, color.G, color.B, color.A};
    const auto corner = [&](double x, double y) {
        return SDL_Vertex{SDL_FPoint{static_cast<float>(x * _scale), static_cast<float>(y * _scale)}, tint, SDL_FPoint{0, 0}};
    };
    const SDL_Vertex corners[4] = {corner(x1 + normalX, y1 + normalY), corner(x2 + normalX, y2 + normalY),
                                   corner(x2 - normalX, y2 - normalY), corner(x1 - normalX, y1 - normalY)};
    const int triangles[6] = {0, 1, 2, 0, 2, 3};
    SDL_RenderGeometry(_renderer, nullptr, corners, 4, triangles, 6);
}

void SdlCanvas::Text(const Rect& rect, std::string_view text, Color color, double size, TextAlign align, bool bold) {
    const SDL_Rect area = Pixels(rect);
    if (text.empty() || area.w <= 0 || area.h <= 0) return;
    TTF_Font* font = Font(static_cast<int>(std::lround(size * _scale)), bold);
    // The alignment is stored in the font, which is cached and shared between texts, so it is set
    // again for each one.
    TTF_SetFontWrappedAlign(font, align == TextAlign::Center ? TTF_WRAPPED_ALIGN_CENTER : TTF_WRAPPED_ALIGN_LEFT);
    // A string_view need not end in a null character, which SDL_ttf's C interface requires.
    const std::string owned(text);
    SdlPointer<SDL_Surface> surface(TTF_RenderUTF8_Blended_Wrapped(
        font, owned.c_str(), SDL_Color{color.R, color.G, color.B, color.A}, static_cast<Uint32>(area.w)));
    if (!surface) return; // text the font cannot lay out is left undrawn
    SdlPointer<SDL_Texture> texture(SDL_CreateTextureFromSurface(_renderer, surface.get()));
    if (!texture) return;
    // The surface can be larger than the area, as when wrapping gives too many lines. Only its top
    // left part is then copied, at its own size, so text is cut rather than squeezed.
    const int width = std::min(surface->w, area.w);
    const int height = std::min(surface->h, area.h);
    const SDL_Rect from{0, 0, width, height};
    const int left = align == TextAlign::Center ? area.x + (area.w - width) / 2 : area.x;
    const SDL_Rect to{left, area.y, width, height};
    // Has to come before the copy: afterwards the pixels read back would include the glyphs
    // themselves.
    if (_checkContrast) Measure(text, color, *surface, from, to, surface->h > area.h || WordWiderThan(font, owned, area.w));
    SDL_RenderCopy(_renderer, texture.get(), &from, &to);
}

void SdlCanvas::Measure(std::string_view text, Color color, const SDL_Surface& glyphs, const SDL_Rect& from, const SDL_Rect& to,
                        bool cut) {
    // Only what the clip lets through is seen.
    SDL_Rect clip;
    SDL_RenderGetClipRect(_renderer, &clip);
    SDL_Rect seen = to;
    // An empty clip rectangle means that clipping is off, and all of `to` is seen.
    if (!SDL_RectEmpty(&clip) && !SDL_IntersectRect(&to, &clip, &seen)) return;
    std::vector<std::uint8_t> under(static_cast<std::size_t>(seen.w) * seen.h * 4);
    if (SDL_RenderReadPixels(_renderer, &seen, SDL_PIXELFORMAT_RGBA32, under.data(), seen.w * 4) != 0) return;
    std::vector<double> ratios;
    const auto* format = glyphs.format;
    for (int y = 0; y < seen.h; ++y) {
        for (int x = 0; x < seen.w; ++x) {
            // Maps a seen pixel back to the glyph surface. With `to` starting at 10 and the clip
            // at 30, the first seen column is glyph column 20.
            const int gx = from.x + seen.x - to.x + x;
            const int gy = from.y + seen.y - to.y + y;
            // Rows are stepped by the pitch, because a surface may pad its rows.
            const auto* row = static_cast<const std::uint8_t*>(glyphs.pixels) + static_cast<std::ptrdiff_t>(gy) * glyphs.pitch;
            Uint32 pixel = 0;
            std::memcpy(&pixel, row + static_cast<std::ptrdiff_t>(gx) * format->BytesPerPixel, format->BytesPerPixel);
            Uint8 r, g, b, a;
            SDL_GetRGBA(pixel, format, &r, &g, &b, &a);
            if (a < 160) continue; // the glyphs' cores, not their soft edges
            const std::uint8_t* back = &under[(static_cast<std::size_t>(y) * seen.w + x) * 4];
            ratios.push_back(ContrastRatio(color, Color{back[0], back[1], back[2]}));
        }
    }
    if (ratios.empty()) return;
    // With 250 ratios this is index 2, the third lowest; below 100 ratios it is the lowest one.
    // nth_element puts just that value in place, without sorting the rest.
    const auto low = ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 100);
    std::nth_element(ratios.begin(), low, ratios.end());
    _contrasts.push_back({std::string(text), *low, cut});
}

void SdlCanvas::DrawImage(const Rect& rect, const Image& image) {
    if (image.Empty()) return;
    const SDL_Rect to = Pixels(rect);
    // The version alone is the key: pixels are uploaded when a version is first drawn, and later
    // draws reuse that texture.
    auto [cached, made] = _textures.try_emplace(image.Version());
    if (made) cached->second.texture = MakeTexture(_renderer, image);
    cached->second.used = true;
    SDL_RenderCopy(_renderer, cached->second.texture.get(), nullptr, &to);
}

// Drops first, then clears the marks of the rest. An image drawn before one call and not after it
// survives that call and goes at the next.
void SdlCanvas::ForgetUnusedTextures() {
    std::erase_if(_textures, [](const auto& entry) { return !entry.second.used; });
    for (auto& [version, cached] : _textures) cached.used = false;
}

SdlPointer<SDL_Texture> MakeTexture(SDL_Renderer* renderer, const Image& image) {
    // Images without exactly four channels are uploaded as three bytes a pixel.
    const Uint32 format = image.Channels() == 4 ? SDL_PIXELFORMAT_RGBA32 : SDL_PIXELFORMAT_RGB24;
    SdlPointer<SDL_Texture> texture(
        SDL_CreateTexture(renderer, format, SDL_TEXTUREACCESS_STATIC, image.Width(), image.Height()));
    if (!texture) throw RenderError(std::string("Cannot make a texture: ") + SDL_GetError());
    SDL_UpdateTexture(texture.get(), nullptr, image.Pixels().data(), static_cast<int>(image.RowBytes()));
    // Lets the alpha of a four-channel image show what lies under it.
    SDL_SetTextureBlendMode(texture.get(), SDL_BLENDMODE_BLEND);
    return texture;
}

} // namespace Detail
} // namespace Engine
