#include "services/VideoAddress.h"

#include <algorithm>

#include "services/Globals.h"

namespace TavoLark {

namespace {

bool IsAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

} // namespace

std::string EncodePathSegment(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        if (IsAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            encoded += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            encoded += '%';
            encoded += HEX[byte >> 4];
            encoded += HEX[byte & 0xF];
        }
    }
    return encoded;
}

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
        if (folder.empty() || folder == "." || folder == "..") {
            throw std::invalid_argument("The video folder \"" + folder + "\" is not a folder name");
        }
        address += EncodePathSegment(folder) + "/";
    }
    return address;
}

} // namespace TavoLark
