/*
 * Decodes a clip or a V4L2 device with FFmpeg on a thread started by the constructor, and hands
 * pictures and sound to the presenting side through two bounded queues. Decode() opens and checks
 * the input, then takes each packet through its codec, a converter and a wait for room, which
 * TakeFrame() and TakeSound() make. _mutex guards the queues and flags; _changed is signalled in
 * both directions. Seek() clears the queues and leaves a request that the decoding thread carries
 * out, and the serial number keeps output of the old timeline out of the new one.
 */
#include "MediaDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/Sound.h"

namespace Engine::Detail {

namespace {

// FFmpeg's free functions mostly take the address of the pointer and null it, so these deleters
// pass the address of their own by-value parameter.
struct FormatCloser {
    void operator()(AVFormatContext* context) const noexcept { avformat_close_input(&context); }
};
struct CodecCloser {
    void operator()(AVCodecContext* context) const noexcept { avcodec_free_context(&context); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const noexcept { av_frame_free(&frame); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const noexcept { av_packet_free(&packet); }
};
struct ScaleFree {
    void operator()(SwsContext* context) const noexcept { sws_freeContext(context); }
};
struct ResampleFree {
    void operator()(SwrContext* context) const noexcept { swr_free(&context); }
};
using FormatPointer = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPointer = std::unique_ptr<AVCodecContext, CodecCloser>;
using FramePointer = std::unique_ptr<AVFrame, FrameFree>;
using PacketPointer = std::unique_ptr<AVPacket, PacketFree>;
using ScalePointer = std::unique_ptr<SwsContext, ScaleFree>;
using ResamplePointer = std::unique_ptr<SwrContext, ResampleFree>;

// The stream could not be played; the message is the reason.
class Unplayable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string ErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

constexpr std::size_t MAX_SOUND_SAMPLES = 2 * SoundOutput::SAMPLE_RATE * SoundOutput::CHANNELS; // 2 s

// A missing timestamp counts as 0. Otherwise ticks are multiplied by the stream's time base: 4500
// ticks of 1/90000 s give 0.05 s.
double Seconds(std::int64_t timestamp, AVRational base) {
    return timestamp == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(timestamp) * av_q2d(base);
}

} // namespace

// The decoding thread's FFmpeg objects.
struct MediaDecoder::Codec {
    FormatPointer format;
    int videoIndex = -1;
    int soundIndex = -1;
    CodecPointer video;
    CodecPointer sound;
    ScalePointer scale;
    ResamplePointer resample;
    FramePointer frame{av_frame_alloc()};
    PacketPointer packet{av_packet_alloc()};
    std::vector<std::uint8_t> scratch; // the scaler's output rows
    double startTime = 0; // of the file, in seconds

