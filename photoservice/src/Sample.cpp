/*
 * Makes test media and whole content folders with computed pictures, so no source photos are
 * needed. PaintPhoto is the base of the JPEG photos and of the ride videos' background, and the
 * seed passed to it decides the picture. GenerateSample writes the media while it fills a Content,
 * then saves the manifest and loads it again, so callers get what a reader of the folder would
 * get. AddLargePhotowall starts by loading a manifest, so it needs a folder that already has one.
 */
#include "photoservice/Sample.h"

#include <ctime>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cmath>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Ascii.h"
#include "engine/Image.h"
#include "engine/VideoWriter.h"

namespace PhotoService {

namespace {

namespace fs = std::filesystem;

// Replaces an existing file. A bare file name has an empty parent path and so no folder to create.
void WriteFile(const fs::path& file, const void* data, std::size_t size) {
    if (!file.parent_path().empty()) fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) throw std::runtime_error("Cannot write " + file.string());
}

void WriteText(const fs::path& file, const std::string& text) { WriteFile(file, text.data(), text.size()); }

double Smooth(double edge0, double edge1, double x) {
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

} // namespace

void WriteRideVideo(const fs::path& file, double seconds, int width, int height, unsigned seed) {
    if (!file.parent_path().empty()) fs::create_directories(file.parent_path());
    // Painted once and copied into each frame, as painting visits every pixel and many shapes.
    const Engine::Image scene = PaintPhoto(width, height, seed);
    Engine::ClipOptions options;
    options.Width = width;
    options.Height = height;
    options.FramesPerSecond = 15;
    // Adding 0.5 before the cut rounds to the nearest frame: 8 seconds give 120.5, cut to 120.
    options.Frames = static_cast<int>(seconds * options.FramesPerSecond + 0.5);
    // The remainder is taken first, so there are five tones from 330 to 550 Hz in steps of 55;
    // seed 11 gives 385.
    options.ToneHz = 330 + seed % 5 * 55;
    Engine::WriteVideoClip(file, options, [&](int index, Engine::Image& picture) {
        // Covers the car and bar of any earlier frame, so each picture depends on its index alone.
        // The copy relies on `picture` having the scene's size and three channels.
        std::copy(scene.Pixels().begin(), scene.Pixels().end(), picture.Pixels().begin());
        // A red car riding a track across the scene, and the time played along the bottom.
        const double t = static_cast<double>(index) / options.Frames;
        const int carWidth = width / 8;
        const int carHeight = height / 10;
        // The car starts just outside the left edge and would be just outside the right one at t =
        // 1. At width 640 it is 80 wide, and at t = 0.5 its left side is at 280, which centres it.
        const int left = static_cast<int>(t * (width + carWidth)) - carWidth;
        // 6.283 is about one full turn, so the car makes two waves over the clip, its top between
        // 30% and 60% of the height.
        const int top = static_cast<int>(height * (0.45 + 0.15 * std::sin(t * 6.283 * 2)));
        // x1 and y1 are exclusive. The clipping is needed because the car hangs over an edge as it
        // enters and leaves.
        const auto fill = [&](int x0, int y0, int x1, int y1, std::array<std::uint8_t, 3> colour) {
            for (int y = std::max(0, y0); y < std::min(height, y1); ++y) {
                std::uint8_t* row = picture.Row(y);
                for (int x = std::max(0, x0); x < std::min(width, x1); ++x) std::copy(colour.begin(), colour.end(), row + 3 * x);
            }
        };
        fill(left, top, left + carWidth, top + carHeight, {200, 30, 40});
        fill(left + carWidth / 8, top - carHeight / 2, left + carWidth * 7 / 8, top, {250, 220, 60});
        fill(0, height - height / 30, static_cast<int>(t * width), height, {250, 250, 250});
    });
}

void WriteFrameVideo(const fs::path& file, double seconds, int width, int height, std::array<std::uint8_t, 3> colour) {
    if (!file.parent_path().empty()) fs::create_directories(file.parent_path());
    Engine::ClipOptions options;
    options.Width = 2 * width;
    options.Height = height;
    options.FramesPerSecond = 15;
    options.Frames = static_cast<int>(seconds * options.FramesPerSecond + 0.5);
    options.Quality = 23;
    // A twelfth of the shorter side, but at least 4 pixels: 480 x 320 gives 26.
    const int border = std::max(4, std::min(width, height) / 12);
    Engine::WriteVideoClip(file, options, [&](int index, Engine::Image& picture) {
        // Bands of light running round the border; the border breathes a little.
        const int grow = static_cast<int>(border * 0.25 * (1 + std::sin(index * 0.4)));
        // grow goes from 0 to half the border, so a border of 26 gives edges from 26 to 39 pixels.
        const int edge = border + grow;
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = picture.Row(y);
            for (int x = 0; x < width; ++x) {
                const bool inBorder = x < edge || y < edge || x >= width - edge || y >= height - edge;
                std::uint8_t* pixel = row + 3 * x;
                // The alpha of a pixel lies `width` pixels to its right in the same row, in the
                // second half of the double-wide picture.
                std::uint8_t* alpha = row + 3 * (width + x);
                // Brightness goes from 0.5 to 1 and is equal along lines of constant x + y, which
                // makes the bands diagonal. Each frame moves them by 0.8 / 0.12, about 6.7 in x +
                // y.
                const double band = 0.75 + 0.25 * std::sin((x + y) * 0.12 - index * 0.8);
                for (int c = 0; c < 3; ++c) {
                    pixel[c] = inBorder ? static_cast<std::uint8_t>(std::clamp(colour[c] * band, 0.0, 255.0)) : 0;
                    alpha[c] = inBorder ? 255 : 0;
                }
            }
        }
    });
}

