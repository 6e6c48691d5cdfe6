/*
 * Checks how shown texts are chosen and built from JSON tables in an installation folder that each
 * test writes anew. The settings "Language" and "DeviceLocale" select a table,
 * StringTable::Current() answers from it, and a key without an entry stands in as the English
 * text. Settings are shared by the whole process, so a test chooses its language before it asks
 * for a text, and the teardown clears the choice.
 */
#include "support/Files.h"
#include "support/TempFolder.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Folders.h"
#include "engine/Log.h"
#include "engine/Screen.h"
#include "engine/Settings.h"
#include "engine/Strings.h"
#include "engine/Widgets.h"

namespace {

using Engine::StringTable;

// An installation folder with an English and an Italian table; the Italian one lacks "Share".
struct EngineStrings : ::testing::Test {
    TestSupport::TempFolder folder;
    // Constructed before SetUp runs, so a warning about either table is captured from the first
    // line of a test on.
    Engine::LogCapture log;

    void SetUp() override {
        // The keys are the English texts themselves. A counted text is an object with a "one" and
        // an "other" form instead of a plain text.
        TestSupport::WriteFile(folder.Path() / "strings" / "en.json", R"({
            "Back": "Back", "Share": "Share",
            "Credits: {0}": "Credits: {0}",
            "{0} photos deleted": {"one": "{0} photo deleted", "other": "{0} photos deleted"},
            "Exported {0} items to {1}": {"one": "Exported {0} item to {1}", "other": "Exported {0} items to {1}"}
        })");
        TestSupport::WriteFile(folder.Path() / "strings" / "it.json", R"({
            "Back": "Indietro",
            "Credits: {0}": "Crediti: {0}",
            "{0} photos deleted": {"one": "{0} foto eliminata", "other": "{0} foto eliminate"},
            "Exported {0} items to {1}": {"one": "Esportato {0} elemento in {1}", "other": "Esportati {0} elementi in {1}"}
        })");
        Engine::Folders::SetInstallation(folder.Path());
    }
    void TearDown() override { Engine::Settings::Clear(); }

    // Sets both settings each time, so nothing of an earlier choice stays: after Choose("it", ""),
    // Choose("", "en-US") empties the language again and the device decides.
    static void Choose(const std::string& language, const std::string& deviceLocale) {
        Engine::Settings::SetText("Language", language);
        Engine::Settings::SetText("DeviceLocale", deviceLocale);
    }
};

TEST_F(EngineStrings, TheLanguageSettingChoosesTheTableElseTheDeviceLocaleDoes) {
    // Region, case and encoding are dropped: "it-CH", "IT" and "it_IT.UTF-8" all give "it". A
    // language that is set but has no table, such as "fr", gives English even on an Italian
    // device.
    const struct {
        const char* language;
        const char* deviceLocale;
        const char* table;
    } cases[] = {
        {"", "it-IT", "it"},   {"", "it-CH", "it"},   {"", "en-GB", "en"},     {"", "de-DE", "en"}, // no German table
        {"", "", "en"},        {"en", "it-IT", "en"}, {"it", "en-US", "it"},   {"it-IT", "", "it"},
        {"IT", "", "it"},      {"it_IT.UTF-8", "", "it"}, {"fr", "it-IT", "en"}, {"../it", "", "en"},
        {"i", "it-IT", "en"}, // no language code: English, not the device's
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringTable::LanguageOf(c.language, c.deviceLocale, folder.Path()), c.table)
            << "Language \"" << c.language << "\", DeviceLocale \"" << c.deviceLocale << "\"";
    }
}

