#include "platform/CaptureInput.h"

#include "platform/SerialQueue.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QElapsedTimer>
#include <QIODevice>
#include <QMediaDevices>
#include <QPointer>
#include <QTimer>
#include <cstring>

namespace {

// Float when the device takes it, else 16-bit integers converted here.
QAudioFormat captureFormat(const QAudioDevice& device) {
    QAudioFormat format = device.preferredFormat();
    format.setSampleFormat(QAudioFormat::Float);
    if (!device.isFormatSupported(format)) {
        format.setSampleFormat(QAudioFormat::Int16);
    }
    return format;
}

std::string errorText(QAudio::Error error) {
    switch (error) {
    case QAudio::OpenError:
        return "the audio input device could not be opened";
    case QAudio::IOError:
        return "reading the audio input device failed";
    case QAudio::UnderrunError:
        return "the audio input ran dry";
    case QAudio::FatalError:
        return "the audio input device failed";
    case QAudio::NoError:
        break;
    }
    return "no error";
}

} // namespace

struct CaptureInput::Reader {
    QAudioSource* source = nullptr; // child of the queue's context
    QPointer<QIODevice> io;         // the library drops it when the stream fails
    QAudioFormat format;
    BufferHandler onBuffer;
    FailureHandler onFailure;
    bool failed = false;
    QElapsedTimer sinceData; // restarted whenever bytes arrive
    PcmBuffer buffer;
    std::vector<char> pendingBytes; // less than one whole frame between reads

    void fail(const std::string& reason) {
        if (failed) {
            return;
        }
        failed = true;
        // A stream whose server or device is gone is never read again: the sound library's
        // read of a dead stream can leave its lock taken, and everything after it hangs.
        if (io) {
            QObject::disconnect(io, nullptr, nullptr, nullptr);
            io = nullptr;
        }
        if (onFailure) {
            onFailure(reason);
        }
    }

    // The device's state and errors: a source that stopped with an error, or any device or
    // read error while running, has failed.
    void watchState(QAudio::State state) {
        if (!source) {
            return;
        }
        const QAudio::Error error = source->error();
        if (error == QAudio::IOError || error == QAudio::FatalError ||
            (state == QAudio::StoppedState && error != QAudio::NoError)) {
            fail(errorText(error));
        } else if (state == QAudio::StoppedState) {
            fail("the audio input stopped");
        }
    }

    void checkStall() {
        if (source && sinceData.elapsed() > qint64(kCaptureStallSec * 1000)) {
            fail("no audio from the input for more than " + std::to_string(int(kCaptureStallSec)) +
                 " s");
        }
    }

    void readAvailable() {
        if (!io) {
            return;
        }
        const QByteArray bytes = io->readAll();
        if (bytes.isEmpty()) {
            return;
        }
        sinceData.restart();
        pendingBytes.insert(pendingBytes.end(), bytes.begin(), bytes.end());
        const int bytesPerSample = format.bytesPerSample();
        const size_t samples = pendingBytes.size() / size_t(bytesPerSample);
        const size_t whole = samples - samples % size_t(format.channelCount());
        const size_t start = buffer.samples.size();
        buffer.samples.resize(start + whole);
        if (format.sampleFormat() == QAudioFormat::Float) {
            std::memcpy(buffer.samples.data() + start, pendingBytes.data(), whole * sizeof(float));
        } else {
            for (size_t i = 0; i < whole; ++i) {
                int16_t value;
                std::memcpy(&value, pendingBytes.data() + i * 2, 2);
                buffer.samples[start + i] = float(value) / 32768.0f;
            }
        }
        pendingBytes.erase(pendingBytes.begin(),
                           pendingBytes.begin() + ptrdiff_t(whole * size_t(bytesPerSample)));
        deliver(false);
    }

    // Hands on every whole 4096-frame buffer; at the end also the rest.
    void deliver(bool all) {
        const size_t chunk = size_t(kBufferFrames) * size_t(buffer.format.channels);
        size_t offset = 0;
        PcmBuffer out;
        out.format = buffer.format;
        while (buffer.samples.size() - offset >= chunk || (all && buffer.samples.size() > offset)) {
            const size_t n = std::min(chunk, buffer.samples.size() - offset);
            out.samples.assign(buffer.samples.begin() + ptrdiff_t(offset),
                               buffer.samples.begin() + ptrdiff_t(offset + n));
            offset += n;
            onBuffer(out);
        }
        buffer.samples.erase(buffer.samples.begin(), buffer.samples.begin() + ptrdiff_t(offset));
    }
};

CaptureInput::CaptureInput() = default;

CaptureInput::~CaptureInput() {
    stop();
}

std::optional<AudioFormat> CaptureInput::inputFormat() {
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) {
        return std::nullopt;
    }
    const QAudioFormat format = captureFormat(device);
    if (format.sampleRate() <= 0 || format.channelCount() <= 0) {
        return std::nullopt;
    }
    return AudioFormat{double(format.sampleRate()), format.channelCount(), true};
}

bool CaptureInput::start(BufferHandler onBuffer, std::string* error) {
    stop();
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) {
        if (error) {
            *error = "no audio input device";
        }
        return false;
    }
    auto queue = std::make_unique<SerialQueue>(QStringLiteral("capture"));
    auto reader = std::make_unique<Reader>();
    Reader* r = reader.get();
    bool ok = false;
    std::string failure;
    queue->sync([&, r] {
        r->format = captureFormat(device);
        r->onBuffer = std::move(onBuffer);
        r->onFailure = onFailure_;
        r->buffer.format =
            AudioFormat{double(r->format.sampleRate()), r->format.channelCount(), true};
        r->source = new QAudioSource(device, r->format, queue->context());
        // About a quarter of a second of device buffer: a busy moment loses nothing.
        r->source->setBufferSize(r->format.bytesForDuration(250000));
        r->io = r->source->start();
        if (!r->io || r->source->error() != QAudio::NoError ||
            r->source->state() == QAudio::StoppedState) {
            failure = errorText(r->source->error() == QAudio::NoError ? QAudio::OpenError
                                                                      : r->source->error());
            r->source->stop();
            delete r->source;
            r->source = nullptr;
            r->io = nullptr;
            return;
        }
        QObject::connect(r->io, &QIODevice::readyRead, queue->context(),
                         [r] { r->readAvailable(); });
        // Data alone says nothing when the device or the sound server goes away.
        QObject::connect(r->source, &QAudioSource::stateChanged, queue->context(),
                         [r](QAudio::State state) { r->watchState(state); });
        auto* stall = new QTimer(r->source);
        QObject::connect(stall, &QTimer::timeout, queue->context(), [r] { r->checkStall(); });
        r->sinceData.start();
        stall->start(500);
        ok = true;
    });
    if (!ok) {
        if (error) {
            *error = failure;
        }
        return false;
    }
    reader_ = std::move(reader);
    queue_ = std::move(queue);
    return true;
}

void CaptureInput::stop() {
    if (!queue_) {
        return;
    }
    Reader* r = reader_.get();
    queue_->sync([r] {
        if (r->source) {
            r->readAvailable();
            r->deliver(true);
            r->io = nullptr;
            r->failed = true; // stopping on purpose is no failure
            r->source->stop();
            delete r->source;
            r->source = nullptr;
        }
    });
    queue_.reset();
    reader_.reset();
}

std::string defaultInputDeviceName() {
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    return device.isNull() ? std::string() : device.description().toStdString();
}