    // Returns a context that is ready to decode, or throws Unplayable; the context is owned from
    // its allocation on, so a later failure frees it. The caller decides whether the failure is
    // fatal: it is for the picture, not for the sound.
    static CodecPointer OpenDecoder(AVStream* stream, int threads) {
        const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!decoder) throw Unplayable(std::string("unsupported codec ") + avcodec_get_name(stream->codecpar->codec_id));
        CodecPointer context(avcodec_alloc_context3(decoder));
        if (!context) throw Unplayable("out of memory");
        if (int result = avcodec_parameters_to_context(context.get(), stream->codecpar); result < 0) {
            throw Unplayable("cannot read the codec parameters (" + ErrorText(result) + ")");
        }
        context->thread_count = threads;
        // The decoder needs the unit of the packets' timestamps to work out those of its frames.
        context->pkt_timebase = stream->time_base;
        if (int result = avcodec_open2(context.get(), decoder, nullptr); result < 0) {
            throw Unplayable(std::string("cannot open the ") + decoder->name + " decoder (" + ErrorText(result) + ")");
        }
        return context;
    }
};

MediaDecoder::MediaDecoder(std::filesystem::path file, Options options)
    : _file(std::move(file)), _options(options), _looping(options.Looping) {
    // The player reports what went wrong itself; FFmpeg's own lines would only repeat it.
    static std::once_flag quiet;
    // The log level belongs to the whole process, so one call serves every decoder.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    // Started last, because Run() uses the other members at once.
    _thread = std::thread([this] { Run(); });
}

MediaDecoder::~MediaDecoder() {
    {
        // The flag is set under the lock so that a decoder about to wait cannot miss both the flag
        // and the signal. Every wait of the decoding thread also tests _stop; a library call under
        // way is finished before join() returns.
        std::lock_guard lock(_mutex);
        _stop = true;
    }
    _changed.notify_all();
    _thread.join();
}

MediaDecoder::State MediaDecoder::Status() const {
    std::lock_guard lock(_mutex);
    return _state;
}

MediaDecoder::State MediaDecoder::WaitUntilOpened(std::chrono::milliseconds wait) const {
    std::unique_lock lock(_mutex);
    _changed.wait_for(lock, wait, [&] { return _state != State::Opening; });
    return _state;
}

std::string MediaDecoder::Problem() const {
    std::lock_guard lock(_mutex);
    return _problem;
}

// The decoder reads this flag when it reaches the end of the file. Once it is waiting there, only
// a seek or the destructor wakes it.
void MediaDecoder::SetLooping(bool looping) {
    std::lock_guard lock(_mutex);
    _looping = looping;
}

void MediaDecoder::Seek(double seconds) {
    {
        std::lock_guard lock(_mutex);
        _seekTo = std::max(0.0, seconds);
        // Request, serial and cleared queues change under one lock. A picture being converted
        // meanwhile still carries the old serial, so push() refuses it instead of queueing it on
        // the new timeline.
        ++_serial;
        _frames.clear();
        _sound.clear();
        _soundStart = *_seekTo;
        _ended = false;
    }
    // Wakes a decoder that waits for room or rests at the end of the file.
    _changed.notify_all();
}

std::optional<DecodedFrame> MediaDecoder::TakeFrame(double time, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::unique_lock lock(_mutex);
    std::optional<DecodedFrame> due;
    for (;;) {
        bool took = false;
        // With pictures at 0.00, 0.04 and 0.08 and a time of 0.05, the first two are popped, 0.04
        // is returned and 0.08 stays. The microsecond allows for rounding in the sums that make up
        // the times.
        while (!_frames.empty() && _frames.front().Time <= time + 1e-6) {
            due = std::move(_frames.front());
            _frames.pop_front();
            took = true;
        }
        // Popping made room, which the decoder may be waiting for in push().
        if (took) _changed.notify_all();
        // A later picture waiting means none more is due now.
        if (!_frames.empty() || (_ended && !_seekTo) || _state != State::Ready) break;
        // Even with a picture in hand the wait goes on while the queue is empty, since the next
        // one may be due as well. At the deadline the picture found so far is returned.
        if (_changed.wait_until(lock, deadline) == std::cv_status::timeout) break;
    }
    return due;
}

void MediaDecoder::TakeSound(double from, std::span<std::int16_t> samples, std::chrono::milliseconds wait) {
    std::fill(samples.begin(), samples.end(), std::int16_t{0});
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::unique_lock lock(_mutex);
    // True when waiting longer is pointless: the queue reaches the end of the requested span, the
    // file has ended, or the decoder is not Ready. Sizes count single values, so they are divided
    // by the channels before they become seconds.
    const auto covered = [&] {
        const double end = from + static_cast<double>(samples.size() / SoundOutput::CHANNELS) / SoundOutput::SAMPLE_RATE;
        const double queuedEnd =
            _soundStart + static_cast<double>(_sound.size() / SoundOutput::CHANNELS) / SoundOutput::SAMPLE_RATE;
        return queuedEnd + 1e-6 >= end || (_ended && !_seekTo) || _state != State::Ready;
    };
    while (!covered()) {
        if (_changed.wait_until(lock, deadline) == std::cv_status::timeout) break;
    }
    // Drop what lies before `from`; silence where the sound starts later.
    const auto offset = static_cast<std::int64_t>(std::llround((from - _soundStart) * SoundOutput::SAMPLE_RATE)) *
                        SoundOutput::CHANNELS;
    std::size_t out = 0;
    if (offset > 0) {
        const auto drop = std::min<std::size_t>(static_cast<std::size_t>(offset), _sound.size());
        _sound.erase(_sound.begin(), _sound.begin() + static_cast<std::ptrdiff_t>(drop));
        // _soundStart must move along with every erase, here and below, or the next call would
        // measure its offset from the wrong time.
        _soundStart += static_cast<double>(drop / SoundOutput::CHANNELS) / SoundOutput::SAMPLE_RATE;
    } else {
        out = std::min<std::size_t>(static_cast<std::size_t>(-offset), samples.size());
    }
    // After a timeout the queue may hold less than was asked for; the rest keeps the zeros filled
    // in at the top.
    const std::size_t count = std::min(samples.size() - out, _sound.size());
    std::copy_n(_sound.begin(), count, samples.begin() + static_cast<std::ptrdiff_t>(out));
    _sound.erase(_sound.begin(), _sound.begin() + static_cast<std::ptrdiff_t>(count));
    _soundStart += static_cast<double>(count / SoundOutput::CHANNELS) / SoundOutput::SAMPLE_RATE;
    if (count > 0) _changed.notify_all();
}

bool MediaDecoder::Drained() const {
    std::lock_guard lock(_mutex);
    // Sound still queued does not count. With looping on, _ended is not set, so this stays false.
    return _ended && _frames.empty();
}

// An exception leaving the thread's function would end the process, so it becomes the Failed state
// and its message. This can happen after Ready too; pictures already queued can still be taken. A
// stop returns from Decode() normally and leaves the state as it is.
void MediaDecoder::Run() {
    try {
        Decode();
    } catch (const std::exception& error) {
        std::lock_guard lock(_mutex);
        _state = State::Failed;
        _problem = error.what();
    }
    _changed.notify_all();
}

void MediaDecoder::Decode() {
    Codec codec;
    if (!codec.frame || !codec.packet) throw Unplayable("out of memory");
    AVFormatContext* opened = nullptr;
    const AVInputFormat* input = nullptr;
    if (_options.Device) {
        static std::once_flag devices;
        std::call_once(devices, [] { avdevice_register_all(); });
        input = av_find_input_format("video4linux2");
        if (!input) throw Unplayable("no V4L2 support");
    }
    if (int result = avformat_open_input(&opened, _file.c_str(), input, nullptr); result < 0) {
        throw Unplayable((_options.Device ? "cannot open the device (" : "not a video file (") + ErrorText(result) + ")");
    }
    // Owned only from here on: a failed avformat_open_input() leaves nothing to close.
    codec.format.reset(opened);
    if (int result = avformat_find_stream_info(codec.format.get(), nullptr); result < 0) {
        throw Unplayable("cannot read its streams (" + ErrorText(result) + ")");
    }
    codec.videoIndex = av_find_best_stream(codec.format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (codec.videoIndex < 0) {
        // A header cut short leaves streams of no known kind (or none).
        bool known = false;
        for (unsigned i = 0; i < codec.format->nb_streams; ++i) {
            const AVMediaType type = codec.format->streams[i]->codecpar->codec_type;
            known = known || type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO;
        }
        throw Unplayable(known ? "no video stream" : "truncated or corrupt (no picture or sound in it)");
    }
    AVStream* videoStream = codec.format->streams[codec.videoIndex];
    const AVCodecParameters& parameters = *videoStream->codecpar;
    if (parameters.width > MAX_SIDE || parameters.height > MAX_SIDE) {
        throw Unplayable("picture of " + std::to_string(parameters.width) + "x" + std::to_string(parameters.height) +
                         " is larger than " + std::to_string(MAX_SIDE) + " pixels a side");
    }
    if (parameters.width <= 0 || parameters.height <= 0) throw Unplayable("not a video file (no picture size)");
    // A file cut short still opens when its index comes first; its last samples lie past its end.
    if (const std::int64_t size = _options.Device ? 0 : avio_size(codec.format->pb); size > 0) {
        std::int64_t needed = 0;
        for (unsigned i = 0; i < codec.format->nb_streams; ++i) {
            AVStream* stream = codec.format->streams[i];
            if (const int count = avformat_index_get_entries_count(stream); count > 0) {
                const AVIndexEntry* last = avformat_index_get_entry(stream, count - 1);
                // The furthest end of the streams' last index entries. An entry at byte 990 with
                // 20 bytes needs 1010, so a file of 1000 bytes is refused.
                needed = std::max(needed, last->pos + last->size);
            }
        }
        if (needed > size) {
            throw Unplayable("truncated (the file ends at " + std::to_string(size) + " of " + std::to_string(needed) +
                             " bytes)");
        }
    }
    codec.video = Codec::OpenDecoder(videoStream, _options.Threads);
    if (_options.Sound) {
        // Passing the video stream as the related one prefers a sound track that belongs to the
        // same program.
        codec.soundIndex = av_find_best_stream(codec.format.get(), AVMEDIA_TYPE_AUDIO, -1, codec.videoIndex, nullptr, 0);
        if (codec.soundIndex >= 0) {
            try {
                codec.sound = Codec::OpenDecoder(codec.format->streams[codec.soundIndex], 1);
                AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
                SwrContext* resample = nullptr;
                // Whatever the track's layout, format and rate, the result is interleaved 16-bit
                // stereo at the output's rate, the form in which TakeSound() counts and copies.
                if (swr_alloc_set_opts2(&resample, &stereo, AV_SAMPLE_FMT_S16, SoundOutput::SAMPLE_RATE,
                                        &codec.sound->ch_layout, codec.sound->sample_fmt, codec.sound->sample_rate, 0,
                                        nullptr) < 0 ||
                    swr_init(resample) < 0) {
                    swr_free(&resample);
                    throw Unplayable("cannot convert its sound");
                }
                codec.resample.reset(resample);
            } catch (const Unplayable&) {
                codec.sound.reset(); // the picture plays without the sound
                codec.soundIndex = -1;
            }
        }
    }
    if (codec.format->start_time != AV_NOPTS_VALUE) codec.startTime = static_cast<double>(codec.format->start_time) / AV_TIME_BASE;
    // The container's duration comes first, then the video stream's own. A file needs one of them,
    // because each round of a loop is shifted by it.
    double length = codec.format->duration > 0 ? static_cast<double>(codec.format->duration) / AV_TIME_BASE : 0.0;
    if (length <= 0 && videoStream->duration > 0) length = Seconds(videoStream->duration, videoStream->time_base);
    if (!(length > 0) && !_options.Device) throw Unplayable("no length");
    // These four are written without the lock. Readers may use them once they have seen Ready,
    // which push() sets under _mutex with the first picture, after these writes.
    _length = length;
    _width = parameters.width;
    _height = parameters.height;
    _hasSound = codec.sound != nullptr;

    double base = 0;                  // the timeline's time of the file's start in this round
    std::uint64_t serial = 0;         // of the timeline being decoded
    double target = -1;               // after a seek: the pictures due before it are not shown
    std::optional<DecodedFrame> held; // the last picture due at the target, shown when a later one comes
    bool anyPicture = false;

    // Waits for room; false when a seek or the end of the decoder came first.
    std::optional<double> firstTime; // of a device's first picture
    const auto push = [&](DecodedFrame frame) {
        std::unique_lock lock(_mutex);
        if (_options.Device) {
            // Device timestamps may start anywhere: with a first picture at 5000.00, one at
            // 5000.04 is queued as 0.04.
            if (!firstTime) firstTime = frame.Time;
            frame.Time -= *firstTime;
            // Making room here means the wait below does not hold a device back.
            if (_frames.size() >= MAX_FRAMES) _frames.pop_front();
        }
        _changed.wait(lock, [&] { return _stop || _seekTo || _frames.size() < MAX_FRAMES; });
        // A stop or seek also ends the wait, so this must be tested before queueing; the serial
        // ties the picture to the timeline it was decoded for.
        if (_stop || _seekTo || serial != _serial) return false;
        _frames.push_back(std::move(frame));
        // Ready means that a first picture is queued, not merely that the file was opened.
        _state = State::Ready;
        lock.unlock();
        _changed.notify_all();
        return true;
    };
    const auto pushHeld = [&] {
        if (held) push(std::move(*held));
        held.reset();
    };
    const auto convertPicture = [&] {
        const AVFrame& frame = *codec.frame;
        // The size can change in the middle of a stream, so the limit is checked for each frame
        // and not only for the stream's parameters.
        if (frame.width > MAX_SIDE || frame.height > MAX_SIDE || frame.width <= 0 || frame.height <= 0) {
            throw Unplayable("picture of " + std::to_string(frame.width) + "x" + std::to_string(frame.height) +
                             " is larger than " + std::to_string(MAX_SIDE) + " pixels a side");
        }
        // sws_getCachedContext() returns the same context while size and format stay the same, and
        // otherwise frees it and makes another. Ownership is released first so that the old
        // context is not freed twice.
        codec.scale.reset(sws_getCachedContext(codec.scale.release(), frame.width, frame.height,
                                               static_cast<AVPixelFormat>(frame.format), frame.width, frame.height,
                                               AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!codec.scale) throw Unplayable("cannot convert its pictures");
        DecodedFrame decoded;
        // The file's own start time is taken off and the loop's offset added. In the second round
        // of a 10 s clip, the picture 0.5 s in is due at 10.5.
        decoded.Time = base + Seconds(frame.best_effort_timestamp, videoStream->time_base) - codec.startTime;
        decoded.Picture = Image(frame.width, frame.height, 3);
        // The scaler's vector code writes past the end of a row: it writes into aligned, padded
        // rows of its own, copied into the picture after.
        const int stride = FFALIGN(frame.width * 3, 64) + 64;
        codec.scratch.resize(static_cast<std::size_t>(stride) * (frame.height + 1));
        std::uint8_t* planes[4] = {codec.scratch.data(), nullptr, nullptr, nullptr};
        const int strides[4] = {stride, 0, 0, 0};
        sws_scale(codec.scale.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);
        const std::size_t rowBytes = decoded.Picture.RowBytes();
        std::uint8_t* to = decoded.Picture.Pixels().data();
        for (int y = 0; y < frame.height; ++y) {
            std::memcpy(to + rowBytes * y, codec.scratch.data() + static_cast<std::size_t>(stride) * y, rowBytes);
        }
        anyPicture = true;
        // After a seek to 10.00, pictures at 9.96 and 10.00 are held in turn, the second replacing
        // the first. The one at 10.04 ends the search: 10.00 is queued, then 10.04. The held
        // picture keeps its own time, so it is due at once.
        if (target >= 0 && decoded.Time <= target + 1e-6) {
            held = std::move(decoded);
            return;
        }
        target = -1;
        pushHeld();
        push(std::move(decoded));
    };
    const auto convertSound = [&] {
        const AVFrame& frame = *codec.frame;
        // An upper bound that includes samples the resampler still holds from earlier calls; the
        // buffer is cut to the real count afterwards.
        const int room = swr_get_out_samples(codec.resample.get(), frame.nb_samples);
        if (room <= 0) return;
        std::vector<std::int16_t> samples(static_cast<std::size_t>(room) * SoundOutput::CHANNELS);
        std::uint8_t* out[1] = {reinterpret_cast<std::uint8_t*>(samples.data())};
        const int made = swr_convert(codec.resample.get(), out, room, const_cast<const std::uint8_t**>(frame.extended_data),
                                     frame.nb_samples);
        if (made <= 0) return;
        samples.resize(static_cast<std::size_t>(made) * SoundOutput::CHANNELS);
        const AVStream* stream = codec.format->streams[codec.soundIndex];
        const double time = base + Seconds(frame.best_effort_timestamp, stream->time_base) - codec.startTime;
        // Skips blocks that end before the seek's target. For a target of 10.00, a block from 9.95
        // to 9.97 goes, while one from 9.99 to 10.01 stays and TakeSound() trims its front.
        if (target >= 0 && time + static_cast<double>(made) / SoundOutput::SAMPLE_RATE < target) return;
        std::unique_lock lock(_mutex);
        // The limit is tested before the insert, so the queue can exceed it by one block. The same
        // thread decodes the pictures, so a full sound queue holds them back too: a reader that
        // asked for sound has to keep taking it.
        _changed.wait(lock, [&] { return _stop || _seekTo || _sound.size() < MAX_SOUND_SAMPLES; });
        if (_stop || _seekTo || serial != _serial) return;
        // Only an empty queue takes its time from the timestamp; later blocks are counted as
        // following on directly.
        if (_sound.empty()) _soundStart = time;
        _sound.insert(_sound.end(), samples.begin(), samples.end());
        lock.unlock();
        _changed.notify_all();
    };
    // Sends one packet (none: the end) and converts what comes out.
    const auto decode = [&](AVCodecContext* context, const AVPacket* packet, bool isVideo) {
        if (avcodec_send_packet(context, packet) < 0 && packet) return; // a damaged packet is skipped
        // Emptied after every packet, because one packet may give no frame or several, and a
        // decoder with frames left to collect can refuse the next packet.
        while (avcodec_receive_frame(context, codec.frame.get()) >= 0) {
            if (isVideo) {
                convertPicture();
            } else {
                convertSound();
            }
            av_frame_unref(codec.frame.get());
        }
    };
    const auto restart = [&](double seconds) {
        // With stream index -1 the timestamp is in units of AV_TIME_BASE: 2.5 s into a file that
        // starts at 1.4 s is 3900000. Seeking backward lands on an earlier point to decode from,
        // and `target` then holds back the pictures before the wanted one.
        const auto timestamp = static_cast<std::int64_t>((seconds + codec.startTime) * AV_TIME_BASE);
        av_seek_frame(codec.format.get(), -1, timestamp, AVSEEK_FLAG_BACKWARD);
        // Drops frames of the old position. It is also what lets a codec accept packets again
        // after it was drained at the end of the file.
        avcodec_flush_buffers(codec.video.get());
        if (codec.sound) avcodec_flush_buffers(codec.sound.get());
    };

    for (;;) {
        {
            std::unique_lock lock(_mutex);
            if (_stop) return;
            if (_seekTo) {
                target = *_seekTo;
                _seekTo.reset();
                _ended = false;
                // Taken under the same lock as the request, so serial and target belong together.
                // The lock is released before the slow file seek; a Seek() that comes meanwhile is
                // picked up in the next pass.
                serial = _serial;
                lock.unlock();
                held.reset();
                base = 0;
                restart(target);
            }
        }
        const int result = av_read_frame(codec.format.get(), codec.packet.get());
        if (result < 0) {
            // Codecs hold back some frames, so a null packet drains them before the end is
            // declared.
            decode(codec.video.get(), nullptr, true);
            if (codec.sound) decode(codec.sound.get(), nullptr, false);
            // After a seek beyond the last picture no later one arrives to release the held one,
            // so the last picture is shown.
            pushHeld();
            // Without this check a file that opens but yields no picture would stay in Opening.
            if (!anyPicture) {
                throw Unplayable(result == AVERROR_EOF ? "no picture could be decoded (truncated or corrupt)"
                                                       : "truncated or corrupt (" + ErrorText(result) + ")");
            }
            std::unique_lock lock(_mutex);
            if (_stop) return;
            if (_seekTo) continue;
            if (_looping) {
                lock.unlock();
                restart(0);
                // The next round continues the timeline, so the times the reader asks for keep
                // rising.
                base += _length;
                continue;
            }
            _ended = true;
            lock.unlock();
            _changed.notify_all();
            lock.lock();
            // The thread stays alive at the end so that a later Seek() can start it again.
            _changed.wait(lock, [&] { return _stop || _seekTo.has_value(); });
            continue;
        }
        if (codec.packet->stream_index == codec.videoIndex) {
            decode(codec.video.get(), codec.packet.get(), true);
        } else if (codec.sound && codec.packet->stream_index == codec.soundIndex) {
            decode(codec.sound.get(), codec.packet.get(), false);
        }
        // The packet object is reused, and each read hands it data that must be released first.
        av_packet_unref(codec.packet.get());
    }
}

} // namespace Engine::Detail
