#include "SdlCanvas.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/Settings.h"

namespace Engine {

std::filesystem::path FontFile() {
    return Settings::Text("FontFile", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
}

namespace Detail {

TtfLibrary::TtfLibrary() {
    if (TTF_Init() != 0) throw RenderError(std::string("Cannot start the font library: ") + TTF_GetError());
}

TtfLibrary::~TtfLibrary() { TTF_Quit(); }

SdlCanvas::SdlCanvas(SDL_Renderer* renderer, double scale) : _renderer(renderer), _scale(scale) {
    SDL_SetRenderDrawBlendMode(_renderer, SDL_BLENDMODE_BLEND);
    Font(16); // a missing font is an error now, not at the first text
}

SDL_Rect SdlCanvas::Pixels(const Rect& rect) const {
    const int left = static_cast<int>(std::lround(rect.X * _scale));
    const int top = static_cast<int>(std::lround(rect.Y * _scale));
    const int right = static_cast<int>(std::lround((rect.X + rect.Width) * _scale));
    const int bottom = static_cast<int>(std::lround((rect.Y + rect.Height) * _scale));
    return SDL_Rect{left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

TTF_Font* SdlCanvas::Font(int pixelSize) {
    pixelSize = std::clamp(pixelSize, 6, 400);
    auto found = _fonts.find(pixelSize);
    if (found != _fonts.end()) return found->second.get();
    const std::string file = FontFile().string();
    SdlPointer<TTF_Font> font(TTF_OpenFont(file.c_str(), pixelSize));
    if (!font) throw RenderError("Cannot open the font " + file + ": " + TTF_GetError());
    return _fonts.emplace(pixelSize, std::move(font)).first->second.get();
}

void SdlCanvas::Clear(Color color) {
    SDL_SetRenderDrawColor(_renderer, color.R, color.G, color.B, color.A);
    SDL_RenderClear(_renderer);
}

void SdlCanvas::SetClip(const Rect& rect) {
    const SDL_Rect pixels = Pixels(rect);
    SDL_RenderSetClipRect(_renderer, &pixels);
}

void SdlCanvas::FillRect(const Rect& rect, Color color) {
    const SDL_Rect pixels = Pixels(rect);
    SDL_SetRenderDrawColor(_renderer, color.R, color.G, color.B, color.A);
    SDL_RenderFillRect(_renderer, &pixels);
}

void SdlCanvas::OutlineRect(const Rect& rect, Color color, double thickness) {
    FillRect({rect.X, rect.Y, rect.Width, thickness}, color);
    FillRect({rect.X, rect.Y + rect.Height - thickness, rect.Width, thickness}, color);
    FillRect({rect.X, rect.Y, thickness, rect.Height}, color);
    FillRect({rect.X + rect.Width - thickness, rect.Y, thickness, rect.Height}, color);
}

void SdlCanvas::Line(double x1, double y1, double x2, double y2, Color color, double thickness) {
    // A quad of the line's thickness around it, as two triangles.
    const double length = std::hypot(x2 - x1, y2 - y1);
    if (length <= 0) return;
    const double half = std::max(0.5 / _scale, thickness / 2);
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

void SdlCanvas::Text(const Rect& rect, std::string_view text, Color color, double size, TextAlign align) {
    const SDL_Rect area = Pixels(rect);
    if (text.empty() || area.w <= 0 || area.h <= 0) return;
    TTF_Font* font = Font(static_cast<int>(std::lround(size * _scale)));
    TTF_SetFontWrappedAlign(font, align == TextAlign::Center ? TTF_WRAPPED_ALIGN_CENTER : TTF_WRAPPED_ALIGN_LEFT);
    const std::string owned(text);
    SdlPointer<SDL_Surface> surface(TTF_RenderUTF8_Blended_Wrapped(
        font, owned.c_str(), SDL_Color{color.R, color.G, color.B, color.A}, static_cast<Uint32>(area.w)));
    if (!surface) return; // text the font cannot lay out is left undrawn
    SdlPointer<SDL_Texture> texture(SDL_CreateTextureFromSurface(_renderer, surface.get()));
    if (!texture) return;
    const int width = std::min(surface->w, area.w);
    const int height = std::min(surface->h, area.h);
    const SDL_Rect from{0, 0, width, height};
    const int left = align == TextAlign::Center ? area.x + (area.w - width) / 2 : area.x;
    const SDL_Rect to{left, area.y, width, height};
    SDL_RenderCopy(_renderer, texture.get(), &from, &to);
}

void SdlCanvas::DrawImage(const Rect& rect, const Image& image) {
    if (image.Empty()) return;
    const SDL_Rect to = Pixels(rect);
    const SdlPointer<SDL_Texture> texture = MakeTexture(_renderer, image);
    SDL_RenderCopy(_renderer, texture.get(), nullptr, &to);
}

SdlPointer<SDL_Texture> MakeTexture(SDL_Renderer* renderer, const Image& image) {
    const Uint32 format = image.Channels() == 4 ? SDL_PIXELFORMAT_RGBA32 : SDL_PIXELFORMAT_RGB24;
    SdlPointer<SDL_Texture> texture(
        SDL_CreateTexture(renderer, format, SDL_TEXTUREACCESS_STATIC, image.Width(), image.Height()));
    if (!texture) throw RenderError(std::string("Cannot make a texture: ") + SDL_GetError());
    SDL_UpdateTexture(texture.get(), nullptr, image.Pixels().data(), static_cast<int>(image.RowBytes()));
    SDL_SetTextureBlendMode(texture.get(), SDL_BLENDMODE_BLEND);
    return texture;
}

} // namespace Detail
} // namespace Engine
