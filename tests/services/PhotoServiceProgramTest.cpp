/*
 * Runs the photo-service program as a real child process and checks what a caller sees of it: its
 * lines of output, its exit codes and its reaction to signals. Child starts the program and joins
 * its output and error streams in one pipe; a test reads the expected lines in order and then
 * waits for the exit code. The fixture supplies a folder name of its own for each test and removes
 * the folder afterwards. Reading the ready line first is what makes it possible to connect without
 * a delay or a fixed port.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string PROGRAM = TAVOLARK_BINARY_DIR "/programs/photo-service/photo-service";

// The photo-service program as a child process whose output is read line by line.
class Child {
public:
    // The process is forked and then replaced by the program, with both its output streams sent
    // into the pipe, so Line() returns error messages and normal lines alike.
    explicit Child(const std::vector<std::string>& arguments) {
        int pipeEnds[2];
        if (::pipe(pipeEnds) != 0) throw std::runtime_error("no pipe");
        _pid = ::fork();
        if (_pid == 0) {
            ::dup2(pipeEnds[1], STDOUT_FILENO);
            ::dup2(pipeEnds[1], STDERR_FILENO);
            ::close(pipeEnds[0]);
            ::close(pipeEnds[1]);
            // The first entry is the program's own path by convention, and execv needs a null
            // pointer after the last. It takes non-const pointers but does not change the text,
            // hence the casts.
            std::vector<char*> argv{const_cast<char*>(PROGRAM.c_str())};
            for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            ::execv(PROGRAM.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(pipeEnds[1]);
        // The parent has closed its own writing end by now, so the stream ends when the child
        // exits. With that end left open, Line() would wait forever instead of returning "".
        _output = ::fdopen(pipeEnds[0], "r");
    }
    // A child nobody waited for, such as one left by a failed assertion, is killed and reaped here
    // so that it does not outlive the test.
    ~Child() {
        if (_pid > 0) {
            ::kill(_pid, SIGKILL);
            ::waitpid(_pid, nullptr, 0);
        }
        if (_output) std::fclose(_output);
    }
    // A copy would kill the same process and close the same stream a second time.
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The next line of output without its line feed; "" at the end.
    std::string Line() {
        std::string line;
        // Blocks until a line feed or the end of output. An empty line therefore looks the same as
        // the end. `c` is an int so that EOF stays distinct from every byte value.
        for (int c; (c = std::fgetc(_output)) != EOF && c != '\n';) line += static_cast<char>(c);
        return line;
    }
    // Call it only before Wait(), which sets _pid to -1; kill with -1 addresses every process the
    // user may signal.
    void Signal(int number) const { ::kill(_pid, number); }
    // The exit status (-1 when killed by a signal).
    int Wait() {
        int status = 0;
        ::waitpid(_pid, &status, 0);
        // Marks the child as reaped, so the destructor does not signal a process number the system
        // may have given to another process.
        _pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t _pid = -1;
    FILE* _output = nullptr;
};

class ServicesPhotoServiceProgram : public ::testing::Test {
protected:
    ServicesPhotoServiceProgram() {
        std::random_device seed;
        // Only the name is chosen here. The folder is not created, because the first test needs
        // the generator to create it and the others make it themselves.
        _folder = fs::temp_directory_path() / ("photo-service-program-" + std::to_string(seed()));
    }
    ~ServicesPhotoServiceProgram() override {
        std::error_code ignored;
        // The form with an error code does not report failures by throwing, which matters in a
        // destructor.
        fs::remove_all(_folder, ignored);
    }
    fs::path _folder;
};

TEST_F(ServicesPhotoServiceProgram, ServesGeneratedSampleAndStopsOnSignals) {
    {
        Child generate({"--generate-sample", _folder.string()});
        EXPECT_EQ(generate.Line(), "sample content written to " + _folder.string());
        EXPECT_EQ(generate.Wait(), 0);
    }
    // Each signal gets a fresh server on the same content, since the first one has exited by then.
    for (int signal : {SIGTERM, SIGINT}) {
        Child serve({"--content", _folder.string()});
        const std::string ready = serve.Line();
        ASSERT_EQ(ready.rfind("photo-service listening on 127.0.0.1:", 0), 0u) << ready;
        const int port = std::stoi(ready.substr(ready.rfind(':') + 1));
        httplib::Client client("127.0.0.1", port);
        auto config = client.Get("/photos/f9a3b7c1/config.ini");
        ASSERT_TRUE(config);
        EXPECT_EQ(config->status, 200);
        const std::string logged = serve.Line();
        // Only the start is compared, since what follows the opening bracket is not fixed. Reading
        // this line also takes it out of the pipe, so the next one read is the stop message.
        EXPECT_EQ(logged.rfind("GET /photos/f9a3b7c1/config.ini host=127.0.0.1:" + std::to_string(port) + " -> 200 (", 0), 0u)
            << logged;
        serve.Signal(signal);
        EXPECT_EQ(serve.Line(), std::string("photo-service stopped (") + (signal == SIGINT ? "SIGINT" : "SIGTERM") + ")");
        EXPECT_EQ(serve.Wait(), 0);
    }
}

// Exit code 1 stands for a run that failed and 2 for wrong arguments.
TEST_F(ServicesPhotoServiceProgram, GivenPortAndClearErrors) {
    Child missing({"--content", (_folder / "nowhere").string()});
    EXPECT_EQ(missing.Line(), "photo-service: Cannot read the manifest " + (_folder / "nowhere" / "manifest.json").string());
    EXPECT_EQ(missing.Wait(), 1);

    Child nothing({});
    EXPECT_EQ(nothing.Line(), "photo-service: give --content DIR, --generate-sample DIR or --generate-large FILE");
    EXPECT_EQ(nothing.Wait(), 2);

    fs::create_directories(_folder);
    std::ofstream(_folder / "manifest.json") << "{}";
    Child first({"--content", _folder.string(), "--quiet"});
    const std::string ready = first.Line();
    ASSERT_EQ(ready.rfind("photo-service listening on 127.0.0.1:", 0), 0u) << ready;
    const std::string port = ready.substr(ready.rfind(':') + 1);
    // The first server is still running and holds the port. It is never waited for; its destructor
    // ends it when the test returns.
    Child second({"--content", _folder.string(), "--port", port});
    EXPECT_EQ(second.Line(), "photo-service: Cannot listen on 127.0.0.1:" + port + ": Address already in use");
    EXPECT_EQ(second.Wait(), 1);
}

TEST_F(ServicesPhotoServiceProgram, SampleContentNeverReplacesAFolderUnasked) {
    fs::create_directories(_folder);
    std::ofstream(_folder / "manifest.json") << "{\"keepcards\": []}";
    // The order counts: the refused calls come first and must leave the manifest byte for byte as
    // it was, and the forced one, which replaces it, comes last.
    const struct {
        std::vector<std::string> arguments;
        std::string line;
        int exitCode;
    } cases[] = {
        {{"--generate-sample", _folder.string()},
         "photo-service: " + _folder.string() + " is not empty: pass --force to replace its content", 1},
        {{"--force"}, "photo-service: --force requires --generate-sample (run with --help for more information)", 2},
        {{"--port", "80"}, "photo-service: --port requires --content (run with --help for more information)", 2},
        {{"--generate-sample", _folder.string(), "--force"}, "sample content written to " + _folder.string(), 0},
    };
    for (const auto& c : cases) {
        Child child(c.arguments);
        EXPECT_EQ(child.Line(), c.line);
        EXPECT_EQ(child.Wait(), c.exitCode);
        if (c.exitCode != 0) {
            std::ifstream manifest(_folder / "manifest.json");
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(manifest), {}), "{\"keepcards\": []}");
        }
    }
}

} // namespace
