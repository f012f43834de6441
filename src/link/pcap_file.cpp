#include "link/pcap_file.h"

#include <fcntl.h>
#include <pcap/pcap.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Snapshot length of a new recording: far above any AX.25 frame.
constexpr uint32_t RecordingSnapLength = 65535;
// The largest record libpcap accepts for any link type.
constexpr std::size_t LongestRecord = 262144;

// Magic number of a classic file header with nanosecond times, in the byte
// order of this machine (microsecond times have 0xA1B2C3D4).
constexpr uint32_t MagicNano = 0xA1B23C4D;

std::string linkTypeText(int linkType) {
    std::string text = "link type " + std::to_string(linkType);
    if (const char* name = pcap_datalink_val_to_name(linkType)) text += std::string(" (") + name + ")";
    return text;
}

// Where an existing capture's last whole record ends, and what follows it.
struct TailScan {
    uint64_t records = 0;
    int64_t goodEnd = 0;
    bool damaged = false;
    bool cutAtEnd = false;  // what follows is one record cut off by the end of the file
    std::string damage;
};

TailScan scanToEnd(pcap_t* p, int64_t fileSize, uint32_t snapLength) {
    TailScan scan;
    std::FILE* f = pcap_file(p);
    scan.goodEnd = f ? static_cast<int64_t>(::ftello(f)) : -1;
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    int rc;
    while ((rc = pcap_next_ex(p, &header, &data)) == 1) {
        ++scan.records;
        scan.goodEnd = f ? static_cast<int64_t>(::ftello(f)) : -1;
    }
    if (rc == PCAP_ERROR_BREAK || scan.goodEnd < 0) {
        scan.damaged = rc != PCAP_ERROR_BREAK;
        scan.damage = scan.damaged ? pcap_geterr(p) : "";
        return scan;
    }
    scan.damaged = true;
    scan.damage = pcap_geterr(p);
    // The bytes after the last whole record: a record header cut short, or
    // a header whose data the file ends inside of.
    const int64_t rest = fileSize - scan.goodEnd;
    if (rest < 16) {
        scan.cutAtEnd = true;
        return scan;
    }
    uint8_t bytes[16] = {};
    if (f && ::fseeko(f, static_cast<off_t>(scan.goodEnd), SEEK_SET) == 0 &&
        std::fread(bytes, 1, 16, f) == 16) {
        uint32_t caplen = 0;
        std::memcpy(&caplen, bytes + 8, sizeof caplen);  // the byte order of this machine, as appended to
        // A length beyond the capture's own limit is damage, not a cut.
        scan.cutAtEnd = caplen <= snapLength && static_cast<int64_t>(caplen) > rest - 16;
    }
    return scan;
}

bool fail(LinkOpenError& error, int exitCode, std::string text) {
    error.exitCode = exitCode;
    error.text = std::move(text);
    return false;
}

}  // namespace

bool startsLikeCapture(int fd) {
    uint8_t head[4];
    if (::pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) return false;
    const uint32_t big = static_cast<uint32_t>(head[0]) << 24 | static_cast<uint32_t>(head[1]) << 16 |
                         static_cast<uint32_t>(head[2]) << 8 | head[3];
    const uint32_t little = static_cast<uint32_t>(head[3]) << 24 | static_cast<uint32_t>(head[2]) << 16 |
                            static_cast<uint32_t>(head[1]) << 8 | head[0];
    constexpr uint32_t MagicMicro = 0xA1B2C3D4, PcapngSection = 0x0A0D0D0A;
    for (uint32_t v : {big, little})
        if (v == MagicMicro || v == MagicNano) return true;
    return big == PcapngSection;
}

