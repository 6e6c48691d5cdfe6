#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Component.h"
#include "engine/Event.h"

namespace Engine {

class Image;

enum class CodeType { None, QRCode, Code39, Code128, EAN8, EAN13 };

// "none", "QRCode", "Code39", "Code128", "EAN8", "EAN13": the names in layouts.
std::string_view CodeTypeName(CodeType type);
std::optional<CodeType> CodeTypeFromName(std::string_view name);

// The encoder's answers to a text.
namespace EncodeResult {
constexpr int OK = 0;
constexpr int NO_CODE_TYPE = -1;
constexpr int NOT_DRAWN = -2; // accepted by the rules, but the drawing failed (a QR text beyond its capacity)
constexpr int EAN8_DIGITS = -8;
constexpr int EAN13_DIGITS = -13;
constexpr int CODE39_DIGITS = -39;
constexpr int CODE128_CONTENT = -128;
} // namespace EncodeResult

// The encoder's own rule for a code type, before anything is drawn: OK, or the error result.
//   QRCode: any text.
//   Code39: digits only (at least one).
//   Code128: 1 to 80 characters, each a letter A-Z or a-z, a digit, or one of - _ ! @ # space | + / *.
//   EAN13: 12 or 13 digits (a 13th is cut off and computed again as the check digit).
//   EAN8: 7 or 8 digits (an 8th is cut off and computed again).
//   None: NO_CODE_TYPE.
int CheckCodeText(CodeType type, std::string_view text);

// The text the code carries once drawn: for EAN, the digits without the given check digit followed
// by the computed one; the text itself for the other types. Only for texts CheckCodeText accepts.
std::string EncodedText(CodeType type, std::string_view text);

// Draws an accepted text as black modules on white (RGBA), at least `width` x `height` pixels, with
// the code's quiet zone. QR texts are encoded as UTF-8. Throws std::invalid_argument for a text the
// code cannot hold (CheckCodeText first) and ImageError for a size no image can have.
Image DrawCode(CodeType type, std::string_view text, int width, int height);

// The code drawer of a screen (layout type "CodeEncoder"). Settings: "CodeType" (a name above,
// "none" by default), "Width" and "Height" (pixels of the drawn code, 256 each by default).
// Encode checks the text by the type's rule; an accepted text is drawn at once and the finished
// notification brings its texture in the encoder's next Update. Main thread only.
class CodeEncoder : public Component {
public:
    CodeType Type = CodeType::None;
    int Width = 256;
    int Height = 256;

    // Raised in the Update after an accepted Encode, with the drawn texture.
    Notification<std::shared_ptr<const Texture>> OnEncodeFinished;

    // CheckCodeText's answer; OK when drawn, NOT_DRAWN (logged at error level) when the drawing
    // failed. Nothing is drawn or notified for any result but OK.
    int Encode(const std::string& text);

    // The type's name, then "drawn WxH" once a code was drawn.
    std::string State() const override;

protected:
    void Configure(ComponentSettings& settings) override;
    void Update() override;

private:
    std::shared_ptr<const Texture> _drawn;   // the last code drawn
    std::shared_ptr<const Texture> _pending; // drawn, not yet notified
};

// Registers the engine's code components ("QrScanner", "CodeEncoder").
void RegisterCodeComponents();

} // namespace Engine
