/*
 * Checks how a value is taken from a key=value line, and which debug line that writes. The lookup
 * cuts each occurrence of the key out of the line and returns what remains, or an empty string
 * when the key is absent. DebugCapture swaps the shared debug switch and sink for the length of a
 * scope, so captures must end in the reverse order of their creation.
 */
#include "helpers/Debug.h"
#include "helpers/IniParser.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using Corvane::Helpers::Debug;
using Corvane::Helpers::IniParser;

namespace {

// Collects the debug lines and sets the switch while it lives.
class DebugCapture {
public:
    explicit DebugCapture(bool isDebug) {
        Debug::SetSwitch([isDebug] { return isDebug; });
        // The sink keeps a pointer to this object, so the object must stay in place until the
        // destructor restores the previous sink; copying is deleted for that reason.
        _previous = Debug::SetSink([this](std::string_view line) { lines.emplace_back(line); });
    }
    ~DebugCapture() {
        Debug::SetSink(_previous);
        Debug::SetSwitch({});
    }
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    std::vector<std::string> lines;

private:
    Debug::Sink _previous;
};

} // namespace

TEST(HelpersIni, GetValueByParameter) {
    struct Case {
        const char* line;
        const char* parameter;
        const char* expected;
    };
    // The key matches anywhere and in exact case: "barcode=7" with "code=" leaves "bar7". Blanks
    // and carriage returns are kept.
    const Case cases[] = {
        {"park=North", "park=", "North"},
        {"code=ABC123", "code=", "ABC123"},
        {"code=", "code=", ""},
        {"2019-03-05 14:07:09", "code=", ""},
        {"barcode=7", "code=", "bar7"},
        {"code=A code=B", "code=", "A B"},
        {"code=value  ", "code=", "value  "},
        {"code=value\r", "code=", "value\r"},
        {" code= spaced", "code=", "  spaced"},
        {"videofile=clip.mp4", "videofile=", "clip.mp4"},
        {"videofile=clip.mp4", "file=", "videoclip.mp4"},
        {"cocode==x", "code=", "co=x"},
        {"", "code=", ""},
        {"CODE=upper", "code=", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IniParser::GetValueByParameter(c.line, c.parameter), c.expected)
            << "'" << c.line << "' / '" << c.parameter << "'";
    }
}

TEST(HelpersIni, DebugLineOnlyWhenTheSwitchIsOnAndTheKeyIsFound) {
    {
        DebugCapture capture(true);
        EXPECT_EQ(IniParser::GetValueByParameter("park=North", "park="), "North");
        EXPECT_EQ(IniParser::GetValueByParameter("no key here", "park="), "");
        EXPECT_EQ(IniParser::GetValueByParameter("code=", "code="), "");
        // Three calls give two lines: a missing key logs nothing, but a key with an empty value
        // does, although both return the same text.
        EXPECT_EQ(capture.lines, (std::vector<std::string>{"PARAMETER park=----> North", "PARAMETER code=----> "}));
    }
    {
        DebugCapture capture(false);
        EXPECT_EQ(IniParser::GetValueByParameter("park=North", "park="), "North");
        EXPECT_TRUE(capture.lines.empty());
    }
}

TEST(HelpersIni, EmptyParameterIsAnError) {
    EXPECT_THROW(IniParser::GetValueByParameter("park=North", ""), std::invalid_argument);
}
