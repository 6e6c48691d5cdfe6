#include "services/FileManager.h"

#include "engine/FileWriter.h"
#include "engine/Files.h"
#include "engine/FrameLoop.h"
#include "engine/Log.h"
#include "services/Globals.h"
#include "services/Thumbnail.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <fstream>
#include <system_error>
#include <utility>

namespace TavoLark {
namespace {

bool EndsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

} // namespace

FileManager::~FileManager() {
    const bool underWay = request && !request->IsDone();
    // Ends the transfer; the client calls nothing back any more.
    _pump.Reset();
    _client.reset();
    if (underWay) {
        try {
            DeleteFile();
        } catch (...) {
            // Nothing escapes a destructor; the next attempt starts the partial file afresh.
        }
    }
}

std::string FileManager::MediaFileNameProblem(std::string_view name) {
    // The longest name written for it: the thumbnail's temporary, "tn_" + name + ".tmp<pid>-<n>".
    return Engine::PlainFileNameProblem(
        name, Thumbnail::PREFIX.size() + std::max(PART_SUFFIX.size(), Engine::TEMPORARY_SUFFIX_BYTES));
}

void FileManager::Register() {
    Engine::ComponentRegistry::Add<FileManager>("FileManager");
}

void FileManager::Configure(Engine::ComponentSettings& settings) {
    LoadingBarContainer = settings.Object("LoadingBarContainer");
    LoadingBar = settings.ComponentOn<Engine::FillImage>("LoadingBar");
    LoadingProgressText = settings.ComponentOn<Engine::Label>("LoadingProgressText");
}

Engine::HttpClient& FileManager::Client() {
    if (!_client) {
        _client = std::make_unique<Engine::HttpClient>();
        _pump = Engine::FrameLoop::Current().AddFramePump([client = _client.get()] { client->Pump(); });
    }
    return *_client;
}

std::filesystem::path FileManager::FilePath() const {
    return std::filesystem::path(Globals::PersistentDataPath) / _downloadFileName;
}

std::filesystem::path FileManager::PartPath() const {
    std::filesystem::path part = FilePath();
    part += PART_SUFFIX;
    return part;
}

Engine::Task<bool> FileManager::DownloadFile(std::string url, std::string downloadFileName) {
    return Own(Download(std::move(url), std::move(downloadFileName)));
}

Engine::Task<bool> FileManager::Download(std::string url, std::string downloadFileName) {
    // A transfer whose routine was ended must not write into the file of this one.
    AbortDownload();
    _downloadFileName = std::move(downloadFileName);
    result = false;
    Engine::Log::Debug(Engine::LogLevel::Info, "Filename: " + _downloadFileName);

    if (const std::string problem = MediaFileNameProblem(_downloadFileName); !problem.empty()) {
        Engine::Log::Error("Refused download file name \"" + Engine::PrintableFileName(_downloadFileName) +
                           "\": " + problem);
        co_return false;
    }
    if (Globals::PersistentDataPath.empty()) {
        // Before start-up has set the media folder: a relative path would land in the working folder.
        Engine::Log::Error("No media folder to download \"" + _downloadFileName + "\" into");
        co_return false;
    }

    std::error_code error;
    if (std::filesystem::is_regular_file(FilePath(), error)) {
        Engine::Log::Debug(Engine::LogLevel::Info, "File already downloaded!");
        if (LoadingBar) {
            LoadingBar->SetFillAmount(1.0);
        }
        if (LoadingProgressText) {
            LoadingProgressText->Text = "100%";
        }
        result = true;
    } else {
        Engine::Log::Debug(Engine::LogLevel::Info, "url: " + url);
        if (LoadingBarContainer) {
            LoadingBarContainer->SetActive(true);
        }
        _head.clear();
        _rejected = false;
        // A partial file left by an earlier run (a crash, a stop) starts afresh.
        std::filesystem::remove(PartPath(), error);

        Engine::HttpRequestOptions options;
        options.Url = url;
        options.ConnectTimeout = ConnectTimeout;
        options.Timeout = Timeout;
        options.DisableCache = true;
        options.UseStreaming = true;
        // The client writes the body into the partial file as it comes, so no part of it waits in
        // memory; only its first bytes come here, for the web-page test.
        options.StreamFile = PartPath();
        options.StreamFragmentSize = HTML_SIGNATURE.size();
        Engine::Signal over;
        try {
            request = Client().Send(
                std::move(options),
                [this, over](Engine::HttpRequest& current) mutable {
                    OnRequestEvent(current);
                    if (current.State() != Engine::HttpRequestState::Processing) {
                        over.Set();
                    }
                },
                [this](Engine::HttpRequest& current, std::int64_t downloaded, std::int64_t length) {
                    OnDownloadProgress(current, downloaded, length);
                });
        } catch (const std::exception& sendError) {
            // An address the client cannot fetch (not http or https).
            Engine::Log::Debug(Engine::LogLevel::Error, std::string("Request Finished with Error! ") + sendError.what() + "\n");
            over.Set();
        }
        co_await over;

        co_await GenerateThumbnails();
    }

    if (LoadingBarContainer) {
        LoadingBarContainer->SetActive(false);
    }
    co_return result;
}

void FileManager::OnRequestEvent(Engine::HttpRequest& current) {
    using State = Engine::HttpRequestState;
    switch (current.State()) {
    case State::Queued:
        break;
    case State::Processing:
        ProcessFragments(current.TakeFragments());
        break;
    case State::Finished:
        Engine::Log::Debug(Engine::LogLevel::Info, "Request Finished Successfully!\n");
        if (current.Response().IsSuccess()) {
            ProcessFragments(current.TakeFragments());
            // The client streams from the first body byte on, so an empty body is not a stream.
            const bool whole = current.Response().IsStreamFinished || _head.empty();
            if (whole && !_rejected) {
                CompleteFile();
                return;
            }
            if (_rejected) {
                // A web page that came whole with the final state: there was nothing left to abort.
                DeleteFile();
                request.reset();
                return;
            }
        }
        // An error page never takes the file's name.
        DeleteFile();
        break;
    case State::Error:
        if (current.WriteFailed()) {
            Engine::Log::Error(current.ErrorMessage());
        }
        // The message and a line feed; a C++ error carries no stack trace to follow it.
        Engine::Log::Debug(Engine::LogLevel::Error, "Request Finished with Error! " +
                   (current.ErrorMessage().empty() ? std::string("No Exception") : current.ErrorMessage() + "\n"));
        DeleteFile();
        request.reset();
        break;
    case State::Aborted:
        Engine::Log::Debug(Engine::LogLevel::Warning, "Request Aborted!");
        request.reset();
        DeleteFile();
        break;
    case State::ConnectionTimedOut:
        Engine::Log::Debug(Engine::LogLevel::Error, "Connection Timed Out!");
        DeleteFile();
        request.reset();
        break;
    case State::TimedOut:
        Engine::Log::Debug(Engine::LogLevel::Error, "Processing the request Timed Out!");
        DeleteFile();
        request.reset();
        break;
    }
}

void FileManager::CompleteFile() {
    std::error_code error;
    // A body of no bytes wrote no fragment; the file exists all the same.
    if (!std::filesystem::exists(PartPath(), error)) {
        try {
            Engine::FileWriter(PartPath(), Engine::FileWriter::Mode::Append).Close();
        } catch (const std::filesystem::filesystem_error& failure) {
            Engine::Log::Error("Cannot write " + PartPath().string() + ": " + failure.code().message());
            DeleteFile();
            return;
        }
    }
    std::filesystem::rename(PartPath(), FilePath(), error);
    if (error) {
        Engine::Log::Error("Cannot move the download into place at " + FilePath().string() + ": " +
                           error.message());
        DeleteFile();
        return;
    }
    result = true;
    request.reset();
}

void FileManager::DeleteFile() {
    std::error_code ignored;
    std::filesystem::remove(PartPath(), ignored);
}

void FileManager::AbortDownload() {
    if (request) {
        request->Abort();
    }
}

void FileManager::OnDownloadProgress(Engine::HttpRequest&, std::int64_t downloaded, std::int64_t length) {
    if (length <= 0) {
        return;
    }
    if (LoadingBar) {
        LoadingBar->SetFillAmount(static_cast<float>(downloaded) / static_cast<float>(length));
    }
    if (LoadingProgressText) {
        const double percent = static_cast<double>(downloaded) / static_cast<double>(length) * 100.0;
        LoadingProgressText->Text = std::to_string(std::llround(percent)) + "%";
    }
}

void FileManager::ProcessFragments(std::vector<Engine::HttpFragment> fragments) {
    if (fragments.empty() || _rejected) {
        return;
    }
    // The web-page test needs the file's first bytes, which may come in several short fragments.
    for (const Engine::HttpFragment& fragment : fragments) {
        if (_head.size() >= HTML_SIGNATURE.size()) {
            break;
        }
        const std::size_t take = std::min(HTML_SIGNATURE.size() - _head.size(), fragment.size());
        _head.append(fragment.begin(), fragment.begin() + static_cast<std::ptrdiff_t>(take));
    }
    if (_head == HTML_SIGNATURE) {
        Engine::Log::Debug(Engine::LogLevel::Error, "HTML FOUND!");
        _rejected = true;
        AbortDownload();
    }
}

Engine::Routine FileManager::GenerateThumbnails() {
    if (!result || EndsWith(_downloadFileName, "mp4") || EndsWith(_downloadFileName, "ini")) {
        co_return;
    }
    Engine::Log::Debug(Engine::LogLevel::Info, "Generating thumbnail");
    const std::string thumbnail =
        Globals::PersistentDataPath + std::string(Thumbnail::PREFIX) + _downloadFileName;
    try {
        Thumbnail::Write(FilePath(), thumbnail);
        Engine::Log::Debug(Engine::LogLevel::Info, "Save thumbnail to " + thumbnail);
    } catch (const std::exception&) {
        Engine::Log::Debug(Engine::LogLevel::Error, "ERROR saving thumbnail to " + thumbnail);
    }
}

} // namespace TavoLark
