#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/Canvas.h"

namespace Engine {

// The fonts every canvas writes with: the settings "FontFile" and "BoldFontFile", or DejaVu Sans
// and DejaVu Sans Bold from Debian's fonts-dejavu-core.
std::filesystem::path FontFile();
std::filesystem::path BoldFontFile();

} // namespace Engine

namespace Engine::Detail {

struct SdlDeleter {
    void operator()(SDL_Window* window) const noexcept { SDL_DestroyWindow(window); }
    void operator()(SDL_Renderer* renderer) const noexcept { SDL_DestroyRenderer(renderer); }
    void operator()(SDL_Surface* surface) const noexcept { SDL_FreeSurface(surface); }
    void operator()(SDL_Texture* texture) const noexcept { SDL_DestroyTexture(texture); }
    void operator()(TTF_Font* font) const noexcept { TTF_CloseFont(font); }
};
template <class T>
using SdlPointer = std::unique_ptr<T, SdlDeleter>;

// Keeps SDL_ttf initialised while any canvas lives.
class TtfLibrary {
public:
    TtfLibrary();
    ~TtfLibrary();
    TtfLibrary(const TtfLibrary&) = delete;
    TtfLibrary& operator=(const TtfLibrary&) = delete;
};

// A canvas over an SDL renderer (a window's, or a software one over a surface). Reference pixels
// are multiplied by `scale`.
class SdlCanvas : public Canvas {
public:
    SdlCanvas(SDL_Renderer* renderer, double scale);

    void SetScale(double scale) { _scale = scale; }
    double Scale() const { return _scale; }

    void Clear(Color color) override;
    void SetClip(const Rect& rect) override;
    void FillRect(const Rect& rect, Color color) override;
    void OutlineRect(const Rect& rect, Color color, double thickness) override;
    void FillRoundedRect(const Rect& rect, Color color, double radius) override;
    void FillCircle(double x, double y, double radius, Color color) override;
    void Line(double x1, double y1, double x2, double y2, Color color, double thickness) override;
    void Text(const Rect& rect, std::string_view text, Color color, double size, TextAlign align,
              bool bold = false) override;
    void DrawImage(const Rect& rect, const Image& image) override;

    // Drops the textures of the images not drawn since the last call (a window calls it after each
    // frame it presents; textures of images drawn again are kept and not uploaded again).
    void ForgetUnusedTextures();
    // With the check on, every text drawn is measured against the pixels under its glyphs and
    // kept in Contrasts (the ratio that all but the lowest 1% of its glyph pixels reach).
    void CheckContrast(bool on) { _checkContrast = on; }
    const std::vector<TextContrast>& Contrasts() const { return _contrasts; }

private:
    struct CachedTexture {
        SdlPointer<SDL_Texture> texture;
        bool used = true;
    };
    SDL_Rect Pixels(const Rect& rect) const;
    TTF_Font* Font(int pixelSize, bool bold = false);
    void Measure(std::string_view text, Color color, const SDL_Surface& glyphs, const SDL_Rect& from, const SDL_Rect& to,
                 bool cut);
    TtfLibrary _ttf;
    SDL_Renderer* _renderer;
    double _scale;
    std::unordered_map<std::uint64_t, CachedTexture> _textures; // by Image::Version
    std::map<std::pair<int, bool>, SdlPointer<TTF_Font>> _fonts;
    bool _checkContrast = false;
    std::vector<TextContrast> _contrasts;
};

// A texture of the image; throws RenderError when SDL refuses it.
SdlPointer<SDL_Texture> MakeTexture(SDL_Renderer* renderer, const Image& image);

} // namespace Engine::Detail
