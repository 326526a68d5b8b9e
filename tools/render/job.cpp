#include "tools/render/job.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

#include "cli/module_file.h"
#include "cli/safe_text.h"
#include "engine/mixer/block.h"
#include "engine/mixer/gain.h"
#include "engine/mixer/mixer.h"
#include "engine/mixer/skip.h"
#include "engine/module/song.h"
#include "engine/replay/song_end.h"
#include "io/file.h"
#include "tools/render/fade.h"
#include "tools/render/resampler.h"

namespace tickplay::render {
namespace {

constexpr uint64_t kWavMaxDataBytes = 0xFFFFFFFFull - 36;  // the RIFF size (data + 36) fits 32 bits
constexpr uint64_t kBytesPerFrame = 4;
constexpr uint32_t kOpusRate = 48000;
constexpr float kFullScale = 32768.0f;
constexpr float kLargestSample = 32767.0f / 32768.0f;  // the largest 16-bit sample, in floats
constexpr uint32_t kGroupBlocks =
    20;  // blocks rendered and handed on at once: 70560 bytes, past the file layer's chunk

// ---- The length ----

// The most blocks whose output, at the output rate, still fits a WAV file: every format is cut
// there, so a song that never ends is cut too (with a warning) rather than counted for ever.
uint64_t blocksCap(uint32_t rate) {
    const uint64_t maxFrames = kWavMaxDataBytes / kBytesPerFrame;
    uint64_t blocks = maxFrames * kRenderRate / rate / kFramesPerBlock;
    while (blocks > 0 && resampledFrames(blocks * kFramesPerBlock, kRenderRate, rate) > maxFrames) --blocks;
    return blocks;
}

// A Song at the start of the subsong, the mix's channels muted as --mute and --solo ask.
Error startPass(const JobInput& input, const RenderSettings& s, SongPtr* song) {
    if (Error error = startSong(*input.image, s.subsong, song)) return error;
    if (Error error = checkNamedChannels(s.muted | s.soloed, (*song)->channelCount)) return error;
    setMutedChannels(song->get(), static_cast<uint16_t>(silencedChannels(s.muted, s.soloed, (*song)->channelCount)));
    return {};
}

bool stopRaised(const JobContext& context) { return context.stop != nullptr && context.stop->load(); }

// The blocks the player captures: up to and including the block of the loops-th end, at least 8.
Error countBlocks(const JobInput& input, const RenderSettings& s, uint64_t cap, const JobContext& context,
                  uint64_t* blocks, bool* cut, bool* stopped) {
    SongPtr song;
    if (Error error = startPass(input, s, &song)) return error;
    // Skipped through without mixing (engine/mixer/skip.h): the replay alone decides where the
    // song ends. A stop is looked at between stretches of kCountStretch blocks.
    constexpr uint64_t kCountStretch = 1024;
    SongEndCount ends(s.loops);
    *blocks = 0;
    *cut = false;
    for (;;) {
        const uint64_t stretch = cap - *blocks < kCountStretch ? cap - *blocks : kCountStretch;
        *blocks += skipToEnd(song.get(), &ends, stretch, nullptr);
        if (ends.complete()) break;
        if (*blocks >= cap) {
            *cut = true;
            break;
        }
        if (stopRaised(context)) {
            *stopped = true;
            break;
        }
    }
    return {};
}

// ---- The blocks of one pass ----

// Renders the mix, the stems, or both, a few blocks at a time (kGroupBlocks: pieces the file layer
// writes without copying them first), as 16-bit samples, each output's blocks one after the
// other. The engine writes s16le bytes; on a little-endian host those are the samples as they
// lie in memory, so it renders straight into them (bytes may alias any object), and only a
// big-endian host converts.
class BlockSource {
public:
    BlockSource(Song* song, const std::vector<int>& stems, bool mix) : song_(song), mix_(mix || stems.empty()) {
        for (int channel : stems) mask_ = static_cast<uint16_t>(mask_ | (1u << (channel - 1)));
        stemCount_ = stems.size();
        samples_.resize((stemCount_ + 1) * kGroupSamples);
        if constexpr (std::endian::native != std::endian::little) bytes_.resize(samples_.size() * 2);
    }