Engine::Image PaintPhoto(int width, int height, unsigned seed) {
    // Everything below takes its numbers from this one generator in turn, so adding, removing or
    // moving a draw changes all that follows for the same seed. The standard fixes the generator's
    // sequence but not the distribution's, so another standard library may paint other pictures.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double skyHue = unit(random);
    const double sunX = 0.2 + 0.6 * unit(random);
    const double sunY = 0.15 + 0.25 * unit(random);
    const double phase = 6.28 * unit(random);
    const double greenness = 0.5 + 0.5 * unit(random);

    Engine::Image image(width, height, 3);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = image.Row(y);
        const double v = static_cast<double>(y) / height;
        for (int x = 0; x < width; ++x) {
            const double u = static_cast<double>(x) / width;
            // Sky from deep to pale, a soft sun, two rows of hills.
            double r = 0.25 + 0.5 * v + 0.2 * skyHue;
            double g = 0.45 + 0.4 * v;
            double b = 0.9 - 0.3 * v * skyHue;
            // Brings the horizontal distance to units of the picture's height, so the sun is round
            // in landscape and portrait alike.
            const double aspect = static_cast<double>(width) / height;
            const double sunDistance = std::hypot((u - sunX) * aspect, v - sunY);
            // Full strength within 0.05 of the centre and gone beyond 0.09. The sum with the sky
            // can pass 1, which the clamp at the end of the loop takes care of.
            const double sun = 1.0 - Smooth(0.05, 0.09, sunDistance);
            r += sun;
            g += sun * 0.85;
            b += sun * 0.4;
            // v grows downwards, so a pixel belongs to a hill when v is greater than its ridge.
            // This ridge stays between 0.57 and 0.67 and the near one between 0.67 and 0.83, so
            // the near hills do not rise above the far ones.
            const double far = 0.62 + 0.05 * std::sin(u * 9.0 + phase);
            const double near = 0.75 + 0.06 * std::sin(u * 5.0 + phase * 1.7) + 0.02 * std::sin(u * 31.0);
            if (v > far) {
                r = 0.25 * greenness;
                g = 0.45 + 0.1 * (v - far);
                b = 0.35;
            }
            // A second test and not an else: the near hills paint over the far ones.
            if (v > near) {
                const double shade = 0.8 + 0.2 * std::sin(u * 120.0 + v * 80.0);
                r = 0.2 * shade;
                g = (0.55 + 0.2 * greenness) * shade;
                b = 0.15 * shade;
            }
            row[x * 3 + 0] = static_cast<std::uint8_t>(std::clamp(r, 0.0, 1.0) * 255);
            row[x * 3 + 1] = static_cast<std::uint8_t>(std::clamp(g, 0.0, 1.0) * 255);
            row[x * 3 + 2] = static_cast<std::uint8_t>(std::clamp(b, 0.0, 1.0) * 255);
        }
    }

    // The things a photo of a park holds (rides, people, signs, trees): shapes of every size and
    // colour with hard edges and corners, so each photo has detail of its own that no other shares.
    const int shortSide = std::min(width, height);
    // One shape for every 12,000 pixels but at least 60: 3000 x 2000 gets 500, 256 x 256 gets 60.
    // The product is taken in 64 bits so that a large picture does not overflow int.
    const int shapes = std::max(60, static_cast<int>(static_cast<std::int64_t>(width) * height / 12000));
    for (int i = 0; i < shapes; ++i) {
        // The power spreads sizes evenly by ratio, so small shapes are common: half of the draws
        // stay below about 3.2% of the short side.
        const double size = shortSide * 0.01 * std::pow(10.0, unit(random)); // 1% to 10% of the short side
        // Width and height each draw a factor of their own from 0.4 to 1.6, so shapes are seldom
        // square. At least 2 pixels keeps them visible and the divisions by w and h valid.
        const int w = std::max(2, static_cast<int>(size * (0.4 + 1.2 * unit(random))));
        const int h = std::max(2, static_cast<int>(size * (0.4 + 1.2 * unit(random))));
        // The centre falls inside the picture, but the shape may reach past an edge; the loops
        // below clip it.
        const int left = static_cast<int>(unit(random) * width) - w / 2;
        const int top = static_cast<int>(unit(random) * height) - h / 2;
        // Each colour byte keeps the low 8 bits of a draw. The second colour is drawn even for
        // kinds that do not use it, so each shape takes the same number of draws. The braces
        // guarantee that the draws run from left to right.
        const std::uint8_t colour[2][3] = {
            {static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random())},
            {static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random())}};
        const int kind = static_cast<int>(random() % 3); // block, disc, striped block
        // The lower limit keeps the division in the stripe test valid: w = 3 with a divisor of 5
        // would give 0. A shape 40 wide with a divisor of 4 gets stripes of 10 pixels.
        const int stripe = std::max(1, w / (2 + static_cast<int>(random() % 5)));
        for (int y = std::max(0, top); y < std::min(height, top + h); ++y) {
            std::uint8_t* row = image.Row(y);
            for (int x = std::max(0, left); x < std::min(width, left + w); ++x) {
                // Position within the shape's box, measured at the pixel's middle, from about -0.5
                // to 0.5. The disc keeps what lies within a radius of 0.5 (0.25 squared out),
                // which is an ellipse when w and h differ.
                const double dx = (x - left + 0.5) / w - 0.5;
                const double dy = (y - top + 0.5) / h - 0.5;
                if (kind == 1 && dx * dx + dy * dy > 0.25) continue;
                const std::uint8_t* paint = colour[kind == 2 ? ((x - left) / stripe) % 2 : 0];
                std::copy(paint, paint + 3, row + x * 3);
            }
        }
    }
    return image;
}

