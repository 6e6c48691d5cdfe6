/*
 * Turns English texts into those of the chosen language and fills in their arguments. Translate
 * and TranslateCount ask StringTable::Current for the table, which is built from JSON files and
 * kept until the installation folder or one of the two language settings changes. A lookup goes
 * from the chosen language to the English table and at last to the given text itself, so a missing
 * translation still shows something.
 */
#include "engine/Strings.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/Ascii.h"
#include "engine/Folders.h"
#include "engine/Log.h"
#include "engine/Settings.h"

namespace Engine {

namespace {

using Entries = std::map<std::string, TranslatedText, std::less<>>;

// The shipped assets/strings/en.json, built in (EnglishBuiltIn.inc is generated from it by the build).
constexpr std::string_view BUILT_IN_ENGLISH =
#include "EnglishBuiltIn.inc"
    ;

std::filesystem::path TableFile(const std::filesystem::path& folder, std::string_view language) {
    return folder / "strings" / (std::string(language) + ".json");
}

// Compares plain ASCII ranges, so the result does not depend on the C locale and bytes of UTF-8
// characters are refused.
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "it-IT", "it_IT.UTF-8", "IT" -> "it"; "" for anything that is no language code.
std::string LanguagePart(std::string_view tag) {
    // Without a separator the whole tag is taken. "C.UTF-8" gives "C", which is too short for a
    // language code and ends as "".
    const std::string_view language = tag.substr(0, tag.find_first_of("-_."));
    if (language.size() < 2 || language.size() > 8 || !std::all_of(language.begin(), language.end(), IsLetter)) return "";
    return Ascii::ToLower(language);
}

// The table's entries; the built-in English ones when there is no file; an unreadable one is
// logged and gives none.
Entries ReadTable(const std::filesystem::path& file, std::string_view language) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return language == StringTable::ENGLISH ? StringTable::Parse(BUILT_IN_ENGLISH, "the built-in English texts") : Entries{};
    std::ostringstream text;
    text << in.rdbuf();
    try {
        return StringTable::Parse(text.str(), file.string());
    } catch (const std::runtime_error& error) {
        // With no entries, lookups in this table fall through to the next step in Find, so a
        // broken file costs the translations but does not stop the program.
        Log::Error(error.what());
        return {};
    }
}

// One pass over the text, so an argument holding "{1}" is never replaced in its turn.
std::string Format(std::string_view text, const std::vector<std::string_view>& arguments) {
    std::string formatted;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // Just one digit between braces counts, so "{10}" is copied as it stands. So is a number
        // with no argument to match: with two arguments "{2}" stays in the text.
        if (text[at] == '{' && at + 2 < text.size() && text[at + 2] == '}' && text[at + 1] >= '0' && text[at + 1] <= '9') {
            const std::size_t index = static_cast<std::size_t>(text[at + 1] - '0');
            if (index < arguments.size()) {
                formatted += arguments[index];
                // Together with the loop's own step this passes the three characters of the
                // placeholder.
                at += 2;
                continue;
            }
        }
        formatted += text[at];
    }
    return formatted;
}

// The table, and what chose it: the folder and the two settings.
struct Cache {
    std::filesystem::path folder;
    std::string languageSetting;
    std::string deviceLocale;
    std::unique_ptr<StringTable> table;
};

} // namespace

// A language that is set decides alone: one that is no language code gives English, not the
// device's language. The device locale counts only when the setting is empty. A language without a
// table file also gives English.
std::string StringTable::LanguageOf(std::string_view language, std::string_view deviceLocale,
                                    const std::filesystem::path& folder) {
    std::string chosen = LanguagePart(language);
    if (language.empty()) chosen = LanguagePart(deviceLocale);
    if (chosen.empty() || chosen == ENGLISH) return std::string(ENGLISH);
    std::error_code error;
    // The overload with an error code returns false on a file system error instead of throwing.
    return std::filesystem::is_regular_file(TableFile(folder, chosen), error) ? chosen : std::string(ENGLISH);
}