    // The next `count` blocks (1..kGroupBlocks) of every output.
    void next(uint32_t count) {
        uint8_t* bytes =
            std::endian::native == std::endian::little ? reinterpret_cast<uint8_t*>(samples_.data()) : bytes_.data();
        for (uint32_t j = 0; j < count; ++j) renderOne(bytes, size_t{j} * kBlockBytes);
        if constexpr (std::endian::native != std::endian::little) {
            for (size_t i = 0; i < samples_.size(); ++i) {
                samples_[i] = static_cast<int16_t>(static_cast<uint16_t>(bytes_[2 * i] | bytes_[2 * i + 1] << 8));
            }
        }
    }

    // Stem s (in the order given), or the mix for s == the number of stems: the blocks of the
    // last next(), one after the other.
    const int16_t* blocks(size_t s) const { return samples_.data() + s * kGroupSamples; }
    size_t mixIndex() const { return stemCount_; }

private:
    static constexpr size_t kGroupSamples = size_t{kGroupBlocks} * kFramesPerBlock * 2;
    static constexpr size_t kGroupBytes = kGroupSamples * 2;

    // One block of each output, `offset` bytes into each output's group.
    void renderOne(uint8_t* bytes, size_t offset) {
        uint8_t* mixBytes = bytes + stemCount_ * kGroupBytes + offset;
        if (mask_ == 0) {
            renderBlock(song_, mixBytes);
            return;
        }
        uint8_t* left[kMaxChannels];
        uint8_t* right[kMaxChannels];
        for (size_t s = 0; s < stemCount_; ++s) {
            left[s] = bytes + s * kGroupBytes + offset;
            right[s] = left[s] + 2;
        }
        renderTickApart(song_, mask_, left, right, mix_ ? mixBytes : nullptr, mix_ ? mixBytes + 2 : nullptr, 4);
        // As renderBlock clears its block first: with four ticks a block ends in two silent
        // frames, which no tick writes.
        const size_t written = size_t{song_->speedMultiplier} * framesPerTick(song_) * 4;
        if (written < kBlockBytes) {
            for (size_t s = 0; s <= stemCount_; ++s)
                std::memset(bytes + s * kGroupBytes + offset + written, 0, kBlockBytes - written);
        }
    }

    Song* song_;
    bool mix_;
    uint16_t mask_ = 0;
    size_t stemCount_ = 0;
    std::vector<int16_t> samples_;
    std::vector<uint8_t> bytes_;  // a big-endian host's s16le bytes, before they are samples
};

// ---- One output's steps after the mixer ----

class OutputChain {
public:
    OutputChain(const RenderSettings& s, uint64_t totalBlocks, double gainDb, Encoder* encoder, LoudnessMeter* meter)
        : encoder_(encoder), meter_(meter), rate_(outputRate(s)) {
        totalFrames_ = totalBlocks * kFramesPerBlock;
        const auto fadeWanted = static_cast<uint64_t>(std::llround(s.fadeSeconds * kRenderRate));
        fadeFrames_ = fadeWanted < totalFrames_ ? fadeWanted : totalFrames_;
        // A whole number of decibels (--gain) is the player's gain, through the same 16.16
        // factors; a fraction (--normalize) through floats.
        const bool wholeDb = std::nearbyint(gainDb) == gainDb && gainDb >= kMinGainDb && gainDb <= kMaxGainDb;
        factor_ = wholeDb ? static_cast<float>(gainFactor(static_cast<int>(gainDb))) / kUnityGain
                          : static_cast<float>(std::pow(10.0, gainDb / 20.0));
        floatOut_ = s.format == Format::Opus || s.format == Format::Mp3;
        // 16-bit output at the render's rate stays in whole samples: the engine's, exactly, or
        // through the player's gain sample for sample (the same bytes tickplay --gain captures).
        fixedGain_ =
            wholeDb && gainDb != 0 && rate_ == kRenderRate && !floatOut_ ? gainFactor(static_cast<int>(gainDb)) : 0;
        exact_ = (gainDb == 0 || fixedGain_ != 0) && rate_ == kRenderRate;
        if (rate_ != kRenderRate) resampler_ = std::make_unique<Resampler>(kRenderRate, rate_, totalFrames_);
    }

