#include "link/uart.h"

#include <poll.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/renderer.h"
#include "platform/signals.h"
#include "platform/text_screen.h"

Uart::Uart(HostLink& link)
    : link_(link),
      generation_(link.generation()),
      buf_(new uint8_t[BufferSize]),
      stamps_(new Stamp[MaxStamps]) {}

void Uart::stamp(std::size_t end) {
    if (stampCount_ == MaxStamps) {
        stamps_[firstStamp_ + stampCount_ - 1].end = end;
        return;
    }
    if (firstStamp_ + stampCount_ == MaxStamps) {
        // Move the stamps still in use to the front.
        for (std::size_t i = 0; i < stampCount_; ++i) stamps_[i] = stamps_[firstStamp_ + i];
        firstStamp_ = 0;
    }
    stamps_[firstStamp_ + stampCount_++] = Stamp{end, clock_ ? clock_->moment() : Moment{}};
}

Moment Uart::arrivalOfLastTaken() {
    // The byte taken last is at head_ - 1: its stamp is the first whose end
    // lies past it. The stamps before it are of bytes worked off.
    while (stampCount_ > 1 && stamps_[firstStamp_].end < head_) {
        ++firstStamp_;
        --stampCount_;
    }
    return stampCount_ > 0 ? stamps_[firstStamp_].moment : Moment{};
}

void Uart::out(uint16_t address, uint8_t value) {
    uint16_t offset = static_cast<uint16_t>(address - port_);
    if (offset > 7) return;
    if (observer_) observer_->registerWritten(static_cast<uint8_t>(offset), value);
    writeRegister(static_cast<uint8_t>(offset), value);
}

uint8_t Uart::in(uint16_t address) {
    uint16_t offset = static_cast<uint16_t>(address - port_);
    if (offset > 7) return 0xFF;  // nothing answers there
    uint8_t value = readRegister(static_cast<uint8_t>(offset));
    if (observer_) observer_->registerRead(static_cast<uint8_t>(offset), value);
    return value;
}

void Uart::writeRegister(uint8_t offset, uint8_t value) {
    bool dlab = (lineControl_ & Dlab) != 0;
    switch (offset) {
        case Data:
            if (dlab) {
                divisorLow_ = value;
            } else {
                link_.write(&value, 1);
            }
            break;
        case InterruptEnable:
            if (dlab)
                divisorHigh_ = value;
            else
                interruptEnable_ = value;
            break;
        case FifoControl:
            fifoControl_ = value;
            break;
        case LineControl:
            lineControl_ = value;
            // Latching the divisor ends with DLAB off: the line is set now.
            if (!(value & Dlab)) link_.setLine(divisor(), value);
            break;
        case ModemControl:
            modemControl_ = value;
            link_.setModemControl(value);
            break;
        default:
            break;
    }
}

uint8_t Uart::readRegister(uint8_t offset) {
    bool dlab = (lineControl_ & Dlab) != 0;
    switch (offset) {
        case Data:
            return dlab ? divisorLow_ : receiveData();
        case InterruptEnable:
            return dlab ? divisorHigh_ : interruptEnable_;
        case InterruptId:
            // No interrupt pending (bit 0); bits 7-6 set: the FIFO works.
            return (fifoControl_ & 0x01) ? 0xC1 : 0x01;
        case LineControl:
            return lineControl_;
        case ModemControl:
            return modemControl_;
        case LineStatus:
            // Status of what has been fetched; only the receive path
            // (lineStatus()) reads the link, so the reads of the set-up
            // sequence never swallow a received byte.
            return head_ != tail_ ? DataReady | TransmitEmpty : TransmitEmpty;
        default:
            return 0;
    }
}

uint8_t Uart::refill() {
    head_ = tail_ = 0;
    firstStamp_ = stampCount_ = 0;
    link_.service();
    std::size_t n = newGeneration() ? 0 : link_.read(buf_.get(), BlockSize);
    if (n == 0 && waitNext_ && !generationChanged_) {
        int timeout = WaitMs;
        int wake = link_.wakeAfterMs();
        if (wake >= 0 && wake < timeout) timeout = wake;
        waitForInput(timeout, true);
        link_.service();
        n = newGeneration() ? 0 : link_.read(buf_.get(), BlockSize);
    }
    if (generationChanged_) {
        // The link came up anew: nothing is read until the receive loop
        // has seen it (and reset its frame), so no byte of the new
        // connection is added to a frame of the old one.
        generationChanged_ = false;
        waitNext_ = false;
        return TransmitEmpty;
    }
    if (n == 0) {
        waitNext_ = true;
        return TransmitEmpty;
    }
    tail_ = n;
    stamp(tail_);
    waitNext_ = false;
    return DataReady | TransmitEmpty;
}

bool Uart::newGeneration() {
    if (link_.generation() == generation_) return false;
    generation_ = link_.generation();
    generationChanged_ = true;
    return true;
}

