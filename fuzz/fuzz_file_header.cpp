// Fuzz target: the PACSAT file header parser (parseFileHeader) on the first
// bytes of a broadcast file, and the mail writer on the file it describes.
//
// The input is the received file. The parser must read it alike however
// many bytes beyond the header's end are given: every prefix of the input
// up to the end item is incomplete, and from there on every prefix (and the
// input with more bytes after it) gives the same record - the broadcast
// receiver reads only the bytes it has received, at most 500. The display's
// description of the header is made from it as well.
//
// A complete header is then stored as the broadcast receiver stores a file
// (writeMail with the body bounded by the file size) in a fresh data
// directory: stored exactly when the data file holds the whole announced
// body, the mail file's body after its header lines byte for byte the
// file's from bodyOffset to fileSize, and the store's files as every store
// must leave them (fuzz_store.h).
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "decoders/broadcast_frame.h"
#include "decoders/file_header.h"
#include "fuzz_store.h"
#include "mail/mail_writer.h"

namespace {

using fuzzstore::broken;
namespace fs = std::filesystem;

constexpr std::size_t InputMax = 1024;

bool sameHeader(const FileHeaderInfo& a, const FileHeaderInfo& b) {
    return a.fileNumber == b.fileNumber && a.fileSize == b.fileSize && a.title == b.title &&
           a.keywords == b.keywords && a.destination == b.destination && a.distribution == b.distribution &&
           a.source == b.source && a.mailFileName == b.mailFileName && a.fileName == b.fileName &&
           a.fileExtension == b.fileExtension && a.bulletinId == b.bulletinId && a.uploader == b.uploader &&
           a.downloader == b.downloader && a.mailSequence == b.mailSequence && a.expireTime == b.expireTime &&
           a.lastModifiedTime == b.lastModifiedTime && a.uploadTime == b.uploadTime &&
           a.createTime == b.createTime && a.downloadTime == b.downloadTime &&
           a.messageType == b.messageType && a.downloadCount == b.downloadCount && a.fileType == b.fileType &&
           a.bodyChecksum == b.bodyChecksum && a.bodyOffset == b.bodyOffset;
}

// The parse of every prefix, and of the input with bytes after it.
bool parseAlike(const uint8_t* data, std::size_t size, FileHeaderInfo& whole) {
    static uint8_t longer[InputMax + 64];
    bool complete = false;
    FileHeaderInfo first;
    for (std::size_t n = 0; n <= size; ++n) {
        // Each prefix in a buffer of its own size, so that a read beyond it is caught.
        std::unique_ptr<uint8_t[]> prefix(new uint8_t[n ? n : 1]);
        std::memcpy(prefix.get(), data, n);
        FileHeaderInfo h;
        const bool ok = parseFileHeader(ByteReader(prefix.get(), n), h);
        if (complete && !ok) broken("a header complete in fewer bytes is incomplete in more");
        if (complete && !sameHeader(first, h)) broken("a complete header read otherwise from more bytes");
        if (ok && !complete) {
            complete = true;
            first = h;
        }
    }
    std::memcpy(longer, data, size);
    std::memset(longer + size, 0xA5, 64);
    FileHeaderInfo more;
    const bool ok = parseFileHeader(ByteReader(longer, size + 64), more);
    if (complete && (!ok || !sameHeader(first, more)))
        broken("a complete header read otherwise with more bytes");
    whole = first;
    return complete;
}

std::string afterHeaderLines(const std::string& mail) {
    const std::size_t end = mail.find("\r\n\r\n");
    if (end == std::string::npos) broken("a mail file without the empty line after its header");
    return mail.substr(end + 4);
}

void storeFile(fuzzstore::StoreProgram& p, const uint8_t* data, std::size_t size, FileHeaderInfo header) {
    p.fresh();
    fs::create_directory(p.places.data / "BBS");
    const fs::path dataFile = p.places.data / "BBS" / "00000001.$DT";
    const int fd = ::open(dataFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size)) broken("cannot write the data file");
    ::close(fd);

    const int64_t bodyEnd = header.fileSize > header.bodyOffset ? header.fileSize : header.bodyOffset;
    const bool whole = header.fileSize <= header.bodyOffset || int64_t(size) >= bodyEnd;
    const MailResult result =
        writeMail(p.st.mail, p.st.mailEnv(), "BBS/00000001", "DB0BCS-1", header, BodyExtent::FileSize);
    if (result == MailResult::Duplicate) broken("a duplicate in an empty store");
    if ((result == MailResult::Stored) != whole)
        broken(whole ? "a whole file not stored" : "a file stored with less than its body");
    if (result == MailResult::Stored) {
        const fs::path mail = p.places.data / "BBS" / header.destination.str() / header.mailFileName.str();
        const std::string body = afterHeaderLines(storecheck::readFile(mail));
        const std::string expected =
            header.fileSize > header.bodyOffset
                ? std::string(reinterpret_cast<const char*>(data) + header.bodyOffset,
                              static_cast<std::size_t>(bodyEnd - header.bodyOffset))
                : std::string();
        if (body != expected) broken("a mail body other than the file's");
        if (fs::exists(dataFile)) broken("the data file of a stored mail is left");
    } else if (!fs::remove(dataFile)) {
        // (kept for the next try; the receiver keeps its state file beside it)
        broken("the data file of a mail not stored is gone");
    }
    closeBidLog(p.st.mail, p.st.mailEnv());
    fuzzstore::checkAll(p.places);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size > InputMax) return 0;
    static fuzzstore::StoreProgram program;
    (void)describeFileHeader(ByteReader(data, size));
    FileHeaderInfo header;
    if (parseAlike(data, size, header)) storeFile(program, data, size, header);
    return 0;
}
