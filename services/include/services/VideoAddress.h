#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace TavoLark {

// The plain-HTTP scheme and the first part of the video servers' host label; the server's number
// from the QR code completes the label ("http://video" + "1" + Globals::RemoteVideoBaseUrl).
inline constexpr std::string_view VIDEO_HOST_PREFIX = "http://video";

// The folder of a video on its server, from the pieces of a video QR code (Globals::QrParams):
// VIDEO_HOST_PREFIX + piece 1 + Globals::RemoteVideoBaseUrl + piece 2 + "/" + piece 3 + "/" +
// piece 4 + "/"; piece 5 is not used. Pieces 2 to 4 are percent-encoded as path segments, so none
// can change the address. Throws std::invalid_argument when fewer than four pieces are given,
// when piece 1 is not a number (it completes the host name), or when piece 2, 3 or 4 is empty, "."
// or "..".
std::string VideoFolderAddress(const std::vector<std::string>& qrParams);

// VideoFolderAddress + the name of a file in it (from info.ini) as a path segment: the one address
// of that file, for the loading screen and the video view alike. Throws std::invalid_argument as
// VideoFolderAddress does, and when the name is empty, "." or "..".
std::string VideoFileAddress(const std::vector<std::string>& qrParams, std::string_view file);

} // namespace TavoLark