bool Uart::waitForInput(int timeoutMs, bool forLink) {
    pollfd fds[2];
    int count = 0, keyIndex = -1;
    int linkFd = forLink ? link_.pollFd() : -1;
    if (linkFd >= 0) fds[count++] = pollfd{linkFd, link_.pollEvents(), 0};
    int keyFd = keyboard_ && !keyboardGone_ ? keyboard_->fd() : -1;
    if (keyFd >= 0) {
        fds[count] = pollfd{keyFd, POLLIN, 0};
        keyIndex = count++;
    }
    if (timeoutMs < 0) timeoutMs = 0;
    int r = ::poll(fds, static_cast<nfds_t>(count), timeoutMs);
    if (r <= 0 || keyIndex < 0) return false;
    short keyEvents = fds[keyIndex].revents;
    if (keyEvents & POLLIN) return true;
    // A terminal that hung up would wake every poll at once: stop waiting
    // on it (the hang-up signal ends the program anyway).
    if (keyEvents & (POLLHUP | POLLERR | POLLNVAL)) keyboardGone_ = true;
    return false;
}

void Uart::readIntoBackground() {
    // Room for one more block at the end: move what is left of the current
    // block to the front first.
    if (head_ > 0) {
        std::memmove(buf_.get(), buf_.get() + head_, tail_ - head_);
        // The stamps move with the bytes; those of bytes worked off go.
        std::size_t kept = 0;
        for (std::size_t i = firstStamp_; i < firstStamp_ + stampCount_; ++i) {
            if (stamps_[i].end <= head_) continue;
            stamps_[kept++] = Stamp{stamps_[i].end - head_, stamps_[i].moment};
        }
        firstStamp_ = 0;
        stampCount_ = kept;
        tail_ -= head_;
        head_ = 0;
    }
    for (;;) {
        if (overflowing_ || tail_ == BufferSize) {
            overflowing_ = true;
            uint8_t scratch[BlockSize];
            std::size_t n = link_.read(scratch, sizeof scratch);
            if (n == 0) return;
            lostBytes_ += n;
            continue;
        }
        std::size_t room = BufferSize - tail_;
        std::size_t n = link_.read(buf_.get() + tail_, room < BlockSize ? room : BlockSize);
        if (n == 0) return;
        tail_ += n;
        stamp(tail_);
    }
}

void Uart::wait(int ms) {
    if (renderer_) renderer_->idle();
    int64_t deadline = linkNowMs() + (ms > 0 ? ms : 0);
    bool background = link_.readInBackground();
    for (;;) {
        if (stopSignalled()) return;
        if (keyboard_ && keyboard_->keyPressed()) return;
        int64_t now = linkNowMs();
        if (now >= deadline) return;
        int timeout = static_cast<int>(deadline - now);
        int wake = link_.wakeAfterMs();
        if (background && wake >= 0 && wake < timeout) timeout = wake;
        bool key = waitForInput(timeout, background);
        if (background) {
            link_.service();
            readIntoBackground();
        }
        if (key) return;
    }
}

uint64_t Uart::takeOverflow() {
    if (lostBytes_ == 0 || head_ != tail_) return 0;
    uint64_t lost = lostBytes_;
    lostBytes_ = 0;
    overflowing_ = false;
    return lost;
}

uint16_t divisorFor(double baud) {
    if (!(baud > 0)) return 0;
    double d = std::round(115200.0 / baud);  // halves away from zero
    if (d >= 4294967296.0) return 0;
    return static_cast<uint16_t>(static_cast<uint32_t>(d) & 0xFFFF);
}

void initUart(Uart& uart, TextScreen& console, uint16_t port, double baud, uint8_t dataBits, uint8_t stopBits,
              uint8_t parity) {
    uint16_t divisor = divisorFor(baud);
    uart.out(static_cast<uint16_t>(port + 3), 0x80);
    uart.out(static_cast<uint16_t>(port + 0), static_cast<uint8_t>(divisor & 0xFF));
    uart.out(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(divisor >> 8));

    uint8_t lineControl = dataBits == 8 ? 3 : dataBits == 7 ? 2 : dataBits == 6 ? 1 : 0;
    if (stopBits == 2) lineControl |= 0x04;
    if (parity == 0)
        lineControl |= 0x18;
    else if (parity == 1)
        lineControl |= 0x08;
    uart.out(static_cast<uint16_t>(port + 3), lineControl);

    (void)uart.in(static_cast<uint16_t>(port + 5));
    uart.out(static_cast<uint16_t>(port + 1), 0x00);
    uart.out(static_cast<uint16_t>(port + 4), 0x0B);
    (void)uart.in(static_cast<uint16_t>(port + 0));

    uart.out(static_cast<uint16_t>(port + 2), 0x81);
    uint8_t type = uart.in(static_cast<uint16_t>(port + 2)) & 0xC0;

    console.write(" SIO-Typ ");
    if (type == 0xC0)
        console.write("16550A - Der FIFO, der funktioniert");
    else if (type == 0x80)
        console.write("16550 - Ein FIFO, der NICHT richtig funktioniert");
    else
        console.write("8250 - kein FIFO, Abt.Alt aber bezahlt");
    console.endLine();
}

void sendByte(Uart& uart, uint8_t value, uint16_t port) {
    while (!(uart.in(static_cast<uint16_t>(port + 5)) & 0x20)) {
    }
    uart.out(port, value);
}