void WriteJpegPhoto(const fs::path& file, int width, int height, unsigned seed) {
    const std::vector<std::uint8_t> jpeg = Engine::EncodeJpeg(PaintPhoto(width, height, seed), 90);
    WriteFile(file, jpeg.data(), jpeg.size());
}

void WriteLargeFile(const fs::path& file, std::uint64_t bytes) {
    if (!file.parent_path().empty()) fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    // Seeded with the size, so two files of the same size have the same bytes.
    std::mt19937_64 random(bytes);
    std::vector<std::uint64_t> chunk(1024 * 1024 / sizeof(std::uint64_t));
    // A failed write ends the loop early and is reported after the close.
    for (std::uint64_t written = 0; written < bytes && out;) {
        for (auto& word : chunk) word = random();
        // Cuts the last chunk to what is left: 2,500,000 bytes are two chunks of 1,048,576 and one
        // of 402,848.
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(bytes - written, chunk.size() * 8));
        out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(size));
        written += size;
    }
    // Closing writes out what is still buffered, so the check after it also sees a disk that
    // filled up at the very end.
    out.close();
    if (!out) throw std::runtime_error("Cannot write " + file.string());
}

namespace {

// "YYYYMMDD" of the local date `days` from today.
std::string ExpiryInDays(int days) {
    std::time_t now = std::time(nullptr) + static_cast<std::time_t>(days) * 24 * 60 * 60;
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d", &local);
    return text;
}

} // namespace

