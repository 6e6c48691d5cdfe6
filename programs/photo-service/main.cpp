// photo-service: the stand-in of the maker's photo servers, on 127.0.0.1.
//   photo-service --content DIR [--port N] [--namespace URI] [--quiet]
//   photo-service --generate-sample DIR [--force]
//   photo-service --generate-large FILE --size-mib N
//   photo-service --camera-frame FILE [--print PHOTO]
// When serving, it prints "photo-service listening on 127.0.0.1:PORT" once it accepts connections,
// one line per request after that, and stops cleanly on SIGINT or SIGTERM. Usage errors exit with 2.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>

#include <CLI/CLI.hpp>

#include "photoservice/CameraFrame.h"
#include "photoservice/Content.h"
#include "photoservice/Sample.h"
#include "photoservice/Server.h"

namespace {
constexpr int USAGE_ERROR = 2;
}

int main(int argc, char** argv) {
    CLI::App app{"photo-service: a stand-in of the photo servers on 127.0.0.1"};
    std::string contentFolder;
    std::string sampleFolder;
    std::string largeFile;
    std::string cameraFrame;
    std::string print;
    int port = 0;
    std::uint64_t sizeMib = 1024;
    std::string serviceNamespace(PhotoService::DEFAULT_NAMESPACE);
    bool quiet = false;
    bool force = false;
    auto* content = app.add_option("--content", contentFolder, "serve the content folder DIR (DIR/manifest.json)");
    auto* sample = app.add_option("--generate-sample", sampleFolder, "write sample content into DIR and exit");
    auto* large = app.add_option("--generate-large", largeFile, "write a large file of random bytes and exit");
    int photowallImages = 0;
    app.add_option("--photowall-images", photowallImages,
                   "with --generate-sample: also the photowall pwlarge00001 of N photos (e.g. 100000)")
        ->check(CLI::Range(1, 10'000'000))
        ->needs(sample);
    auto* frame = app.add_option("--camera-frame", cameraFrame,
                                 "write a camera picture (JPEG) of a park scene and exit");
    app.add_option("--print", print, "the photo the camera picture holds, at an angle and less lit")->needs(frame);
    app.add_flag("--force", force, "let --generate-sample replace the content of a folder that is not empty")
        ->needs(sample);
    app.add_option("--size-mib", sizeMib, "size of --generate-large in MiB (default 1024)")->needs(large);
    app.add_option("--port", port, "port on 127.0.0.1 (default: one the system chooses)")
        ->check(CLI::Range(0, 65535))
        ->needs(content);
    app.add_option("--namespace", serviceNamespace, "namespace URI of the SOAP main service")->needs(content);
    app.add_flag("--quiet", quiet, "no request log")->needs(content);
    content->excludes(sample)->excludes(large)->excludes(frame);
    sample->excludes(large)->excludes(frame);
    large->excludes(frame);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& error) {
        std::cerr << "photo-service: " << error.what() << " (run with --help for more information)\n";
        return USAGE_ERROR;
    }

    try {
        if (!sampleFolder.empty()) {
            std::error_code ignored;
            if (!force && std::filesystem::exists(sampleFolder) && !std::filesystem::is_empty(sampleFolder, ignored)) {
                std::cerr << "photo-service: " << sampleFolder << " is not empty: pass --force to replace its content\n";
                return 1;
            }
            PhotoService::Content written = PhotoService::GenerateSample(sampleFolder);
            if (photowallImages > 0) {
                written = PhotoService::AddLargePhotowall(sampleFolder, photowallImages);
                std::cout << "photowall " << PhotoService::LARGE_PHOTOWALL_CODE << " of " << photowallImages
                          << " photos added" << std::endl;
            }
            std::cout << "sample content written to " << written.Root.string() << std::endl;
            return 0;
        }
        if (!cameraFrame.empty()) {
            PhotoService::WriteCameraFrame(cameraFrame, print);
            std::cout << "camera picture written to " << cameraFrame << std::endl;
            return 0;
        }
        if (!largeFile.empty()) {
            PhotoService::WriteLargeFile(largeFile, sizeMib * 1024 * 1024);
            std::cout << "wrote " << sizeMib << " MiB to " << largeFile << std::endl;
            return 0;
        }
        if (contentFolder.empty()) {
            std::cerr << "photo-service: give --content DIR, --generate-sample DIR or --generate-large FILE\n"
                      << app.help();
            return USAGE_ERROR;
        }

        // The signals are taken by sigwait below; every thread started from here on blocks them.
        sigset_t stopSignals;
        sigemptyset(&stopSignals);
        sigaddset(&stopSignals, SIGINT);
        sigaddset(&stopSignals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

        std::mutex outputMutex;
        PhotoService::ServerOptions options;
        options.Port = port;
        options.Namespace = serviceNamespace;
        if (!quiet) {
            options.Log = [&outputMutex](const std::string& line) {
                std::lock_guard lock(outputMutex);
                std::cout << line << std::endl;
            };
        }
        PhotoService::Server server(PhotoService::Content::Load(contentFolder), options);
        server.Start();
        {
            std::lock_guard lock(outputMutex);
            std::cout << "photo-service listening on 127.0.0.1:" << server.Port() << std::endl;
        }
        int received = 0;
        sigwait(&stopSignals, &received);
        server.Stop();
        std::lock_guard lock(outputMutex);
        std::cout << "photo-service stopped (" << (received == SIGINT ? "SIGINT" : "SIGTERM") << ")" << std::endl;
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "photo-service: " << error.what() << std::endl;
        return 1;
    }
}
