/*
 * Turns theme JSON into the colours, text styles, spacings, corner radius and icon pictures that
 * drawing code asks for by name. Parse lays the given JSON over the built-in one and checks the
 * merged result; Current feeds it the theme.json of the installation folder and keeps the outcome
 * until that folder changes. Looking up an unknown colour, type step or spacing throws
 * LayoutError, while an icon that is unknown or unreadable comes back as null. Decoded and tinted
 * icons are cached inside the theme, so the cache goes when Current replaces the theme.
 */
#include "engine/Theme.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "engine/Folders.h"
#include "engine/Image.h"
#include "engine/Log.h"
#include "engine/Screen.h"

namespace Engine {

namespace {

// The shipped assets/theme.json, built in (ThemeBuiltIn.inc is generated from it by the build).
constexpr std::string_view BUILT_IN =
#include "ThemeBuiltIn.inc"
    ;

constexpr std::string_view FILE_NAME = "theme.json";

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

Color ParseColour(const nlohmann::json& value, const std::string& where) {
    const std::string text = value.is_string() ? value.get<std::string>() : "";
    // The length is tested first, so text[0] is not read from an empty string. A value that is no
    // string has become empty text and is refused here too.
    if ((text.size() != 7 && text.size() != 9) || text[0] != '#' ||
        !std::all_of(text.begin() + 1, text.end(), [](char c) { return HexDigit(c) >= 0; })) {
        throw LayoutError(where + " must be a colour \"#RRGGBB\" or \"#RRGGBBAA\"");
    }
    // Two digits make one byte: in "#1A2B3C", byte(1) is 1 * 16 + 10 = 26. The check above has
    // already ruled out HexDigit's -1.
    const auto byte = [&](std::size_t at) {
        return static_cast<std::uint8_t>(HexDigit(text[at]) * 16 + HexDigit(text[at + 1]));
    };
    // Seven characters carry no alpha, so the colour is opaque.
    return {byte(1), byte(3), byte(5), text.size() == 9 ? byte(7) : std::uint8_t{255}};
}

double PositiveNumber(const nlohmann::json& value, const std::string& where) {
    if (!value.is_number() || value.get<double>() < 0) throw LayoutError(where + " must be a number, 0 or more");
    return value.get<double>();
}

// Null means that the section is absent, which is allowed; a section of the wrong type throws. The
// result points into root, which must outlive its use.
const nlohmann::json* ObjectMember(const nlohmann::json& root, const char* key, const std::string& origin) {
    const auto found = root.find(key);
    if (found == root.end()) return nullptr;
    if (!found->is_object()) throw LayoutError(origin + ": \"" + key + "\" must be an object");
    return &*found;
}


// The theme Current last built and the folder it was built for; the pointer is null until the
// first call.
struct Cache {
    std::filesystem::path folder;
    std::unique_ptr<Theme> theme;
};

// Undoes the sRGB encoding of one channel, giving linear light from 0 to 1. The limit lies between
// 10/255 and 11/255, so bytes up to 10 take the straight part and larger ones the power curve.
double Channel(std::uint8_t value) {
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The weights add up to 1, so white gives 1 and black 0. Alpha plays no part.
double Luminance(Color c) { return 0.2126 * Channel(c.R) + 0.7152 * Channel(c.G) + 0.0722 * Channel(c.B); }

} // namespace

Theme Theme::Parse(std::string_view json, const std::string& origin) {
    Theme theme;
    const nlohmann::json builtIn = nlohmann::json::parse(BUILT_IN);
    // With exceptions switched off, malformed text yields a discarded value, which the next line
    // turns into a LayoutError that names the origin.
    const nlohmann::json given = nlohmann::json::parse(json, nullptr, false);
    if (given.is_discarded() || !given.is_object()) throw LayoutError(origin + ": not a JSON object");
    // The order matters: the given theme comes second and overwrites entries of the same name, so
    // a file need hold only what it changes.
    for (const nlohmann::json* root : {&builtIn, &given}) {
        if (const auto* colours = ObjectMember(*root, "colors", origin)) {
            for (const auto& [role, value] : colours->items()) {
                theme._colours[role] = ParseColour(value, origin + ": colour \"" + role + "\"");
            }
        }
        if (const auto* type = ObjectMember(*root, "type", origin)) {
            for (const auto& [step, value] : type->items()) {
                const std::string where = origin + ": type \"" + step + "\"";
                if (!value.is_object() || !value.contains("size")) throw LayoutError(where + " needs a \"size\"");
                // Each step starts from a fresh style, not from the built-in one. A given step
                // that sets only "size" therefore falls back to TextStyle's own ink and weight.
                TextStyle style;
                style.Size = PositiveNumber(value["size"], where + " size");
                if (value.contains("ink")) {
                    if (!value["ink"].is_string()) throw LayoutError(where + " ink must be a colour role");
                    style.Ink = value["ink"].get<std::string>();
                }
                if (value.contains("bold")) {
                    if (!value["bold"].is_boolean()) throw LayoutError(where + " bold must be true or false");
                    style.Bold = value["bold"].get<bool>();
                }
                theme._type[step] = style;
            }
        }
        if (const auto* spacing = ObjectMember(*root, "spacing", origin)) {
            for (const auto& [step, value] : spacing->items()) {
                theme._spacing[step] = PositiveNumber(value, origin + ": spacing \"" + step + "\"");
            }
        }
        if (root->contains("radius")) theme._radius = PositiveNumber((*root)["radius"], origin + ": \"radius\"");
        if (const auto* icons = ObjectMember(*root, "icons", origin)) {
            for (const auto& [name, value] : icons->items()) {
                if (!value.is_string()) throw LayoutError(origin + ": icon \"" + name + "\" must be a file name");
                const std::filesystem::path file(value.get<std::string>());
                // Normalising first exposes a path that climbs out in the middle:
                // "icons/../../x.png" becomes "../x.png" and is refused.
                if (file.is_absolute() || file.lexically_normal().string().starts_with("..")) {
                    throw LayoutError(origin + ": icon \"" + name + "\" must be a file under the installation folder");
                }
                theme._icons[name] = value.get<std::string>();
            }
        }
    }
    // Inks are checked only after both layers are merged, so a style may name a colour role that
    // either of them defines.
    for (const auto& [step, style] : theme._type) {
        if (!theme._colours.contains(style.Ink)) {
            throw LayoutError(origin + ": type \"" + step + "\" names no colour role \"" + style.Ink + "\"");
        }
    }
    return theme;
}

// The reference stays valid until a call finds another installation folder, which destroys the old
// theme. While the folder stays the same, changes to the file on disk are not picked up.
const Theme& Theme::Current() {
    static Cache cache;
    const std::filesystem::path folder = Folders::Installation();
    if (cache.theme && cache.folder == folder) return *cache.theme;
    const std::filesystem::path file = folder / FILE_NAME;
    std::string origin = file.string();
    std::string text(BUILT_IN);
    // A file that cannot be opened is no error: text already holds the built-in theme. An empty
    // file does open, fails in Parse and ends in the catch below.
    if (std::ifstream in(file, std::ios::binary); in) {
        std::ostringstream read;
        read << in.rdbuf();
        text = read.str();
    } else {
        origin = "the built-in theme";
    }
    try {
        cache.theme = std::make_unique<Theme>(Parse(text, origin));
    } catch (const LayoutError& error) {
        Log::Error(error.what());
        // The fallback is cached like a good theme, so a faulty file is logged once for the folder
        // and not at every call.
        cache.theme = std::make_unique<Theme>(Parse(BUILT_IN, "the built-in theme"));
    }
    cache.folder = folder;
    return *cache.theme;
}

Color Theme::Colour(std::string_view role) const {
    const auto found = _colours.find(role);
    if (found == _colours.end()) throw LayoutError("The theme has no colour \"" + std::string(role) + "\"");
    return found->second;
}

const TextStyle& Theme::Type(std::string_view step) const {
    const auto found = _type.find(step);
    if (found == _type.end()) throw LayoutError("The theme has no type step \"" + std::string(step) + "\"");
    return found->second;
}

double Theme::Spacing(std::string_view step) const {
    const auto found = _spacing.find(step);
    if (found == _spacing.end()) throw LayoutError("The theme has no spacing \"" + std::string(step) + "\"");
    return found->second;
}

// A failure is cached as null too, so a missing picture is not read and logged again each time a
// widget is drawn.
std::shared_ptr<const Image> Theme::Icon(std::string_view name) const {
    if (const auto cached = _iconCache.find(name); cached != _iconCache.end()) return cached->second;
    std::shared_ptr<const Image> picture;
    if (const auto found = _icons.find(name); found != _icons.end()) {
        const std::filesystem::path file = Folders::Installation() / found->second;
        try {
            picture = std::make_shared<const Image>(DecodeImage(ReadImageFile(file), 4));
        } catch (const std::exception& error) {
            Log::Error("Cannot read the icon " + file.string() + ": " + error.what());
        }
    }
    _iconCache.emplace(std::string(name), picture);
    return picture;
}

// Gives the icon's shape in one ink. The plain icon is decoded at most once, and each ink gets its
// own copy in the same cache.
std::shared_ptr<const Image> Theme::Icon(std::string_view name, Color ink) const {
    char key[16];
    std::snprintf(key, sizeof key, "#%02X%02X%02X", ink.R, ink.G, ink.B);
    // The ink becomes part of the key, as in "tick#FF8000". Its alpha is left out because the
    // pixels below do not use it.
    const std::string tinted = std::string(name) + key;
    if (const auto cached = _iconCache.find(tinted); cached != _iconCache.end()) return cached->second;
    std::shared_ptr<const Image> picture;
    if (const std::shared_ptr<const Image> shape = Icon(name)) {
        // A copy is coloured, because the shape is shared and cached under its plain name. Of the
        // four bytes of a pixel the last, its alpha, stays and keeps the outline.
        auto inked = std::make_shared<Image>(*shape);
        const std::span<std::uint8_t> pixels = inked->Pixels();
        for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
            pixels[i] = ink.R;
            pixels[i + 1] = ink.G;
            pixels[i + 2] = ink.B;
        }
        picture = std::move(inked);
    }
    _iconCache.emplace(tinted, picture);
    return picture;
}

// The WCAG contrast ratio, whatever the order of the two colours: 1 for equal ones, 1.05 / 0.05 =
// 21 for black and white.
double ContrastRatio(Color a, Color b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace Engine