bool sameFile(const std::string& a, const std::string& b) {
    auto look = [](const std::string& path, struct stat& sb) {
        return path == "-" ? ::fstat(0, &sb) == 0 : ::stat(path.c_str(), &sb) == 0;
    };
    struct stat sa {
    }, sb{};
    if (!look(a, sa) || !look(b, sb)) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// --- reading -------------------------------------------------------------------

PcapReader::~PcapReader() {
    if (pcap_) pcap_close(pcap_);
}

int PcapReader::fd() const {
    if (!pcap_) return -1;
    std::FILE* f = pcap_file(pcap_);
    return f ? ::fileno(f) : -1;
}

bool PcapReader::open(const std::string& path, LinkOpenError& error) {
    path_ = path;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(error, 66, path + ": " + std::strerror(errno));
    struct stat sb {};
    if (::fstat(fd, &sb) != 0) {
        int err = errno;
        ::close(fd);
        return fail(error, 66, path + ": " + std::strerror(err));
    }
    if (!S_ISREG(sb.st_mode)) {
        ::close(fd);
        if (S_ISDIR(sb.st_mode)) return fail(error, 66, path + ": " + std::strerror(EISDIR));
        return fail(error, 66,
                    path + ": not a regular file (a KISS byte stream from a pipe is read with --file)");
    }
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        int err = errno;
        ::close(fd);
        return fail(error, 66, path + ": " + std::strerror(err));
    }
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    pcap_ = pcap_fopen_offline_with_tstamp_precision(f, PCAP_TSTAMP_PRECISION_MICRO, errbuf);
    if (!pcap_) {
        std::fclose(f);
        return fail(error, 66, path + ": not a capture file (" + errbuf + ")");
    }
    linkType_ = pcap_datalink(pcap_);
    if (linkType_ != LinkTypeAx25Kiss && linkType_ != LinkTypeAx25) {
        pcap_close(pcap_);
        pcap_ = nullptr;
        return fail(
            error, 66,
            path + ": a capture of " + linkTypeText(linkType_) + ", not of AX.25 KISS (202) or AX.25 (3)");
    }
    std::size_t snap =
        pcap_snapshot(pcap_) > 0 ? static_cast<std::size_t>(pcap_snapshot(pcap_)) : LongestRecord;
    if (snap > LongestRecord) snap = LongestRecord;
    bufferSize_ = snap + 1;
    if (linkType_ == LinkTypeAx25) {
        buffer_ = std::make_unique<uint8_t[]>(bufferSize_);
        buffer_[0] = 0x00;  // data frame on KISS port 0
    }
    return true;
}

PcapReader::Next PcapReader::next() {
    frame_ = nullptr;
    frameLength_ = 0;
    if (!pcap_) return Next::End;
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    int rc = pcap_next_ex(pcap_, &header, &data);
    if (rc == PCAP_ERROR_BREAK) return Next::End;
    if (rc != 1) {
        damage_ = path_ + ": " + pcap_geterr(pcap_);
        return Next::Damaged;
    }
    time_ = header->ts;
    // libpcap never hands out more than the snapshot length; the limit is
    // kept here all the same, so that a record can never overrun the buffer.
    std::size_t length = header->caplen;
    if (linkType_ == LinkTypeAx25) {
        if (length > bufferSize_ - 1) length = bufferSize_ - 1;
        if (length) std::memcpy(buffer_.get() + 1, data, length);
        frame_ = buffer_.get();
        frameLength_ = length + 1;
    } else {
        if (length > bufferSize_) length = bufferSize_;
        frame_ = data;
        frameLength_ = length;
    }
    return Next::Frame;
}

// --- writing -------------------------------------------------------------------

PcapWriter::~PcapWriter() { close(); }

