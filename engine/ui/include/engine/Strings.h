#pragma once

#include <filesystem>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace Engine {

// One form of a visitor's text, or the forms of a count: "one" for a count of 1, "other" for any
// other count (the two forms English and Italian need).
struct TranslatedText {
    std::string One;
    std::string Other;
    bool IsCount = false;
};

// The texts the visitor reads in one language: the string table "strings/LANG.json" of the
// installation folder, keyed by the English text (as layouts and code write it):
//     { "Back": "Indietro",
//       "Downloading photo {0} of {1}": "Download della foto {0} di {1}",
//       "{0} photos deleted": { "one": "{0} foto eliminata", "other": "{0} foto eliminate" } }
// "{0}", "{1}"... stand for the arguments; an entry of "one" and "other" forms is a count's,
// whose {0} is the count. The English table "en.json" holds every key with the English text as it
// is shown (built in too, for a folder without it). A key the chosen table lacks shows the English
// table's text, and a key no table holds shows itself (the English text), so a label is never left
// empty. Main thread only.
class StringTable {
public:
    static constexpr std::string_view ENGLISH = "en";

    // The table of the visitor's language (LanguageOf the settings "Language" and "DeviceLocale")
    // in the current installation folder, read once per folder and language. A table that cannot be
    // read is logged as an error and its texts come from the English one.
    static const StringTable& Current();
    // The table's language: the setting "Language" ("en", "it", "it-IT") when set, else the
    // language of the device locale ("it-IT" -> "it"); English for a language without a table
    // under `folder` and when both are empty.
    static std::string LanguageOf(std::string_view language, std::string_view deviceLocale,
                                  const std::filesystem::path& folder);
    // The entries of a table's JSON text; throws std::runtime_error naming the origin and the entry
    // that is not a text nor an object of "one" and "other" texts.
    static std::map<std::string, TranslatedText, std::less<>> Parse(std::string_view json, const std::string& origin);

    StringTable(std::string language, std::map<std::string, TranslatedText, std::less<>> texts,
                std::map<std::string, TranslatedText, std::less<>> english);

    const std::string& Language() const { return _language; }
    // The text of the key, its arguments put in place of {0}, {1}...
    std::string Text(std::string_view english, std::initializer_list<std::string_view> arguments = {}) const;
    // The text of a count's key in the form for `count`, the count as {0} and the arguments from {1}.
    std::string Count(std::string_view english, long long count,
                      std::initializer_list<std::string_view> arguments = {}) const;

private:
    const TranslatedText* Find(std::string_view english) const;
    std::string _language;
    std::map<std::string, TranslatedText, std::less<>> _texts;
    std::map<std::string, TranslatedText, std::less<>> _english;
    mutable std::set<std::string, std::less<>> _missingLogged; // keys without a text here, logged once
};

// The visitor's text of an English key in the current table (StringTable::Current().Text).
std::string Translate(std::string_view english, std::initializer_list<std::string_view> arguments = {});
// The count's text in the current table (StringTable::Current().Count).
std::string TranslateCount(std::string_view english, long long count, std::initializer_list<std::string_view> arguments = {});

// The arguments put in place of {0}, {1}... of a text; a placeholder without an argument stays.
std::string FormatText(std::string_view text, std::initializer_list<std::string_view> arguments);

} // namespace Engine