TEST_F(EngineStrings, TextsCountsAndArgumentsInTheChosenLanguage) {
    Choose("it", "");
    const StringTable& italian = StringTable::Current();
    EXPECT_EQ(italian.Language(), "it");
    EXPECT_EQ(italian.Text("Back"), "Indietro");
    EXPECT_EQ(italian.Text("Credits: {0}", {"3,5"}), "Crediti: 3,5");
    EXPECT_EQ(italian.Count("{0} photos deleted", 1), "1 foto eliminata");
    EXPECT_EQ(italian.Count("{0} photos deleted", 0), "0 foto eliminate");
    // Count puts the number in {0} itself, so the arguments passed begin at {1}: 2 and "a.zip"
    // fill the "other" form.
    EXPECT_EQ(italian.Count("Exported {0} items to {1}", 2, {"a.zip"}), "Esportati 2 elementi in a.zip");
    EXPECT_EQ(italian.Text(""), "");

    Choose("", "en-US");
    // The table is asked for again after the settings changed; this call must answer from the
    // English one.
    const StringTable& english = StringTable::Current();
    EXPECT_EQ(english.Language(), "en");
    EXPECT_EQ(english.Count("{0} photos deleted", 1), "1 photo deleted");
    EXPECT_EQ(english.Count("{0} photos deleted", 12), "12 photos deleted");
    // Arguments go in once and are not searched again: the "{0}" inside the file name stays as it
    // is.
    EXPECT_EQ(Engine::TranslateCount("Exported {0} items to {1}", 1, {"{0}.zip"}), "Exported 1 item to {0}.zip");
    EXPECT_TRUE(log.Messages(Engine::LogLevel::Warning).empty());
}

TEST_F(EngineStrings, AMissingTextIsShownInEnglishAndLoggedOnce) {
    Choose("it", "");
    EXPECT_EQ(Engine::Translate("Share"), "Share");
    // The repeated lookup must add no second line to the log, so four lookups leave three
    // warnings.
    EXPECT_EQ(Engine::Translate("Share"), "Share");
    // In no table at all: the key is the English text.
    EXPECT_EQ(Engine::Translate("Downloading photo {0} of {1}", {"3", "12"}), "Downloading photo 3 of 12");
    EXPECT_EQ(Engine::TranslateCount("{0} passes", 2), "2 passes");
    EXPECT_EQ(log.Messages(Engine::LogLevel::Warning),
              (std::vector<std::string>{
                  "The string table \"it\" has no text for \"Share\": it is shown in English",
                  "The string table \"it\" has no text for \"Downloading photo {0} of {1}\": it is shown in English",
                  "The string table \"it\" has no text for \"{0} passes\": it is shown in English"}));
}

TEST_F(EngineStrings, AnUnreadableTableIsLoggedAndEnglishIsShown) {
    // Valid JSON with a number where a text belongs, written before the language is chosen and a
    // text asked for.
    TestSupport::WriteFile(folder.Path() / "strings" / "it.json", R"({"Back": 12})");
    Choose("it", "");
    EXPECT_EQ(Engine::Translate("Back"), "Back");
    EXPECT_TRUE(log.Contains(Engine::LogLevel::Error,
                             (folder.Path() / "strings" / "it.json").string() +
                                 ": the text of \"Back\" must be a text or an object of \"one\" and \"other\" texts"));
    // In turn: no object at the top, no "other" form, an "other" that is no text, and broken JSON.
    // Parse throws for these, whereas Translate above logs the error and goes on in English.
    for (const char* table : {"[]", "{\"Back\": {\"one\": \"a\"}}", "{\"Back\": {\"one\": \"a\", \"other\": 2}}", "{"}) {
        EXPECT_THROW(StringTable::Parse(table, "t.json"), std::runtime_error) << table;
    }
}

TEST_F(EngineStrings, LayoutTextsAreShownInTheVisitorsLanguage) {
    // The kinds must be known before the layout is read, since it names "button" and "label" as
    // types.
    Engine::RegisterWidgetKinds();
    Choose("", "it-IT");
    const auto layout = folder.Path() / "Screen.json";
    TestSupport::WriteFile(layout, R"({"objects": [
        {"name": "BackButton", "type": "button", "text": "Back"},
        {"name": "Title", "type": "label", "text": "Credits: {0}"},
        {"name": "Empty", "type": "label"}]})");
    const auto screen = Engine::Screen::FromLayout("Screen", layout);
    EXPECT_EQ(screen->Get("BackButton").GetComponent<Engine::Button>()->Text, "Indietro");
    // A layout gives no arguments, so the placeholder stays in the translated text.
    EXPECT_EQ(screen->Get("Title").GetComponent<Engine::Label>()->Text, "Crediti: {0}");
    EXPECT_EQ(screen->Get("Empty").GetComponent<Engine::Label>()->Text, "");
}

} // namespace
