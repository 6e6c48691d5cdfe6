#pragma once

#include "app/AppTestSupport.h"
#include "services/PhotoServiceEnvironment.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/Component.h"
#include "engine/Log.h"
#include "engine/Settings.h"
#include "records/Gallery.h"
#include "services/Globals.h"

namespace ViewsTest {

// The application started up to "Home" on fresh folders, the video servers pointed at the
// in-process photo-service; a test then opens the view it drives.
class ViewFixture : public AppTest::AppFixture {
protected:
    void SetUp() override {
        TestSupport::PhotoServiceEnvironment::Reset();
        AppFixture::SetUp();
        TavoLark::Globals::RemoteVideoBaseUrl =
            ".localhost:" + std::to_string(TestSupport::PhotoServiceEnvironment::Server().Port()) + "/video/";
        Start();
        RunToHome();
    }
    void TearDown() override {
        AppFixture::TearDown();
        TavoLark::Globals::QrParams.clear();
        TavoLark::Globals::RemoteVideoBaseUrl.clear();
    }

    std::filesystem::path Media() const { return data / "Images"; }

    void Open(const std::string& screen) {
        ASSERT_TRUE(loop->LoadScreenNow(screen)) << screen;
    }

    template <class T>
    T& Controller(const std::string& object) const {
        T* component = Object(object).GetComponent<T>();
        EXPECT_NE(component, nullptr) << object;
        return *component;
    }

    bool Shown(const std::string& name) const { return Object(name).ActiveInHierarchy(); }

    // Runs frames in real time while downloads run on their client's thread.
    bool RunInRealTimeUntil(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            loop->Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
};

} // namespace ViewsTest
