// The 8250/16550 UART of the PC, emulated over a host link so that the
// set-up code programs it register by register as it did the hardware:
// offset 0 data (divisor low byte while DLAB is set), 1 interrupt enable
// (divisor high byte), 2 FIFO control / interrupt identification, 3 line
// control, 4 modem control, 5 line status.
//
// On a serial device the divisor and line control set the real speed and
// framing (termios) when line control is written with DLAB off; modem
// control sets DTR and RTS. Interrupt identification reports a working FIFO
// (a 16550A) on every link.
//
// Line status bit 0 says a byte is waiting. The receive path (lineStatus(),
// receiveData()) reads the link in blocks of up to 4 KB; while a block
// lasts, line status and data are plain memory reads. When it is used up,
// line status reads the link again and, the second time in a row that
// nothing is there, waits in poll() on the link and the keyboard for up to
// WaitMs - it never spins. Reading line status through in() only reports
// what has been fetched, so the reads of the set-up sequence swallow no
// received byte.
//
// While the program waits (a pause, the closing beeps) the UART serves as
// the Background: it keeps reading a live link into a buffer of 1 MB, which
// the receive loop works off afterwards. Bytes beyond that are dropped and
// reported once (takeOverflow()).
//
// Every block read is stamped with the moment it arrived (one clock read a
// block), so a frame carries the time its last byte came in, also when it
// is worked off after a pause. The stamps of the bytes waiting are kept in
// a table of fixed size; when it is full, later reads take the time of the
// last stamp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "link/host_link.h"
#include "platform/platform.h"

class Renderer;

// Sees every register access (tests record the set-up sequence with it).
class UartObserver {
public:
    virtual ~UartObserver() = default;
    virtual void registerWritten(uint8_t offset, uint8_t value) = 0;
    virtual void registerRead(uint8_t offset, uint8_t value) = 0;
};

class Uart final : public Background {
public:
    static constexpr std::size_t BlockSize = 4096;
    static constexpr std::size_t BufferSize = 1u << 20;
    static constexpr int WaitMs = 200;

    enum Offset : uint8_t {
        Data = 0,
        InterruptEnable = 1,
        FifoControl = 2,
        InterruptId = 2,
        LineControl = 3,
        ModemControl = 4,
        LineStatus = 5
    };
    static constexpr uint8_t DataReady = 0x01, TransmitEmpty = 0x60, Dlab = 0x80;

    explicit Uart(HostLink& link);

    HostLink& link() { return link_; }
    // The keyboard whose descriptor is waited on beside the link.
    void setKeyboard(Keyboard* keyboard) { keyboard_ = keyboard; }
    // Stamps what is read (without a clock every stamp is the zero moment).
    void setClock(const Clock* clock) { clock_ = clock; }
    // Painted at the start of each background wait.
    void setRenderer(Renderer* renderer) { renderer_ = renderer; }
    void setObserver(UartObserver* observer) { observer_ = observer; }
    // The port address the registers are at (offsets are counted from it).
    void setPortAddress(uint16_t port) { port_ = port; }
    uint16_t portAddress() const { return port_; }

    // Port I/O as the PC did it: address = port address + offset.
    void out(uint16_t address, uint8_t value);
    uint8_t in(uint16_t address);

    // The receive path, register by register without the observer: line
    // status (bit 0 data waiting) and the data register.
    uint8_t lineStatus() {
        if (head_ != tail_) return DataReady | TransmitEmpty;
        return refill();
    }
    uint8_t receiveData() { return head_ != tail_ ? buf_[head_++] : 0; }
    // The bytes fetched and not yet taken, to be worked off in one go
    // (after lineStatus() said data is ready), then consume()d.
    const uint8_t* waiting() const { return buf_.get() + head_; }
    std::size_t waitingCount() const { return tail_ - head_; }
    void consume(std::size_t n) { head_ += n < tail_ - head_ ? n : tail_ - head_; }
    // The moment the byte taken last arrived.
    Moment arrivalOfLastTaken();
    // The block read last is used up: the loop's cue to look at the keyboard.
    bool blockDone() const { return head_ == tail_; }
    // Next line status read does not wait (a key is being handled).
    void dontWait() { waitNext_ = false; }

    // Bytes dropped because the background buffer was full, reported once
    // after everything before the gap has been read; 0 when none.
    uint64_t takeOverflow();

    // Background: waits up to ms, reading the link meanwhile; returns early
    // when a key is waiting or a stop was requested.
    void wait(int ms) override;

    uint16_t divisor() const { return static_cast<uint16_t>(divisorHigh_ << 8 | divisorLow_); }
    uint8_t lineControl() const { return lineControl_; }

private:
    uint8_t refill();
    void writeRegister(uint8_t offset, uint8_t value);
    uint8_t readRegister(uint8_t offset);
    // poll() on the link and the keyboard; true when the keyboard is ready.
    bool waitForInput(int timeoutMs, bool forLink);
    // The link came up again since the last look.
    bool newGeneration();
    void readIntoBackground();
    // Stamps the bytes up to end (an offset into the buffer) with now.
    void stamp(std::size_t end);

    HostLink& link_;
    Keyboard* keyboard_ = nullptr;
    const Clock* clock_ = nullptr;
    bool keyboardGone_ = false;
    Renderer* renderer_ = nullptr;
    UartObserver* observer_ = nullptr;
    uint16_t port_ = 0;
    uint32_t generation_ = 0;
    bool generationChanged_ = false;

    uint8_t divisorLow_ = 0, divisorHigh_ = 0;
    uint8_t interruptEnable_ = 0, lineControl_ = 0, modemControl_ = 0, fifoControl_ = 0;

    std::unique_ptr<uint8_t[]> buf_;
    std::size_t head_ = 0, tail_ = 0;
    bool waitNext_ = false;
    bool overflowing_ = false;
    uint64_t lostBytes_ = 0;

    // The bytes of the buffer up to `end` arrived at `moment` (the stamps
    // ordered by end, the first not yet worked off at firstStamp_).
    struct Stamp {
        std::size_t end;
        Moment moment;
    };
    static constexpr std::size_t MaxStamps = 1024;
    std::unique_ptr<Stamp[]> stamps_;
    std::size_t firstStamp_ = 0, stampCount_ = 0;
};

// Programs the UART at `port` and writes its type (" SIO-Typ ...") to the
// console. Data bits 8/7/6/5, stop bits 1/2, parity 0 even, 1 odd, 2 none.
class TextScreen;
void initUart(Uart& uart, TextScreen& console, uint16_t port, double baud, uint8_t dataBits, uint8_t stopBits,
              uint8_t parity);
// Waits for the transmit holding register to be empty, then sends the byte.
void sendByte(Uart& uart, uint8_t value, uint16_t port);
// Divisor for a baud rate: 115200 / baud to the nearest integer, halves away
// from zero, low 16 bits.
uint16_t divisorFor(double baud);