bool PcapWriter::open(const std::string& path, LinkOpenError& error) {
    path_ = path;
    nanoseconds_ = false;
    repaired_.clear();
    if (path == "-")
        return fail(error, 64,
                    "--write-pcap -: standard output carries the monitor's lines; give a file name");
    struct stat sb {};
    bool exists = ::stat(path.c_str(), &sb) == 0;
    if (!exists && errno != ENOENT) return fail(error, 64, path + ": " + std::strerror(errno));
    int precision = PCAP_TSTAMP_PRECISION_MICRO;
    snapLength_ = RecordingSnapLength;
    bool append = false;
    if (exists) {
        if (!S_ISREG(sb.st_mode))
            return fail(error, 64, path + ": not a regular file; a recording goes into a file");
        if (sb.st_size > 0) {
            // Only a capture of our own link type is taken up; anything else
            // at the path is somebody's data and stays untouched.
            char errbuf[PCAP_ERRBUF_SIZE] = {};
            pcap_t* existing = pcap_open_offline(path.c_str(), errbuf);
            if (!existing)
                return fail(error, 64,
                            path + ": exists and is not a capture file (" + errbuf + "); not overwritten");
            int linkType = pcap_datalink(existing);
            int snap = pcap_snapshot(existing);
            if (linkType != LinkTypeAx25Kiss) {
                pcap_close(existing);
                return fail(error, 64,
                            path + ": exists and is a capture of " + linkTypeText(linkType) +
                                "; recordings are of link type 202 (AX.25 KISS)");
            }
            // Read to its end: records appended after a damaged one could
            // never be read again.
            TailScan tail = scanToEnd(existing, static_cast<int64_t>(sb.st_size),
                                      snap > 0 ? static_cast<uint32_t>(snap) : RecordingSnapLength);
            pcap_close(existing);
            if (tail.damaged && !tail.cutAtEnd)
                return fail(error, 64,
                            path + ": exists and is damaged after " + std::to_string(tail.records) +
                                " records (" + tail.damage + "); not appended to");
            if (tail.damaged) {
                // A record cut off by the end of the file, as a crash or a
                // full disk leaves it: unreadable bytes, which go.
                if (::truncate(path.c_str(), static_cast<off_t>(tail.goodEnd)) != 0)
                    return fail(error, 64, path + ": " + std::strerror(errno));
                repaired_ =
                    path + ": the last record was cut off (" + tail.damage + "); removed before appending";
            }
            if (snap > 0) snapLength_ = static_cast<uint32_t>(snap);
            // The file's own time resolution, so that appended records match.
            uint32_t magic = 0;
            int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                if (::read(fd, &magic, sizeof magic) != static_cast<ssize_t>(sizeof magic)) magic = 0;
                ::close(fd);
            }
            if (magic == MagicNano) precision = PCAP_TSTAMP_PRECISION_NANO;
            nanoseconds_ = precision == PCAP_TSTAMP_PRECISION_NANO;
        }
        append = true;
    }
    dead_ = pcap_open_dead_with_tstamp_precision(LinkTypeAx25Kiss, static_cast<int>(snapLength_),
                                                 static_cast<u_int>(precision));
    if (!dead_) return fail(error, 64, path + ": cannot set up a capture");
    if (append) {
        // libpcap checks the header again (byte order, link type, time
        // resolution) and writes nothing when it does not match.
        dumper_ = pcap_dump_open_append(dead_, path.c_str());
        if (!dumper_) {
            std::string why = pcap_geterr(dead_);
            pcap_close(dead_);
            dead_ = nullptr;
            return fail(error, 64, "--write-pcap " + why);
        }
        return true;
    }
    // A new file: O_EXCL, so that a file appearing meanwhile is not clobbered.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    std::FILE* f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!f) {
        int err = errno;
        if (fd >= 0) ::close(fd);
        pcap_close(dead_);
        dead_ = nullptr;
        return fail(error, 64, path + ": " + std::strerror(err));
    }
    dumper_ = pcap_dump_fopen(dead_, f);
    if (!dumper_ || pcap_dump_flush(dumper_) != 0) {
        int err = errno;
        if (dumper_)
            pcap_dump_close(dumper_);
        else
            std::fclose(f);
        dumper_ = nullptr;
        ::unlink(path.c_str());
        pcap_close(dead_);
        dead_ = nullptr;
        return fail(error, 64, path + ": " + std::strerror(err));
    }
    return true;
}

bool PcapWriter::record(const uint8_t* frame, std::size_t length, const timeval& time) {
    if (!dumper_) return false;
    std::FILE* f = pcap_dump_file(dumper_);
    const int64_t good = pcap_dump_ftell64(dumper_);
    pcap_pkthdr header{};
    header.ts = time;
    // libpcap writes the field as it is given: in a capture of nanosecond
    // resolution it has to hold nanoseconds.
    if (nanoseconds_) header.ts.tv_usec = time.tv_usec * 1000;
    header.len = static_cast<bpf_u_int32>(length);
    header.caplen = static_cast<bpf_u_int32>(length < snapLength_ ? length : snapLength_);
    pcap_dump(reinterpret_cast<u_char*>(dumper_), &header, frame);
    if (pcap_dump_flush(dumper_) == 0) {
        ++frames_;
        return true;
    }
    // The write failed (a full disk, an I/O error): the record that did
    // not get out whole is cut away again, so the capture stays readable and
    // can be appended to later, and recording stops.
    error_ = path_ + ": " + std::strerror(errno ? errno : EIO);
    int keep = f ? ::dup(::fileno(f)) : -1;
    pcap_dump_close(dumper_);
    dumper_ = nullptr;
    if (keep >= 0) {
        if (good >= 0 && ::ftruncate(keep, static_cast<off_t>(good)) != 0) {
            // Nothing more can be done about it; the error above stands.
        }
        ::close(keep);
    }
    pcap_close(dead_);
    dead_ = nullptr;
    return false;
}

bool PcapWriter::close() {
    bool ok = true;
    if (dumper_) {
        std::FILE* f = pcap_dump_file(dumper_);
        ok = std::fflush(f) == 0;
        pcap_dump_close(dumper_);
        dumper_ = nullptr;
    }
    if (dead_) {
        pcap_close(dead_);
        dead_ = nullptr;
    }
    return ok;
}