Content GenerateSample(const fs::path& folder) {
    struct Photo {
        const char* code;
        int width;
        int height;
        const char* creation;
        const char* attraction;
    };
    struct Card {
        const char* customer;
        const char* code;
        const char* amount;
        std::string expiration;
        std::vector<Photo> photos;
    };
    const char* park = "Parco Nord";
    const std::vector<Card> cards = {
        {"rossi", "k7d2x9", "12", "20271231",
         {{"K7D2X9A001", 3000, 2000, "2026-06-14 10:12", "Log Flume"},
          {"K7D2X9A002", 2000, 3000, "2026-06-14 11:05", "Dragon Coaster"},
          {"K7D2X9A003", 1920, 1080, "2026-06-14 12:40", "Wild River"},
          {"K7D2X9A004", 256, 256, "2026-06-14 15:22", "Carousel"}}},
        {"bianchi", "p4q8z1", "3.5", "20270630",
         {{"P4Q8Z1B001", 1600, 1200, "2026-07-02 09:48", "Sky Tower"},
          {"P4Q8Z1B002", 1280, 960, "2026-07-02 14:31", "Log Flume"}}},
    };
    const std::vector<Photo> wall = {{"PW01C001", 1920, 1280, "2026-08-01 18:00", "Main Square"},
                                     {"PW01C002", 1280, 1920, "2026-08-01 18:05", "Main Square"},
                                     {"PW01C003", 1024, 768, "2026-08-01 18:10", "Main Square"}};
    const std::string wallCode = "pw2026main01";

    Content content;
    content.Root = fs::absolute(folder);
    content.Files = content.Root / "files";
    content.VideoHosts[1] = content.Root / "video-hosts" / "1";
    // Counts up with each photo, as id does, so each gets a picture of its own. A photo inserted
    // in the middle changes the pictures of those that follow.
    unsigned seed = 1;
    int id = 1000;
    // Writes the photo below files/photowall and lists it with a path relative to that folder,
    // such as keepcards/k7d2x9/K7D2X9A001.jpg. It captures by reference, so seed and id go on
    // counting across all the lists.
    auto add = [&](ImageList& list, const Photo& photo, const std::string& folderName) {
        const std::string path = folderName + "/" + photo.code + ".jpg";
        WriteJpegPhoto(content.Files / "photowall" / path, photo.width, photo.height, seed++);
        list.Images.push_back({photo.code, std::to_string(id++), photo.creation, photo.attraction, park, path, "false"});
    };
    for (const auto& card : cards) {
        content.Keepcards.push_back({card.customer, card.code, card.amount, card.expiration, "true"});
        ImageList list;
        for (const auto& photo : card.photos) add(list, photo, std::string("keepcards/") + card.code);
        // The upper-case key is what FindFotokey looks for, while the folder on disk keeps the
        // lower-case code.
        content.Fotokeys[Engine::Ascii::ToUpper(card.code)] = std::move(list);
    }
    ImageList wallList;
    for (const auto& photo : wall) add(wallList, photo, "walls/" + wallCode);
    content.Photowalls[Engine::Ascii::ToUpper(wallCode)] = std::move(wallList);

    // Single photos reached through their QR codes: photos/<folder>/config.ini (key=value lines,
    // the date month first with escaped slashes) and the photo, with its decorative frame under
    // frames/. Folder names are in lower case, as QR parameters arrive; one photo is landscape,
    // one portrait.
    struct Single {
        const char* folder;
        const char* code;
        const char* frame;
        const char* attraction;
        const char* date;
        int width;
        int height;
    };
    for (const Single& photo : {Single{"f9a3b7c1", "F9A3B7C1", "FrameGold", "Dragon Coaster",
                                       "06\\/14\\/2026 11:32:05", 2400, 1600},
                                Single{"b2e6d4a8", "B2E6D4A8", "FrameBlue", "Sky Tower",
                                       "07\\/02\\/2026 14:05:40", 1600, 2400}}) {
        const fs::path single = content.Files / "photos" / photo.folder;
        // The doubled backslashes of the dates are single ones in the file, so the line reads
        // dateCreation=06\/14\/2026 11:32:05.
        WriteText(single / "config.ini", std::string("code=") + photo.code + "\nframe=" + photo.frame +
                                             "\npark=" + park + "\nattraction=" + photo.attraction +
                                             "\ndateCreation=" + photo.date + "\n");
        WriteJpegPhoto(single / (std::string(photo.code) + ".jpg"), photo.width, photo.height, seed++);
    }
    // Frame videos fitting each photo's shape, their alpha packed beside the colour.
    WriteFrameVideo(content.Files / "frames" / "FrameGold.mp4", 4.0, 480, 320, {222, 170, 40});
    WriteFrameVideo(content.Files / "frames" / "FrameBlue.mp4", 3.0, 320, 480, {40, 110, 220});

    // A video on video host 1: /video/<park>/<day>/<ride>/ with info.ini, trailer and video.
    const fs::path video = content.VideoHosts[1] / "video" / "parconord" / "20260614" / "v123";
    WriteText(video / "info.ini",
              "videonumber=123\nvideofile=ride123.mp4\ntrailerfile=ride123_trailer.mp4\nclientName=Parco Nord\n");
    WriteRideVideo(video / "ride123_trailer.mp4", 8.0, 480, 270, 11);
    WriteRideVideo(video / "ride123.mp4", 12.0, 640, 360, 12);
    const fs::path plain = content.VideoHosts[1] / "video" / "parconord" / "20260614" / "v124";
    // Has no trailerfile line, and no trailer is written beside it.
    WriteText(plain / "info.ini", "videonumber=124\nvideofile=ride124.mp4\nclientName=Parco Nord\n");
    WriteRideVideo(plain / "ride124.mp4", 6.0, 640, 360, 13);

    // A pass about to expire: five days after the day the sample is made (local time), so that Home
    // warns about its photos not yet in the album. Its photos have seeds of their own, leaving the
    // others' pictures as they were.
    const Card soon{"verdi", "s5t6u7", "5", ExpiryInDays(5),
                    {{"S5T6U7D001", 1600, 1200, "2026-08-20 16:10", "Wild River"},
                     {"S5T6U7D002", 1200, 1600, "2026-08-20 16:45", "Carousel"}}};
    seed = 900;
    content.Keepcards.push_back({soon.customer, soon.code, soon.amount, soon.expiration, "true"});
    ImageList soonList;
    for (const auto& photo : soon.photos) add(soonList, photo, std::string("keepcards/") + soon.code);
    content.Fotokeys[Engine::Ascii::ToUpper(soon.code)] = std::move(soonList);

    // Saved after all the media, so a failure on the way leaves no new manifest that names files
    // not yet written.
    content.Save();
    return Content::Load(folder);
}

