// Remote file names: a name the downloader takes as plain stays inside the media folder.
#include <cstdlib>
#include <filesystem>

#include "FuzzInput.h"
#include "engine/Files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view name = Fuzz::Text(data, size);
    if (!Engine::IsPlainFileName(name)) return 0;
    const std::filesystem::path media = "/media/Images";
    const std::filesystem::path file = (media / std::string(name)).lexically_normal();
    if (file.parent_path() != media || name.find('/') != std::string_view::npos || name == "." || name == "..") {
        std::abort();
    }
    return 0;
}
