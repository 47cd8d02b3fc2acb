// Where a producer of sound (the diphone synthesizer, the rule-based TTS, a
// system voice) hands its finished samples. The caller that starts the
// producer supplies the sink: the speech layer's sink plays the samples
// through the WAV player, a tool's sink writes or counts them, a test's sink
// keeps them. A producer never plays anything itself.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace platform {

// Linear PCM, interleaved. 8-bit samples are unsigned (128 is silence),
// 16-bit samples signed little-endian.
struct SampleFormat {
  std::uint32_t rate = 11025;
  std::uint16_t channels = 1;
  std::uint16_t bits = 8;

  std::size_t FrameBytes() const { return std::size_t{channels} * (bits / 8); }
  bool operator==(const SampleFormat&) const = default;
};

class SampleSink {
 public:
  virtual ~SampleSink() = default;
  // One block of whole frames; returns when the producer may go on (the
  // speech layer's sink returns once the block has been played). False when
  // the block was not taken whole: speech was stopped or the sink failed. A
  // producer may stop early on false; it must not retry the block.
  virtual bool Take(const SampleFormat& format, std::span<const std::uint8_t> samples) = 0;
};

// Takes everything and drops it.
class DiscardingSink final : public SampleSink {
 public:
  bool Take(const SampleFormat&, std::span<const std::uint8_t>) override { return true; }
};

// Keeps every block in order.
class CollectingSink final : public SampleSink {
 public:
  struct Block {
    SampleFormat format;
    std::vector<std::uint8_t> samples;
  };

  bool Take(const SampleFormat& format, std::span<const std::uint8_t> samples) override {
    blocks.push_back({format, {samples.begin(), samples.end()}});
    return true;
  }
  // The samples of every block, joined.
  std::vector<std::uint8_t> Samples() const {
    std::vector<std::uint8_t> all;
    for (const Block& b : blocks) all.insert(all.end(), b.samples.begin(), b.samples.end());
    return all;
  }
  void Clear() { blocks.clear(); }

  std::vector<Block> blocks;
};

}  // namespace platform
