#include "link/pcap_link.h"

#include <cstring>
#include <memory>

#include "link/kiss.h"
#include "link/pacer.h"
#include "link/pcap_file.h"

namespace {

class PcapLink final : public HostLink {
public:
    PcapLink(const std::string& path, int64_t bytesPerSecond) : HostLink(path), pacer_(bytesPerSecond) {}

    bool open(const std::string& path, LinkOpenError& error) {
        if (!reader_.open(path, error)) return false;
        // Room for a whole record with every byte escaped, and two FENDs.
        encoded_ = std::make_unique<uint8_t[]>(reader_.maxFrame() * 2 + 2);
        cameUp();
        return true;
    }

    int pollFd() const override {
        if (ended_ || !pacer_.ready(linkNowMs())) return -1;
        return reader_.fd();
    }
    int wakeAfterMs() const override { return ended_ ? -1 : pacer_.wakeAfterMs(linkNowMs()); }

    std::size_t read(uint8_t* buf, std::size_t n) override {
        if (ended_ || n == 0) return 0;
        if (position_ == length_ && !nextFrame()) return 0;
        std::size_t k = pacer_.allow(linkNowMs(), n);
        if (k > length_ - position_) k = length_ - position_;
        if (k == 0) return 0;
        std::memcpy(buf, encoded_.get() + position_, k);
        position_ += k;
        pacer_.consumed(k);
        delivered_ = true;
        deliveredTime_ = pendingTime_;
        return k;
    }

    bool write(const uint8_t*, std::size_t) override { return false; }
    bool up() const override { return !ended_; }
    bool ended() const override { return ended_; }
    bool live() const override { return false; }
    std::string_view endReason() const override { return reader_.damage(); }
    bool recordedTime(timeval& time) const override {
        if (!delivered_) return false;
        time = deliveredTime_;
        return true;
    }

private:
    // Encodes the next record; false at the end of the capture or at damage.
    bool nextFrame() {
        if (reader_.next() != PcapReader::Next::Frame) {
            ended_ = true;
            return false;
        }
        ByteReader frame = reader_.frame();
        std::size_t n = 0;
        encoded_[n++] = KissDecoder::FEND;
        while (!frame.atEnd()) {
            uint8_t b = frame.u8();
            if (b == KissDecoder::FEND) {
                encoded_[n++] = KissDecoder::FESC;
                encoded_[n++] = KissDecoder::TFEND;
            } else if (b == KissDecoder::FESC) {
                encoded_[n++] = KissDecoder::FESC;
                encoded_[n++] = KissDecoder::TFESC;
            } else {
                encoded_[n++] = b;
            }
        }
        encoded_[n++] = KissDecoder::FEND;
        length_ = n;
        position_ = 0;
        pendingTime_ = reader_.time();
        return true;
    }

    PcapReader reader_;
    LinePacer pacer_;
    std::unique_ptr<uint8_t[]> encoded_;
    std::size_t length_ = 0;
    std::size_t position_ = 0;
    timeval pendingTime_{};
    timeval deliveredTime_{};
    bool delivered_ = false;
    bool ended_ = false;
};

}  // namespace

std::unique_ptr<HostLink> openPcapLink(const std::string& path, int64_t bytesPerSecond,
                                       LinkOpenError& error) {
    auto link = std::make_unique<PcapLink>(path, bytesPerSecond);
    if (!link->open(path, error)) return nullptr;
    return link;
}
