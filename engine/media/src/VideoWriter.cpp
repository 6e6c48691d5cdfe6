/*
 * Writes a video clip by starting ffmpeg as a child process and feeding it raw RGB pictures
 * through a pipe to its standard input. For each frame the caller's paint function fills a
 * picture, whose bytes are then written whole; closing the pipe tells ffmpeg that the clip is
 * complete. The call blocks until the child has ended, and a failure to start it, feed it or
 * finish is thrown as an EngineError.
 */
#include "engine/VideoWriter.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/Error.h"

extern char** environ;

namespace Engine {

namespace {

// Keeps SIGPIPE from ending the program while this thread writes into a pipe whose reader may have
// gone; a SIGPIPE raised meanwhile is taken away before the mask is restored.
class PipeSignalBlock {
public:
    PipeSignalBlock() {
        sigemptyset(&_pipe);
        sigaddset(&_pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &_pipe, &_previous);
    }
    ~PipeSignalBlock() {
        // A zero timeout makes sigtimedwait a poll: it takes a pending SIGPIPE or returns at once.
        const timespec none{0, 0};
        while (sigtimedwait(&_pipe, nullptr, &none) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &_previous, nullptr);
    }
    PipeSignalBlock(const PipeSignalBlock&) = delete;
    PipeSignalBlock& operator=(const PipeSignalBlock&) = delete;

private:
    sigset_t _pipe;
    sigset_t _previous;
};

// Repeats until all bytes are out, since write may accept only a part or be interrupted by a
// signal. False means a real error, such as a reader that has gone.
bool WriteAll(int descriptor, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(descriptor, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

void WriteVideoClip(const std::filesystem::path& file, const ClipOptions& options,
                    const std::function<void(int index, Image& picture)>& paint) {
    const std::string size = std::to_string(options.Width) + "x" + std::to_string(options.Height);
    const std::string rate = std::to_string(options.FramesPerSecond);
    std::vector<std::string> arguments = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                                          "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", size, "-r", rate, "-i", "pipe:0"};
    if (options.ToneHz > 0) {
        // The tone lasts as long as the pictures: 75 frames at 30 per second make 2.5 s.
        const double seconds = static_cast<double>(options.Frames) / options.FramesPerSecond;
        arguments.insert(arguments.end(), {"-f", "lavfi", "-i",
                                           "sine=frequency=" + std::to_string(options.ToneHz) + ":sample_rate=48000:duration=" +
                                               std::to_string(seconds),
                                           "-c:a", "aac", "-b:a", "64k"});
    }
    arguments.insert(arguments.end(), {"-c:v", "libx264", "-preset", "veryfast", "-crf", std::to_string(options.Quality),
                                       "-pix_fmt", options.PixelFormat, "-movflags", "+faststart", file.string()});

    int pipeEnds[2];
    // Close-on-exec keeps the write end out of ffmpeg; holding a copy itself, it would never see
    // the end of its input. The dup2 copy on standard input stays open.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw EngineError("Cannot write " + file.string() + ": no pipe to ffmpeg");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], STDIN_FILENO);
    std::vector<char*> argv;
    // These pointers lead into arguments, which must stay unchanged until the spawn returns.
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int started = posix_spawnp(&child, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[0]);
    if (started != 0) {
        ::close(pipeEnds[1]);
        throw EngineError("Cannot write " + file.string() + ": cannot start ffmpeg: " + std::strerror(started));
    }
    bool fed = true;
    {
        // Begins after the spawn, so ffmpeg does not inherit the blocked signal.
        PipeSignalBlock block;
        // One picture serves all frames, so paint finds the previous frame in it. Its size must
        // stay the same, because ffmpeg cuts the stream into frames by byte count.
        Image picture(options.Width, options.Height, 3);
        try {
            for (int index = 0; index < options.Frames && fed; ++index) {
                paint(index, picture);
                fed = WriteAll(pipeEnds[1], picture.Pixels().data(), picture.Pixels().size());
            }
        } catch (...) {
            ::close(pipeEnds[1]);
            ::kill(child, SIGTERM);
            // Reaps the child before the exception goes on, so no zombie process remains.
            while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
            }
            throw;
        }
        ::close(pipeEnds[1]);
    }
    int status = 0;
    // The write end is closed by now; waiting with it open would leave ffmpeg waiting for input
    // and this thread for ffmpeg.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!fed || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw EngineError("Cannot write " + file.string() + ": ffmpeg failed");
    }
}

} // namespace Engine
