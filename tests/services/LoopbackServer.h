#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include <httplib.h>

namespace TestSupport {

// A cpp-httplib server on 127.0.0.1 at a port the system chooses, running on its own thread for
// the life of the object. Routes are added to Routes() before Start().
class LoopbackServer {
public:
    LoopbackServer() = default;
    ~LoopbackServer() { Stop(); }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    httplib::Server& Routes() { return _server; }

    void Start() {
        _port = _server.bind_to_any_port("127.0.0.1");
        if (_port <= 0) throw std::runtime_error("the loopback server could not bind");
        _thread = std::thread([this] { _server.listen_after_bind(); });
        while (!_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    void Stop() {
        if (!_thread.joinable()) return;
        _server.stop();
        _thread.join();
    }

    int Port() const { return _port; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(_port) + path;
    }

private:
    httplib::Server _server;
    std::thread _thread;
    int _port = 0;
};

// Holds handlers back until released (or a guard of a minute passes), so a slow reply never
// keeps a test waiting once the test is over.
class Gate {
public:
    void Wait() {
        std::unique_lock lock(_mutex);
        _changed.wait_for(lock, std::chrono::minutes(1), [this] { return _open; });
    }
    void Open() {
        {
            std::lock_guard lock(_mutex);
            _open = true;
        }
        _changed.notify_all();
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    bool _open = false;
};

} // namespace TestSupport