Content AddLargePhotowall(const fs::path& folder, int images, const std::string& code) {
    // Checked before the folder is read or changed.
    if (images < 1) throw std::invalid_argument("A photowall needs at least 1 image");
    Content content = Content::Load(folder);
    const std::string wall = "walls/" + code + "/";
    const fs::path photos = content.Files / "photowall" / wall;
    fs::create_directories(photos);
    // A file takes at most 65,000 links on ext4: a photo of its own for every 50,000 images.
    constexpr int LINKS_PER_PHOTO = 50'000;
    ImageList list;
    list.Images.reserve(static_cast<std::size_t>(images));
    for (int index = 0; index < images; ++index) {
        // Integer division picks the photo to link to: images 0 to 49,999 use source0.jpg, and
        // image 50,000 begins source1.jpg.
        const fs::path source = photos / ("source" + std::to_string(index / LINKS_PER_PHOTO) + ".jpg");
        // The source must be on disk before its first link is made. Its index is part of the seed,
        // so the sources differ: 7000, then 57000.
        if (index % LINKS_PER_PHOTO == 0) WriteJpegPhoto(source, 320, 240, 7000 + static_cast<unsigned>(index));
        char photo[16];
        // Pads to seven digits, so image 42 is PWL0000042. Even the largest int, with ten digits,
        // fits the 16 characters.
        std::snprintf(photo, sizeof photo, "PWL%07d", index);
        std::error_code error;
        // The link fails when the name already exists, so a second call with the same code on the
        // same folder throws. Source and links share one folder, as hard links cannot cross file
        // systems.
        fs::create_hard_link(source, photos / (std::string(photo) + ".jpg"), error);
        if (error) throw std::runtime_error("Cannot write " + (photos / photo).string() + ".jpg: " + error.message());
        list.Images.push_back({photo, std::to_string(500000 + index), "2026-08-02 12:00", "Main Square", "Parco Nord",
                               wall + photo + ".jpg", "false"});
    }
    // Replaces the list of a photowall with the same code. The key is upper-cased for
    // FindPhotowall, while the image paths use the code as given.
    content.Photowalls[Engine::Ascii::ToUpper(code)] = std::move(list);
    content.Save();
    return Content::Load(folder);
}

} // namespace PhotoService
