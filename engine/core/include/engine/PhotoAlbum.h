#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/Error.h"

namespace Engine {

// The permission names are those logged: "Denied", "Granted", "ShouldAsk".
enum class AlbumPermission { Denied = 0, Granted = 1, ShouldAsk = 2 };
std::string_view AlbumPermissionName(AlbumPermission permission);

// A save into the album failed; the message says why (missing file, refused permission, a name
// that is not a plain file name, a write error).
class AlbumError : public EngineError {
public:
    using EngineError::EngineError;
};

// The device's photo album: named albums of image and video files. Main thread only.
class PhotoAlbum {
public:
    virtual ~PhotoAlbum() = default;

    // The album of the running loop: a FolderPhotoAlbum under the setting "PicturesFolder"
    // (default <private folder>/Pictures), with the permission of the setting "AlbumPermission"
    // ("Granted" by default, "Denied" or "ShouldAsk").
    static PhotoAlbum& Current();

    // Whether the application may write to the album.
    virtual AlbumPermission CheckPermission() const = 0;
    // Copies the file into the album under fileName (a file of that name is replaced). Throws
    // AlbumError.
    virtual void SaveImage(const std::filesystem::path& file, const std::string& album, const std::string& fileName) = 0;
    virtual void SaveVideo(const std::filesystem::path& file, const std::string& album, const std::string& fileName) = 0;
};

// The Linux form: a folder per album under a pictures folder.
class FolderPhotoAlbum : public PhotoAlbum {
public:
    explicit FolderPhotoAlbum(std::filesystem::path picturesFolder, AlbumPermission permission = AlbumPermission::Granted)
        : _folder(std::move(picturesFolder)), _permission(permission) {}

    AlbumPermission CheckPermission() const override { return _permission; }
    void SaveImage(const std::filesystem::path& file, const std::string& album, const std::string& fileName) override;
    void SaveVideo(const std::filesystem::path& file, const std::string& album, const std::string& fileName) override;
    const std::filesystem::path& Folder() const { return _folder; }

private:
    void Save(const std::filesystem::path& file, const std::string& album, const std::string& fileName);
    std::filesystem::path _folder;
    AlbumPermission _permission;
};

} // namespace Engine
