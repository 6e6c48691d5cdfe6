#include "services/VideoAddress.h"

#include <algorithm>

#include "services/Globals.h"
#include "services/TavolarkServiceManager.h"

namespace TavoLark {

std::string VideoFolderAddress(const std::vector<std::string>& qrParams) {
    if (qrParams.size() < 4) {
        throw std::invalid_argument("A video QR code has at least four pieces, not " + std::to_string(qrParams.size()));
    }
    const std::string& server = qrParams[0];
    if (server.empty() || !std::all_of(server.begin(), server.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        throw std::invalid_argument("The video server \"" + server + "\" is not a server number");
    }
    std::string address = std::string(VIDEO_HOST_PREFIX) + server + Globals::RemoteVideoBaseUrl;
    for (std::size_t piece = 1; piece < 4; ++piece) {
        const std::string& folder = qrParams[piece];
        // Address resolution treats "." and ".." as steps in the path, and an empty piece would
        // leave a double slash, so none of them can name a folder.
        if (folder.empty() || folder == "." || folder == "..") {
            throw std::invalid_argument("The video folder \"" + folder + "\" is not a folder name");
        }
        address += TavolarkServiceManager::PathSegment(folder) + "/";
    }
    return address;
}

std::string VideoFileAddress(const std::vector<std::string>& qrParams, std::string_view file) {
    if (file.empty() || file == "." || file == "..") {
        throw std::invalid_argument("The video file \"" + std::string(file) + "\" is not a file name");
    }
    return VideoFolderAddress(qrParams) + TavolarkServiceManager::PathSegment(file);
}

} // namespace TavoLark