    // `count` blocks from block `firstBlock` on.
    Error push(const int16_t* blocks, uint64_t firstBlock, uint32_t count) {
        const int16_t* samples = blocks;
        const size_t frames = size_t{count} * kFramesPerBlock;
        if (fadeFrames_ != 0 && (firstBlock + count) * kFramesPerBlock > totalFrames_ - fadeFrames_) {
            faded_.assign(blocks, blocks + frames * 2);
            fade(faded_.data(), frames, firstBlock * kFramesPerBlock);
            samples = faded_.data();
        }
        if (exact_ && fixedGain_ != 0) {
            gained_.assign(samples, samples + frames * 2);
            for (int16_t& x : gained_) {
                const int16_t y = applyGainToSample(x, fixedGain_);
                const int64_t unclamped = (int64_t{x} * fixedGain_ + 0x8000) >> 16;
                if (unclamped != y) ++clipped_;
                x = y;
            }
            return deliver(gained_.data(), frames);
        }
        if (exact_) return deliver(samples, frames);
        real_.resize(frames * 2);
        for (size_t i = 0; i < real_.size(); ++i) real_[i] = float(samples[i]) / kFullScale * factor_;
        if (!resampler_) return deliver(real_);
        if (Error error = resampler_->process(real_.data(), frames, &resampled_)) return error;
        return deliver(resampled_);
    }

    Error finish() {
        if (resampler_) {
            if (Error error = resampler_->finish(&resampled_)) return error;
            if (Error error = deliver(resampled_)) return error;
        }
        return encoder_ != nullptr ? encoder_->finish() : Error{};
    }

    uint64_t frames() const { return frames_; }
    uint64_t clipped() const { return clipped_; }

private:
    // The --fade of the single MODULE OUTPUT form, sample for sample (tools/render/fade.h).
    void fade(int16_t* samples, size_t frames, uint64_t firstFrame) const {
        for (size_t i = 0; i < frames * 2; ++i) {
            samples[i] = fadedSample(samples[i], firstFrame + i / 2, totalFrames_, fadeFrames_);
        }
    }

    Error deliver(const int16_t* samples, size_t frames) {
        frames_ += frames;
        if (meter_ != nullptr) {
            if (Error error = meter_->add(samples, frames)) return error;
        }
        return encoder_ != nullptr ? encoder_->write(Samples{samples, nullptr, frames}) : Error{};
    }

    // Floats to the encoder: saturated at full scale (counted), as 16 bits where it takes them.
    Error deliver(std::vector<float>& real) {
        const size_t frames = real.size() / 2;
        if (frames == 0) return {};
        if (!floatOut_) {
            pcm_.resize(real.size());
            for (size_t i = 0; i < real.size(); ++i) pcm_[i] = sampleToInt16(real[i], &clipped_);
            return deliver(pcm_.data(), frames);
        }
        for (float& x : real) {
            if (x > kLargestSample || x < -1.0f) {
                ++clipped_;
                x = x > 0 ? kLargestSample : -1.0f;
            }
        }
        frames_ += frames;
        if (meter_ != nullptr) {
            if (Error error = meter_->add(real.data(), frames)) return error;
        }
        return encoder_ != nullptr ? encoder_->write(Samples{nullptr, real.data(), frames}) : Error{};
    }

