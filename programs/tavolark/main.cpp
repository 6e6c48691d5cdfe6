// tavolark: the application on its own engine, driven from the terminal by a visitor or a script.
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Application.h"
#include "engine/Camera.h"
#include "engine/Files.h"
#include "engine/Folders.h"
#include "engine/FrameLoop.h"
#include "engine/Settings.h"
#include "engine/Terminal.h"
#include "engine/Window.h"

namespace {

constexpr int USAGE_ERROR = 2;
// The exit code when another tavolark uses the data folder.
constexpr int FOLDER_IN_USE_EXIT = 3;

// The private folder when --data is not given: the user's data directory.
std::filesystem::path DefaultDataFolder() {
    // The second test skips a variable that is set but empty; without it the result would be the
    // relative path tavolark.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) return std::filesystem::path(data) / "tavolark";
    if (const char* home = std::getenv("HOME"); home && *home) {
        return std::filesystem::path(home) / ".local" / "share" / "tavolark";
    }
    // With neither variable usable, the data goes under the directory the program was started
    // from, so the folder then depends on where it is run.
    return std::filesystem::current_path() / "tavolark-data";
}

} // namespace

int main(int argc, char** argv) {
    CLI::App cli{"tavolark: the photo application, run headless; commands come from a script or the terminal"};
    cli.require_subcommand(1);
    std::string install = TAVOLARK_DEFAULT_INSTALL;
    std::string data;
    std::string settings;
    cli.add_option("--install", install, "Installation folder (default: the built assets)");
    cli.add_option("--data", data, "Private writable folder (default: under the user's data directory)");
    cli.add_option("--settings", settings, "Settings file (default: settings.json of the installation folder)");
    bool debug = false;
    cli.add_flag("--debug", debug, "Write the debug log lines (the setting IsDebug)");

    std::string script;
    bool fast = false;
    auto* run = cli.add_subcommand("run", "Run the application; commands one a line (help lists them)");
    run->add_option("--script", script, "Read the commands from this file instead of the terminal");
    run->add_flag("--fast", fast,
                  "Run frames as fast as possible instead of in real time (in real time while the network is awaited)");
    std::string camera;
    run->add_option("--camera", camera,
                    "A live camera from the start: a video file (looped) or a V4L2 device such as /dev/video0");
    bool window = false;
    run->add_flag("--window", window,
                  "Show the application in a window, driven with the mouse and keys, the script (if any), then "
                  "the terminal");

    cli.footer("run: tavolark run [--script FILE] [--fast] [--window]; tavolark run --help tells more.");

    try {
        cli.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return cli.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return cli.exit(help);
    } catch (const CLI::ParseError& error) {
        // A word where the subcommand belongs is left over, not named, by the parser.
        const std::vector<std::string> left = cli.remaining();
        const bool unknownSubcommand = !left.empty() && cli.get_subcommands().empty() && left.front().rfind('-', 0) != 0;
        std::cerr << "tavolark: " << (unknownSubcommand ? "unknown subcommand " + left.front() : std::string(error.what()))
                  << " (run with --help for more information)\n";
        return USAGE_ERROR;
    }

    try {
        if (!std::filesystem::is_directory(install)) {
            std::cerr << "tavolark: the installation folder " << install << " does not exist\n";
            return USAGE_ERROR;
        }
        Engine::Folders::SetInstallation(install);
        Engine::Folders::SetPrivate(data.empty() ? DefaultDataFolder() : std::filesystem::path(data));
        std::filesystem::create_directories(Engine::Folders::Private());
        // Two processes on one folder would write over each other's downloads.
        std::optional<Engine::FolderLock> folderLock;
        try {
            folderLock.emplace(Engine::Folders::Private());
        } catch (const Engine::FolderInUse& busy) {
            std::cerr << "tavolark: " << busy.what() << "\n";
            return FOLDER_IN_USE_EXIT;
        }

        const std::filesystem::path settingsFile =
            settings.empty() ? Engine::Folders::Installation() / std::string(Engine::Settings::FILE_NAME)
                             : std::filesystem::path(settings);
        if (!settings.empty() || std::filesystem::exists(settingsFile)) Engine::Settings::Load(settingsFile);
        if (debug) Engine::Settings::SetFlag("IsDebug", true);
        TavoLark::SetUpApplication();

        std::ifstream scriptFile;
        if (!script.empty()) {
            scriptFile.open(script);
            if (!scriptFile) {
                std::cerr << "tavolark: cannot read the script " << script << "\n";
                return USAGE_ERROR;
            }
        }

        Engine::FrameLoop loop(Engine::FrameLoopOptions{.FrameStep = 1.0 / 60.0, .Paced = !fast, .PaceWhileWaiting = fast});
        if (!loop.LoadScreenNow(TavoLark::FIRST_SCREEN)) return 1;
        if (!camera.empty()) {
            try {
                Engine::LiveCamera::Start(camera, true);
            } catch (const Engine::EngineError& error) {
                std::cerr << "tavolark: " << error.what() << "\n";
                return 2;
            }
        }

        // The components of each screen add their own commands (Component::AddCommand).
        Engine::Terminal terminal(loop);
        // A visitor at the terminal gets a prompt; lines piped in are taken as they come.
        const bool prompt = isatty(STDIN_FILENO) == 1;
        if (!window) {
            if (script.empty()) return terminal.RunInteractive(STDIN_FILENO, std::cout, std::cerr, prompt, false);
            return terminal.Run(scriptFile, std::cout, std::cerr, true);
        }

        std::unique_ptr<Engine::Window> shown;
        try {
            shown = std::make_unique<Engine::Window>("Tavolark");
        } catch (const Engine::RenderError& error) {
            std::cerr << "tavolark: cannot show the window: " << error.what() << "\n";
            return 1;
        }
        // Each frame takes the window's events first and shows the screen as the last frame left it.
        const Engine::FramePump windowPump = loop.AddFramePump([&] {
            if (!shown->PumpEvents()) loop.Quit();
            shown->Present(loop.CurrentScreen());
        });
        if (!script.empty()) {
            if (const int status = terminal.Run(scriptFile, std::cout, std::cerr, true); status != 0) return status;
            if (terminal.Finished()) return 0;
        }
        // The window stays until it is closed or the application quits; the terminal meanwhile
        // takes commands too.
        return terminal.RunInteractive(STDIN_FILENO, std::cout, std::cerr, prompt, true);
    } catch (const std::exception& error) {
        std::cerr << "tavolark: " << error.what() << "\n";
        return 1;
    }
}
