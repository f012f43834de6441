// Capture files (pcap, read and written with libpcap).
//
// PcapReader opens a capture of link type AX.25 KISS (202) or AX.25 (3) and
// yields its frames one by one, each with its recorded time, as KISS frame
// bytes: link type 202 records hold the command byte and the frame as a KISS
// TNC delivered them; a link type 3 record holds the bare AX.25 frame, and
// gets the command byte 0x00 put in front. A capture damaged after some
// frames yields those frames and then says why it stopped.
//
// PcapWriter records complete KISS frames exactly as they were received
// (command byte, every port, a SMACK check kept) with their time of arrival
// into a capture of link type 202. An existing capture of link type 202 is
// appended to; any other existing file is left alone and refused.
//
// Neither allocates per frame: the reader's buffer is sized once from the
// capture's snapshot length, the writer writes through its stdio buffer.
#pragma once

#include <sys/time.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "link/host_link.h"
#include "util/byte_reader.h"

struct pcap;
struct pcap_dumper;

constexpr int LinkTypeAx25 = 3;
constexpr int LinkTypeAx25Kiss = 202;

// Whether the open file starts like a capture file: the magic number of a
// pcap file (either byte order, micro- or nanosecond times) or the block
// type of a pcapng file. Read without moving the file position.
bool startsLikeCapture(int fd);

// Whether two paths name the same file (same device and inode); "-" stands
// for standard input. False when either cannot be looked at.
bool sameFile(const std::string& a, const std::string& b);

class PcapReader {
public:
    enum class Next : uint8_t { Frame, End, Damaged };

    PcapReader() = default;
    ~PcapReader();
    PcapReader(const PcapReader&) = delete;
    PcapReader& operator=(const PcapReader&) = delete;

    // Opens a capture file (a regular file). False with exit code 66 and
    // one line naming the file and the reason when it cannot be read, is
    // not a capture or holds another link type.
    bool open(const std::string& path, LinkOpenError& error);

    // Reads the next record. Frame: frame() and time() describe it until the
    // next call. End: the capture has been read to its end. Damaged: the rest
    // cannot be read; damage() says why (one line naming the file).
    Next next();

    ByteReader frame() const { return ByteReader(frame_, frameLength_); }
    const timeval& time() const { return time_; }
    const std::string& damage() const { return damage_; }
    int linkType() const { return linkType_; }
    // Descriptor of the open file (for poll()), -1 when none is open.
    int fd() const;
    // Longest frame next() can yield (the snapshot length, plus the command
    // byte of a link type 3 capture).
    std::size_t maxFrame() const { return bufferSize_; }

private:
    pcap* pcap_ = nullptr;
    std::string path_;
    int linkType_ = 0;
    std::unique_ptr<uint8_t[]> buffer_;
    std::size_t bufferSize_ = 0;
    const uint8_t* frame_ = nullptr;
    std::size_t frameLength_ = 0;
    timeval time_{};
    std::string damage_;
};

class PcapWriter {
public:
    PcapWriter() = default;
    ~PcapWriter();
    PcapWriter(const PcapWriter&) = delete;
    PcapWriter& operator=(const PcapWriter&) = delete;

    // Opens path for recording: a new file gets the capture header, an
    // existing capture of link type 202 (or an empty file) is appended to.
    // Refused with exit code 64 and one line, before anything is written:
    // any other existing file, a capture damaged before its end, a path
    // that is not a regular file, "-", and a file that cannot be created or
    // opened for writing. A last record cut off by the end of the file (a
    // crash, a full disk) is removed first, so that what is appended can be
    // read; repaired() then says so in one line.
    bool open(const std::string& path, LinkOpenError& error);
    const std::string& repaired() const { return repaired_; }

    // Records one KISS frame (command byte first) with its time of arrival,
    // and hands it to the kernel at once, so that a recording survives the
    // program ending abruptly between frames. False when the write failed;
    // error() then says why, and the recording stays as it was before.
    bool record(const uint8_t* frame, std::size_t length, const timeval& time);
    bool record(ByteReader frame, const timeval& time) { return record(frame.data(), frame.size(), time); }

    // Closes the file (also done by the destructor); false when the last
    // write failed.
    bool close();

    bool isOpen() const { return dumper_ != nullptr; }
    const std::string& error() const { return error_; }
    // Records written since open().
    uint64_t frames() const { return frames_; }

private:
    pcap* dead_ = nullptr;
    pcap_dumper* dumper_ = nullptr;
    std::string path_;
    std::string error_;
    std::string repaired_;
    uint32_t snapLength_ = 0;
    bool nanoseconds_ = false;  // the capture appended to has nanosecond times
    uint64_t frames_ = 0;
};