Entries StringTable::Parse(std::string_view json, const std::string& origin) {
    // With exceptions switched off, bad JSON comes back as a discarded value, which the next line
    // turns into the error callers expect.
    const nlohmann::json root = nlohmann::json::parse(json, nullptr, false);
    if (root.is_discarded() || !root.is_object()) throw std::runtime_error(origin + ": not a JSON object");
    Entries entries;
    for (const auto& [key, value] : root.items()) {
        TranslatedText text;
        if (value.is_string()) {
            // A plain text fills both forms, so Count can pick either one without asking IsCount.
            text.One = text.Other = value.get<std::string>();
        } else if (value.is_object() && value.size() == 2 && value.contains("one") && value.contains("other") &&
                   value["one"].is_string() && value["other"].is_string()) {
            // The checks above have to come first: reading a key of a const JSON object is valid
            // only when the key is there.
            text.One = value["one"].get<std::string>();
            text.Other = value["other"].get<std::string>();
            text.IsCount = true;
        } else {
            // One bad entry rejects the whole table, not just itself.
            throw std::runtime_error(origin + ": the text of \"" + key +
                                     "\" must be a text or an object of \"one\" and \"other\" texts");
        }
        entries.emplace(key, std::move(text));
    }
    return entries;
}

// Compares the inputs at each call and rebuilds the table when one differs; an edited file alone
// is not noticed. A rebuild destroys the old table, so neither the reference returned here nor
// pointers from Find should be kept.
const StringTable& StringTable::Current() {
    static Cache cache;
    const std::filesystem::path folder = Folders::Installation();
    std::string languageSetting = Settings::Text("Language");
    std::string deviceLocale = Settings::Text("DeviceLocale");
    if (cache.table && cache.folder == folder && cache.languageSetting == languageSetting &&
        cache.deviceLocale == deviceLocale) {
        return *cache.table;
    }
    const std::string language = LanguageOf(languageSetting, deviceLocale, folder);
    // Read for every language, since Find falls back to it.
    Entries english = ReadTable(TableFile(folder, ENGLISH), ENGLISH);
    Entries texts = language == ENGLISH ? english : ReadTable(TableFile(folder, language), language);
    cache.table = std::make_unique<StringTable>(language, std::move(texts), std::move(english));
    // The inputs are stored after the table is built: if reading throws, the old table and its
    // inputs still belong together and the next call tries again.
    cache.folder = folder;
    cache.languageSetting = std::move(languageSetting);
    cache.deviceLocale = std::move(deviceLocale);
    return *cache.table;
}

StringTable::StringTable(std::string language, Entries texts, Entries english)
    : _language(std::move(language)), _texts(std::move(texts)), _english(std::move(english)) {}

// The pointer belongs to the table; null means that not even the English table has the text.
const TranslatedText* StringTable::Find(std::string_view english) const {
    if (const auto found = _texts.find(english); found != _texts.end()) return &found->second;
    // emplace reports an insertion only the first time, so a text drawn in every frame is logged
    // once per table.
    if (_language != ENGLISH && _missingLogged.emplace(english).second) {
        Log::Warning("The string table \"" + _language + "\" has no text for \"" + std::string(english) +
                     "\": it is shown in English");
    }
    if (const auto found = _english.find(english); found != _english.end()) return &found->second;
    return nullptr;
}

std::string StringTable::Text(std::string_view english, std::initializer_list<std::string_view> arguments) const {
    // Returns before the lookup, which would log the empty text as missing.
    if (english.empty()) return {};
    const TranslatedText* text = Find(english);
    // An entry with two forms gives its "other" form here, as there is no count to choose by.
    return FormatText(text ? std::string_view(text->Other) : english, arguments);
}

// The count is always {0} and the arguments start at {1}: "{0} of {1} files" with count 3 and
// argument "10" gives "3 of 10 files". Only exactly 1 takes the "one" form; 0 and negative counts
// take "other".
std::string StringTable::Count(std::string_view english, long long count,
                               std::initializer_list<std::string_view> arguments) const {
    const TranslatedText* text = Find(english);
    const std::string_view form = !text ? english : count == 1 ? std::string_view(text->One) : std::string_view(text->Other);
    // Needs a name of its own, because `all` holds just a view of it until Format has run.
    const std::string number = std::to_string(count);
    std::vector<std::string_view> all{number};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return Format(form, all);
}

std::string FormatText(std::string_view text, std::initializer_list<std::string_view> arguments) {
    return Format(text, std::vector<std::string_view>(arguments));
}

// Fetches the current table at each call, so a changed language setting shows in the next text
// translated.
std::string Translate(std::string_view english, std::initializer_list<std::string_view> arguments) {
    return StringTable::Current().Text(english, arguments);
}

std::string TranslateCount(std::string_view english, long long count, std::initializer_list<std::string_view> arguments) {
    return StringTable::Current().Count(english, count, arguments);
}

} // namespace Engine
