#include "engine/VideoPlayer.h"
#include "services/FileManager.h"

// A file of its own: only a program that links services_video_check (and so this file) links the
// video player's demuxer and decoders for the check of downloaded videos.
namespace {

std::string PlayerOpens(const std::filesystem::path& file) {
    return Engine::ProbeVideo(file).Problem;
}

} // namespace

// Kept by the link options of services_video_check, so its initialiser runs before main.
extern "C" const bool tavolark_services_video_check_installed =
    (TavoLark::FileManager::SetVideoCheck(&PlayerOpens), true);
