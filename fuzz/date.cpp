// Date parsing: "TEXT\nPATTERN", exact and general, in three cultures; what parses formats again.
#include "FuzzInput.h"
#include "helpers/Culture.h"
#include "helpers/DateFormat.h"

using namespace Corvane::Helpers;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Culture cultures[] = {Culture::Invariant(), Culture("it-IT"), Culture("en-US")};
    auto [text, pattern] = Fuzz::TwoLines(Fuzz::Text(data, size));
    // The input's length picks the culture, so a saved input replays identically: 10 bytes give
    // index 1, it-IT.
    const Culture& culture = cultures[size % 3];
    try {
        if (auto exact = DateFormat::ParseExact(text, pattern, culture)) DateFormat::Format(*exact, pattern, culture);
    } catch (const FormatError&) {
    }
    // Outside the try block: a parsed date that "G" cannot format ends the run as a failure.
    if (auto general = DateFormat::Parse(text, culture)) DateFormat::Format(*general, "G", culture);
    return 0;
}
