/*
 * Checks texts against the rules of each code type and draws them as QR codes or bar codes with
 * ZXing. CheckCodeText is the gate that DrawCode and CodeEncoder::Encode both pass through, so the
 * drawing code relies on lengths and characters being right. Encode draws at once but only stores
 * the texture; the next Update raises it to the listeners. For EAN codes the check digit is always
 * computed from the data digits.
 */
#include "engine/CodeEncoder.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "engine/Image.h"
#include "engine/Log.h"
#include "engine/QrScanner.h"

namespace Engine {

namespace {

struct NamedType {
    CodeType type;
    std::string_view name;
};

// CodeTypeName and CodeTypeFromName both read this table, so a name from one is read back by the
// other; case counts. Keep the size equal to the rows: a spare entry would have an empty name,
// which an empty setting would match.
constexpr std::array<NamedType, 6> TYPE_NAMES = {{
    {CodeType::None, "none"},
    {CodeType::QRCode, "QRCode"},
    {CodeType::Code39, "Code39"},
    {CodeType::Code128, "Code128"},
    {CodeType::EAN8, "EAN8"},
    {CodeType::EAN13, "EAN13"},
}};

constexpr std::size_t CODE128_MAX_LENGTH = 80;
// Modules of white around a QR code, as readers expect.
constexpr int QR_QUIET_ZONE = 4;
constexpr std::string_view CODE128_SIGNS = "-_!@# |+/*";

// True for an empty text, so callers check the length themselves.
bool AllDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Plain ASCII ranges, independent of the locale; the bytes of a multi-byte UTF-8 character all
// fail.
bool Code128Character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           CODE128_SIGNS.find(c) != std::string_view::npos;
}

// The EAN check digit of the data digits: weights 3 and 1 alternating from the rightmost digit.
char EanCheckDigit(std::string_view digits) {
    // For "1234567", from the right: 21 + 6 + 15 + 4 + 9 + 2 + 3 = 60. Then 10 - 0 gives 10, which
    // the outer remainder turns into the digit 0.
    int sum = 0;
    int weight = 3;
    for (auto digit = digits.rbegin(); digit != digits.rend(); ++digit) {
        sum += (*digit - '0') * weight;
        weight = 4 - weight;
    }
    return static_cast<char>('0' + (10 - sum % 10) % 10);
}

// The data digits of an EAN text: without its check digit when one is given.
std::string_view EanData(CodeType type, std::string_view text) {
    const std::size_t data = type == CodeType::EAN13 ? 12 : 7;
    return text.substr(0, data);
}

// Throws for None, which has no ZXing format; DrawCode has already turned it away by then.
ZXing::BarcodeFormat FormatOf(CodeType type) {
    switch (type) {
    case CodeType::QRCode: return ZXing::BarcodeFormat::QRCode;
    case CodeType::Code39: return ZXing::BarcodeFormat::Code39;
    case CodeType::Code128: return ZXing::BarcodeFormat::Code128;
    case CodeType::EAN8: return ZXing::BarcodeFormat::EAN8;
    case CodeType::EAN13: return ZXing::BarcodeFormat::EAN13;
    case CodeType::None: break;
    }
    throw std::invalid_argument("no code type chosen");
}

} // namespace

std::string_view CodeTypeName(CodeType type) {
    for (const auto& [named, name] : TYPE_NAMES) {
        if (named == type) return name;
    }
    return "none";
}

std::optional<CodeType> CodeTypeFromName(std::string_view name) {
    for (const auto& [type, named] : TYPE_NAMES) {
        if (named == name) return type;
    }
    return std::nullopt;
}

// QR takes any text here; what the writer refuses, such as one too long, surfaces in DrawCode as
// an exception and in Encode as NOT_DRAWN. Lengths are counted in bytes.
int CheckCodeText(CodeType type, std::string_view text) {
    switch (type) {
    case CodeType::None: return EncodeResult::NO_CODE_TYPE;
    case CodeType::QRCode: return EncodeResult::OK;
    case CodeType::Code39:
        return !text.empty() && AllDigits(text) ? EncodeResult::OK : EncodeResult::CODE39_DIGITS;
    case CodeType::Code128:
        return !text.empty() && text.size() <= CODE128_MAX_LENGTH && std::all_of(text.begin(), text.end(), Code128Character)
                   ? EncodeResult::OK
                   : EncodeResult::CODE128_CONTENT;
    case CodeType::EAN13:
        return (text.size() == 12 || text.size() == 13) && AllDigits(text) ? EncodeResult::OK : EncodeResult::EAN13_DIGITS;
    case CodeType::EAN8:
        return (text.size() == 7 || text.size() == 8) && AllDigits(text) ? EncodeResult::OK : EncodeResult::EAN8_DIGITS;
    }
    return EncodeResult::NO_CODE_TYPE;
}

