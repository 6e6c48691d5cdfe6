#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/Canvas.h"

namespace Engine {

// How a text of one step of the type scale is written: its height in reference pixels and its
// ink (a colour role).
struct TextStyle {
    double Size = 44;
    std::string Ink = "text";
    bool Bold = false;
};

// The look of every screen in one place: the theme file "theme.json" of the installation folder.
//     { "colors":  { "background": "#F2EFE8", "primary": "#2F6FB5", ... "dim": "#000000A0" },
//       "type":    { "title": {"size": 64, "ink": "text", "bold": true}, "body": {...}, ... },
//       "spacing": { "s": 16, "m": 24, "l": 40 },
//       "radius":  24,
//       "icons":   { "menu": "icons/menu.png", ... } }
// Screens name roles ("primary", "on-photo", "caption"), never raw colours. Colours are "#RRGGBB"
// or "#RRGGBBAA". Sizes are reference pixels of the short side of 1080 (ScreenGeometry::Unit).
// Main thread only.
class Theme {
public:
    // The theme of the current installation folder, read once per folder. A missing file gives the
    // built-in look (the same as the shipped file); a file that cannot be read is logged as an error
    // and gives the built-in look too.
    static const Theme& Current();
    // The theme of a JSON text over the built-in look; throws LayoutError naming the member that is
    // not as described above.
    static Theme Parse(std::string_view json, const std::string& origin);

    // The colour of a role; throws LayoutError for a role the theme does not have.
    Color Colour(std::string_view role) const;
    bool HasColour(std::string_view role) const { return _colours.contains(std::string(role)); }
    // A step of the type scale; throws LayoutError for an unknown step.
    const TextStyle& Type(std::string_view step) const;
    double Spacing(std::string_view step) const;
    double Radius() const { return _radius; }
    // The icon's picture (RGBA), decoded once; null when the theme has no such icon or its file
    // cannot be read (logged once).
    std::shared_ptr<const Image> Icon(std::string_view name) const;
    // The icon in one colour (its shape kept in its alpha), made once per colour.
    std::shared_ptr<const Image> Icon(std::string_view name, Color ink) const;

private:
    std::map<std::string, Color, std::less<>> _colours;
    std::map<std::string, TextStyle, std::less<>> _type;
    std::map<std::string, double, std::less<>> _spacing;
    double _radius = 0;
    std::map<std::string, std::string, std::less<>> _icons;
    mutable std::map<std::string, std::shared_ptr<const Image>, std::less<>> _iconCache;
};

// The contrast ratio of two colours (WCAG 2.x: (L1 + 0.05) / (L2 + 0.05) of their relative
// luminances, the lighter first), 1 to 21. Alpha is ignored.
double ContrastRatio(Color a, Color b);
// The smallest contrast ratio a text should have against what is behind it.
constexpr double MIN_TEXT_CONTRAST = 4.5;

} // namespace Engine
