// The downloader's check of an INI file's text: refused or accepted, never more; an accepted text
// holds a key=value line and no control character but tabs and line ends.
#include <algorithm>
#include <cstdlib>

#include "FuzzInput.h"
#include "services/FileManager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = Fuzz::Text(data, size);
    if (!TavoLark::FileManager::IniTextProblem(text).empty()) return 0;
    if (text.find('=') == std::string_view::npos) std::abort();
    if (std::any_of(text.begin(), text.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return (byte < 0x20 && c != '\t' && c != '\r' && c != '\n') || byte == 0x7F;
        })) {
        std::abort();
    }
    return 0;
}
