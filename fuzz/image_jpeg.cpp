// JPEG decoding: the first byte picks the channels and the size asked for, the rest is the file
// (its signature put in front when missing). Whatever the bytes, the decoder refuses them or gives
// an image within the budget, in the channels asked for (at a DCT scale when a smaller size is
// asked for).
#include <cstdlib>
#include <vector>

#include "engine/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // Small enough for the fuzzer's memory limit, large enough for every path.
    Engine::SetDecodeBudget(1 << 22);
    const int channels = (data[0] & 1) != 0 ? 4 : 3;
    const Engine::ImageSize atLeast{(data[0] >> 1) & 0x3F, (data[0] >> 1) & 0x3F};
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    if (bytes.size() < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[2] != 0xFF) {
        bytes.insert(bytes.begin(), {0xFF, 0xD8, 0xFF});
    }
    try {
        const Engine::Image image = Engine::DecodeImage(bytes, channels, atLeast);
        if (image.Channels() != channels || std::int64_t{image.Width()} * image.Height() > Engine::DecodeBudget()) {
            std::abort();
        }
    } catch (const Engine::ImageError&) {
    }
    return 0;
}