// "1234567" and "12345670" both give "12345670", as a given check digit is cut off and computed
// afresh.
std::string EncodedText(CodeType type, std::string_view text) {
    if (type != CodeType::EAN8 && type != CodeType::EAN13) return std::string(text);
    std::string digits(EanData(type, text));
    digits.push_back(EanCheckDigit(digits));
    return digits;
}

Image DrawCode(CodeType type, std::string_view text, int width, int height) {
    if (CheckCodeText(type, text) != EncodeResult::OK) {
        throw std::invalid_argument("the text does not fit the code type " + std::string(CodeTypeName(type)));
    }
    ZXing::MultiFormatWriter writer(FormatOf(type));
    if (type == CodeType::QRCode) writer.setEncoding(ZXing::CharacterSet::UTF8).setMargin(QR_QUIET_ZONE);
    // EAN: ZXing adds the check digit to the data digits itself.
    const std::string drawn(type == CodeType::EAN8 || type == CodeType::EAN13 ? EanData(type, text) : text);
    ZXing::BitMatrix modules;
    // Writer failures become invalid_argument, the same type as a failed check, so callers handle
    // one kind.
    try {
        modules = writer.encode(drawn, width, height);
    } catch (const std::exception& error) {
        throw std::invalid_argument(std::string("the code cannot hold the text: ") + error.what());
    }
    // Sized from the matrix, not from the arguments: the writer may return more than was asked for
    // when the code needs the room.
    Image image(modules.width(), modules.height(), 4);
    for (int y = 0; y < image.Height(); ++y) {
        std::uint8_t* pixel = image.Row(y);
        for (int x = 0; x < image.Width(); ++x, pixel += 4) {
            const std::uint8_t shade = modules.get(x, y) ? 0 : 255;
            pixel[0] = pixel[1] = pixel[2] = shade;
            pixel[3] = 255;
        }
    }
    return image;
}

int CodeEncoder::Encode(const std::string& text) {
    const int result = CheckCodeText(Type, text);
    if (result != EncodeResult::OK) return result;
    try {
        auto pixels = std::make_shared<Image>(DrawCode(Type, text, Width, Height));
        auto texture = std::make_shared<Texture>();
        texture->Name = std::string(CodeTypeName(Type));
        texture->Width = pixels->Width();
        texture->Height = pixels->Height();
        texture->Pixels = std::move(pixels);
        // One texture, two holders: _pending lasts until Update raises it, _drawn stays for State.
        // A second Encode before that Update replaces the first, whose notification is then never
        // raised; a failed one leaves both untouched.
        _pending = _drawn = std::move(texture);
    } catch (const std::exception& error) {
        Log::Error(std::string("CodeEncoder: ") + error.what());
        return EncodeResult::NOT_DRAWN;
    }
    return EncodeResult::OK;
}

void CodeEncoder::Configure(ComponentSettings& settings) {
    // Without the setting the type is None, which is valid here; Encode then returns NO_CODE_TYPE.
    const std::string name = settings.Text("CodeType", "none");
    const std::optional<CodeType> type = CodeTypeFromName(name);
    if (!type) {
        throw LayoutError("CodeEncoder of \"" + Object().Name() + "\": unknown CodeType \"" + name +
                          "\" (none, QRCode, Code39, Code128, EAN8, EAN13)");
    }
    Type = *type;
    Width = settings.Int("Width", Width);
    Height = settings.Int("Height", Height);
    if (Width <= 0 || Height <= 0) {
        throw LayoutError("CodeEncoder of \"" + Object().Name() + "\": Width and Height must be positive");
    }
}

void CodeEncoder::Update() {
    if (!_pending) return;
    // Emptied before raising, so a handler that calls Encode leaves a new texture for the next
    // Update instead of having it cleared.
    const std::shared_ptr<const Texture> texture = std::move(_pending);
    _pending.reset();
    OnEncodeFinished.Raise(texture);
}

// Gives "QRCode", and after a drawing "QRCode drawn 256x256", with the size of the texture made.
std::string CodeEncoder::State() const {
    std::string state(CodeTypeName(Type));
    if (_drawn) state += " drawn " + std::to_string(_drawn->Width) + "x" + std::to_string(_drawn->Height);
    return state;
}

void RegisterCodeComponents() {
    ComponentRegistry::Add<QrScanner>("QrScanner");
    ComponentRegistry::Add<CodeEncoder>("CodeEncoder");
}

} // namespace Engine
