/*
 * Checks how web addresses are put together from a configured base and pieces of text, without
 * fetching anything. The fixture sets the four base addresses in Globals, which the address
 * functions read when called, so they must be set before a test builds its table. One test
 * compares whole addresses to show what is encoded, and the other shows which pieces are refused
 * with std::invalid_argument.
 */
#include "services/PhotoAddress.h"

#include "services/Globals.h"
#include "services/VideoAddress.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using TavoLark::Globals;

class ServicesAddresses : public testing::Test {
protected:
    void SetUp() override {
        Globals::RemoteImageBaseUrl = "http://127.0.0.1:1/photos/";
        Globals::RemoteFrameBaseUrl = "http://127.0.0.1:1/frames/";
        Globals::RemotePhotowallUrl = "http://127.0.0.1:1/photowall/";
        Globals::RemoteVideoBaseUrl = ".localhost:1/video/";
    }
};

// Every piece from a QR code or a server is one path segment: no piece adds a query, a folder or
// climbs out; names holding a space are fetched as their encoded form.
TEST_F(ServicesAddresses, EveryPieceIsOnePathSegment) {
    // The first piece goes into the host name and the next three become folders; the empty last
    // one leaves no trace in the address.
    const std::vector<std::string> video = {"1", "Parco Nord", "20260614", "V1", ""};
    const struct {
        std::string address;
        std::string expected;
    } cases[] = {
        {TavoLark::PhotoFolderFileAddress("f9a3", "config.ini"), "http://127.0.0.1:1/photos/f9a3/config.ini"},
        {TavoLark::PhotoFolderFileAddress("x?y=1", "config.ini"), "http://127.0.0.1:1/photos/x%3Fy=1/config.ini"},
        {TavoLark::PhotoFolderFileAddress("a/b", "My Photo.jpg"), "http://127.0.0.1:1/photos/a%2Fb/My%20Photo.jpg"},
        {TavoLark::PhotoFolderFileAddress("f", "x#y.jpg"), "http://127.0.0.1:1/photos/f/x%23y.jpg"},
        {TavoLark::FrameAddress("My Frame.mp4"), "http://127.0.0.1:1/frames/My%20Frame.mp4"},
        {TavoLark::FrameAddress("../x.mp4"), "http://127.0.0.1:1/frames/..%2Fx.mp4"},
        {TavoLark::ListedImageAddress("keepcards/k7d2x9/My Photo.jpg"),
         "http://127.0.0.1:1/photowall/keepcards/k7d2x9/My%20Photo.jpg"},
        {TavoLark::ListedImageAddress("w1.jpg?x=1"), "http://127.0.0.1:1/photowall/w1.jpg%3Fx=1"},
        {TavoLark::VideoFileAddress(video, "my ride.mp4"), "http://video1.localhost:1/video/Parco%20Nord/20260614/V1/my%20ride.mp4"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.address, c.expected);
}

// A slash is treated in two ways. FrameAddress takes its text as one piece, so "../x.mp4" is
// encoded and accepted above, whereas ListedImageAddress splits at slashes, so a "..", or an empty
// part as in "a//b.jpg", is refused.
TEST_F(ServicesAddresses, PiecesThatNameNoFileAreRefused) {
    // Kept as functions so that each call happens inside EXPECT_THROW; called directly, the first
    // would throw while the table is being built.
    const std::vector<std::function<std::string()>> refused = {
        [] { return TavoLark::PhotoFolderFileAddress("..", "config.ini"); },
        [] { return TavoLark::PhotoFolderFileAddress(".", "config.ini"); },
        [] { return TavoLark::PhotoFolderFileAddress("", "config.ini"); },
        [] { return TavoLark::PhotoFolderFileAddress("f", ".."); },
        [] { return TavoLark::FrameAddress(""); },
        [] { return TavoLark::ListedImageAddress("keepcards/../../etc/passwd"); },
        [] { return TavoLark::ListedImageAddress("/root.jpg"); },
        [] { return TavoLark::ListedImageAddress("a//b.jpg"); },
        [] { return TavoLark::ListedImageAddress(""); },
        [] { return TavoLark::VideoFileAddress({"1", "p", "d", "v", ""}, ".."); },
    };
    for (std::size_t i = 0; i < refused.size(); ++i) {
        EXPECT_THROW(refused[i](), std::invalid_argument) << i;
    }
}

} // namespace
