#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace TavoLark {

// The addresses of the photo route and of the photowall's images. Every piece from a QR code or
// from a server (a folder, a name from config.ini, an image path) goes through
// TavolarkServiceManager::PathSegment, so none can change the address or leave its folder.

// Globals::RemoteImageBaseUrl + folder + "/" + file. Throws std::invalid_argument when the folder
// or the file is empty, "." or "..".
std::string PhotoFolderFileAddress(std::string_view folder, std::string_view file);

// Globals::RemoteFrameBaseUrl + file (the frame's name + ".mp4"). Throws std::invalid_argument as
// PhotoFolderFileAddress does.
std::string FrameAddress(std::string_view file);

// Globals::RemotePhotowallUrl + the image path of a list, each of its "/"-separated segments
// encoded. Throws std::invalid_argument when a segment is empty, "." or "..".
std::string ListedImageAddress(std::string_view imagePath);

} // namespace TavoLark
