// Screen layouts: any text as a layout file gives a screen or a LayoutError.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "FuzzInput.h"
#include "engine/Screen.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("tavolark-fuzz-layout-" + std::to_string(::getpid()) + ".json");
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << Fuzz::Text(data, size);
    }
    try {
        Engine::Screen::FromLayout("Fuzz", file);
    } catch (const Engine::LayoutError&) {
    }
    return 0;
}