    Encoder* encoder_;
    LoudnessMeter* meter_;
    uint32_t rate_;
    uint64_t totalFrames_ = 0;
    uint64_t fadeFrames_ = 0;
    float factor_ = 1;
    bool floatOut_ = false;   // the encoder takes floats (Opus, MP3)
    bool exact_ = true;       // 16-bit samples all the way: the engine's, or through fixedGain_
    uint32_t fixedGain_ = 0;  // the player's 16.16 gain factor on those samples; 0: none
    std::unique_ptr<Resampler> resampler_;
    std::vector<int16_t> faded_, gained_;
    std::vector<float> real_, resampled_;
    std::vector<int16_t> pcm_;
    uint64_t frames_ = 0;
    uint64_t clipped_ = 0;
};

// ---- Passes ----

// The stems of the outputs (channels, in order) and whether the mix is among them.
void outputChannels(const std::vector<JobOutput>& outputs, std::vector<int>* stems, bool* mix) {
    *mix = false;
    for (const JobOutput& o : outputs) {
        if (o.channel == 0) {
            *mix = true;
        } else {
            stems->push_back(o.channel);
        }
    }
}

size_t sourceIndex(const std::vector<int>& stems, const BlockSource& source, int channel) {
    for (size_t s = 0; s < stems.size(); ++s) {
        if (stems[s] == channel) return s;
    }
    return source.mixIndex();
}

// A pass that measures the loudness of `channels` (0: the mix) at a gain, nothing written.
Error measurePass(const JobInput& input, const RenderSettings& s, uint64_t blocks, double gainDb,
                  const std::vector<int>& channels, const JobContext& context, std::vector<Loudness>* loudness,
                  std::vector<uint64_t>* clipped, bool* stopped) {
    SongPtr song;
    if (Error error = startPass(input, s, &song)) return error;
    std::vector<int> stems;
    bool mix = false;
    for (int c : channels) {
        if (c == 0) {
            mix = true;
        } else {
            stems.push_back(c);
        }
    }
    BlockSource source(song.get(), stems, mix);
    std::vector<std::unique_ptr<LoudnessMeter>> meters;
    std::vector<std::unique_ptr<OutputChain>> chains;
    for (size_t i = 0; i < channels.size(); ++i) {
        meters.push_back(std::make_unique<LoudnessMeter>(outputRate(s)));
        chains.push_back(std::make_unique<OutputChain>(s, blocks, gainDb, nullptr, meters.back().get()));
    }
    for (uint64_t b = 0; b < blocks; b += kGroupBlocks) {
        if (stopRaised(context)) {
            *stopped = true;
            return {};
        }
        const auto count = static_cast<uint32_t>(blocks - b < kGroupBlocks ? blocks - b : kGroupBlocks);
        source.next(count);
        for (size_t i = 0; i < channels.size(); ++i) {
            if (Error error = chains[i]->push(source.blocks(sourceIndex(stems, source, channels[i])), b, count))
                return error;
        }
    }
    loudness->clear();
    clipped->clear();
    for (size_t i = 0; i < channels.size(); ++i) {
        if (Error error = chains[i]->finish()) return error;
        loudness->push_back(meters[i]->result());
        clipped->push_back(chains[i]->clipped());
    }
    return {};
}

// An output file as an encoder's sink.
class FileSink : public ByteSink {
public:
    Error open(const JobOutput& output) {
        if (output.path == "-") {
            file_.openStandardOutput();
        } else if (Error error = file_.open(output.path)) {
            return error;
        }
        if (file_.isTerminal()) {
            file_.abandon();
            return Error{"is a terminal; sound data is not written there"};
        }
        return {};
    }
    Error write(const void* data, size_t size) override {
        written_ += size;
        return file_.write(data, size);
    }
    bool canRewrite() const override { return file_.canRewrite(); }
    Error rewrite(uint64_t offset, const void* data, size_t size) override {
        return file_.rewriteAt(offset, data, size);
    }
    uint64_t written() const override { return written_; }
    Error finish() { return file_.finish(); }
    bool readerGone() const { return file_.readerGone(); }
    void abandon() { file_.abandon(); }

private:
    io::OutputFile file_;
    uint64_t written_ = 0;
};

// The module's title for the tags: safe text, the file's name when it has none.
std::string tagTitle(const Song& song, const JobInput& input, const RenderSettings& s, int channel) {
    std::string title = cli::safeText(std::string_view(song.name, strnlen(song.name, sizeof song.name)));
    if (title.empty()) {
        title = cli::safeText(input.fileName);
        const size_t dot = title.rfind('.');
        if (dot != std::string::npos && dot > 0) title.resize(dot);
    }
    if (s.subsong != 0) title += " (subsong " + std::to_string(s.subsong) + ")";
    if (channel != 0) title += " (channel " + std::to_string(channel) + ")";
    return title;
}

}  // namespace

std::vector<int> heardChannels(const RenderSettings& settings, unsigned channelCount) {
    const uint32_t silenced = silencedChannels(settings.muted, settings.soloed, channelCount);
    std::vector<int> heard;
    for (unsigned c = 1; c <= channelCount; ++c) {
        if ((silenced >> (c - 1) & 1) == 0) heard.push_back(static_cast<int>(c));
    }
    return heard;
}

uint32_t outputRate(const RenderSettings& settings) {
    return settings.format == Format::Opus ? kOpusRate : settings.rate;
}

Error runJob(const JobInput& input, const RenderSettings& s, std::vector<JobOutput>* outputs, const JobContext& context,
             std::vector<std::string>* warnings, bool* stopped) {
    *stopped = false;
    SongPtr song;
    if (Error error = startPass(input, s, &song)) return error;

    // Opened before anything is rendered: a path that cannot take the output fails at once.
    std::vector<std::unique_ptr<FileSink>> sinks;
    auto abandonAll = [&] {
        for (auto& sink : sinks) sink->abandon();
    };
    for (const JobOutput& o : *outputs) {
        sinks.push_back(std::make_unique<FileSink>());
        if (Error error = sinks.back()->open(o)) {
            abandonAll();
            return Error{cli::safeText(o.shown) + ": " + error.message};
        }
    }

    const uint32_t rate = outputRate(s);
    const uint64_t cap = blocksCap(rate);
    uint64_t blocks = s.blocks;
    bool cut = false;
    if (!s.fixedBlocks) {
        if (Error error = countBlocks(input, s, cap, context, &blocks, &cut, stopped)) return error;
    } else if (blocks > cap) {
        blocks = cap;
        cut = true;
    }
    if (*stopped) {
        abandonAll();
        return {};
    }
    if (context.totalBlocks != nullptr) *context.totalBlocks = blocks;
    const double seconds = static_cast<double>(blocks) / kBlocksPerSecond;
    if (cut) {
        char text[160];
        std::snprintf(text, sizeof text, "longer than a WAV file can hold at %u Hz; cut after %llu blocks (%.1f s)",
                      unsigned{rate}, static_cast<unsigned long long>(blocks), seconds);
        warnings->push_back(text);
    }
    if (std::llround(s.fadeSeconds * kRenderRate) > static_cast<long long>(blocks * kFramesPerBlock)) {
        char text[160];
        std::snprintf(text, sizeof text, "--fade %g s is longer than the %.1f s rendered; the whole output fades out",
                      s.fadeSeconds, seconds);
        warnings->push_back(text);
    }

    // The gain, and the loudness the tags carry.
    double gainDb = s.gainDb;
    std::vector<Loudness> loudness;
    std::vector<uint64_t> clipped;
    if (s.normalize) {
        if (Error error = measurePass(input, s, blocks, 0, {0}, context, &loudness, &clipped, stopped)) return error;
        if (*stopped) {
            abandonAll();
            return {};
        }
        if (loudness[0].measured) {
            gainDb = s.normalizeLufs - loudness[0].lufs;
        } else {
            warnings->push_back("silent: --normalize leaves it as it is");
        }
    }
    std::vector<int> channels;
    for (const JobOutput& o : *outputs) channels.push_back(o.channel);
    const bool measure = s.loudness || s.normalize;
    const bool tagsFirst = measure && formatInfo(s.format).frontTags;
    if (tagsFirst) {
        if (Error error = measurePass(input, s, blocks, gainDb, channels, context, &loudness, &clipped, stopped))
            return error;
        if (*stopped) {
            abandonAll();
            return {};
        }
    }

    // The output pass.
    std::vector<int> stems;
    bool mix = false;
    outputChannels(*outputs, &stems, &mix);
    BlockSource source(song.get(), stems, mix);
    std::vector<std::unique_ptr<Encoder>> encoders;
    std::vector<std::unique_ptr<LoudnessMeter>> meters;
    std::vector<std::unique_ptr<OutputChain>> chains;
    for (size_t i = 0; i < outputs->size(); ++i) {
        const JobOutput& o = (*outputs)[i];
        encoders.push_back(makeEncoder(s.format, s.encoder, sinks[i].get()));
        if (!encoders.back()) {
            abandonAll();
            return Error{std::string("this build cannot write ") + formatInfo(s.format).name};
        }
        Tags tags;
        tags.title = tagTitle(*song, input, s, o.channel);
        tags.module = cli::safeText(input.fileName);
        tags.subsong = s.subsong;
        tags.channel = o.channel;
        tags.encoder = s.encoderTag;
        if (tagsFirst && loudness[i].measured) {
            tags.hasLoudness = true;
            tags.loudnessLufs = loudness[i].lufs;
            tags.truePeak = loudness[i].truePeak;
        }
        const StreamInfo stream{rate, resampledFrames(blocks * kFramesPerBlock, kRenderRate, rate)};
        if (Error error = encoders.back()->begin(stream, tags)) {
            abandonAll();
            return Error{cli::safeText(o.shown) + ": " + error.message};
        }
        meters.push_back(measure && !tagsFirst ? std::make_unique<LoudnessMeter>(rate) : nullptr);
        chains.push_back(std::make_unique<OutputChain>(s, blocks, gainDb, encoders.back().get(), meters.back().get()));
    }
    auto failed = [&](size_t i, const Error& error) {
        (*outputs)[i].readerGone = sinks[i]->readerGone();
        abandonAll();
        return Error{cli::safeText((*outputs)[i].shown) + ": " + error.message};
    };
    for (uint64_t b = 0; b < blocks; b += kGroupBlocks) {
        if (stopRaised(context)) {
            abandonAll();
            *stopped = true;
            return {};
        }
        const auto count = static_cast<uint32_t>(blocks - b < kGroupBlocks ? blocks - b : kGroupBlocks);
        source.next(count);
        for (size_t i = 0; i < outputs->size(); ++i) {
            const int16_t* samples = source.blocks(sourceIndex(stems, source, (*outputs)[i].channel));
            if (Error error = chains[i]->push(samples, b, count)) return failed(i, error);
        }
        if (context.blocksDone != nullptr) context.blocksDone->fetch_add(count, std::memory_order_relaxed);
    }
    for (size_t i = 0; i < outputs->size(); ++i) {
        if (Error error = chains[i]->finish()) return failed(i, error);
    }
    if (stopRaised(context)) {
        abandonAll();
        *stopped = true;
        return {};
    }
    for (size_t i = 0; i < outputs->size(); ++i) {
        JobOutput& o = (*outputs)[i];
        if (Error error = sinks[i]->finish()) return failed(i, error);
        o.frames = chains[i]->frames();
        o.gainDb = gainDb;
        o.clipped = tagsFirst ? clipped[i] : chains[i]->clipped();
        if (measure) o.loudness = tagsFirst ? loudness[i] : meters[i]->result();
    }
    return {};
}

}  // namespace tickplay::render
