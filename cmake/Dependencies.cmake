# Every third-party library comes from a Debian package, found through pkg-config or CMake config.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(SQLCIPHER REQUIRED IMPORTED_TARGET sqlcipher)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
pkg_check_modules(CRYPTO REQUIRED IMPORTED_TARGET libcrypto)
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-i18n icu-uc)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2 SDL2_ttf)
pkg_check_modules(ZXING REQUIRED IMPORTED_TARGET zxing)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavdevice libswscale libswresample libavutil)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(LIBEXIF REQUIRED IMPORTED_TARGET libexif)
find_package(nlohmann_json REQUIRED)
find_package(CLI11 REQUIRED)

# SQLCipher's header declares sqlite3_key/sqlite3_rekey only with SQLITE_HAS_CODEC.
add_library(dep_sqlcipher INTERFACE)
target_link_libraries(dep_sqlcipher INTERFACE PkgConfig::SQLCIPHER)
target_compile_definitions(dep_sqlcipher INTERFACE SQLITE_HAS_CODEC)

# OpenCV's feature and geometry modules, for the AR image tracker. Debian's per-module packages ship
# no pkg-config or CMake file, so the headers and libraries are found directly.
find_path(OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
add_library(dep_opencv INTERFACE)
target_include_directories(dep_opencv SYSTEM INTERFACE ${OPENCV_INCLUDE_DIR})
foreach(module calib3d features2d flann imgproc core)
    find_library(OPENCV_${module}_LIBRARY opencv_${module} REQUIRED)
    target_link_libraries(dep_opencv INTERFACE ${OPENCV_${module}_LIBRARY})
endforeach()
