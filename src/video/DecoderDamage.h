// Damage a decoder meets in its data, as FFmpeg reports it. On several
// threads the marks a decoder leaves on damaged pictures race with their
// delivery and can be lost, so that damage, hidden differently on every
// run, would go unnoticed; but every error a decoder finds is reported
// through FFmpeg's log, from whichever of its threads found it. Included
// only by the .cpp files of this folder.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <atomic>

namespace velmora {

class DecoderDamage {
public:
    DecoderDamage();
    ~DecoderDamage();
    DecoderDamage(const DecoderDamage&) = delete;
    DecoderDamage& operator=(const DecoderDamage&) = delete;

    // Notes the errors `decoder` reports from now on (given before it is opened:
    // its threads' copies report them too).
    void Watch(AVCodecContext* decoder);
    bool Seen() const { return m_seen.load(std::memory_order_relaxed); }
    void Note() { m_seen.store(true, std::memory_order_relaxed); }
    void Forget() { m_seen.store(false, std::memory_order_relaxed); }

private:
    std::atomic<bool> m_seen{false};
};

// Keeps FFmpeg's log quiet (the program reports failures its own way) while
// listening to it for decoders' errors.
void QuietFfmpeg();

}  // namespace velmora
