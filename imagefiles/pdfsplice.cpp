// The library's layout is checked, not assumed: anything unexpected, or an /ID that the
// digest below does not reproduce, makes Parse refuse, and the caller lets the library write
// the whole file instead.
#include "imagefiles/pdfsplice.h"
#include "support/fullio.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>
#include <nettle/md5.h>
#include <unistd.h>

namespace
{

// The placeholder Parse looks for where the image belongs: a stream of length zero, the last thing
// in its dictionary. Write puts the same text with the real length in its place, so both texts
// must keep the same form.
const char empty_stream[] = " /Length 0 >>\nstream\n";
const size_t empty_length = sizeof(empty_stream) - 1;
// One table entry: 10-digit offset, 5-digit generation, type, and a two-byte end.
const size_t entry_length = 20;
const size_t id_hex = 32;

bool digits(const std::string &text, size_t at, size_t count)
{
    // Checked before the loop, which indexes the text directly.
    if (at + count > text.size())
        return false;
    for (size_t i = at; i < at + count; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

// A run of digits at at, ended by end; its value in value.
bool number(const std::string &text, size_t at, char end, uint64_t &value, size_t &after)
{
    value = 0;
    size_t i = at;
    // At most 19 digits are taken, which always fit in 64 bits; a twentieth then stands where end
    // should be and the number is refused.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - at < 19)
        value = value * 10 + uint64_t(text[i++] - '0');
    if (i == at || i >= text.size() || text[i] != end)
        return false;
    after = i + 1;
    return true;
}

std::string hex(const unsigned char *bytes, size_t count)
{
    static const char digit[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += digit[bytes[i] >> 4];
        text += digit[bytes[i] & 15];
    }
    return text;
}

std::string md5_hex(const struct md5_ctx &context)
{
    // md5_digest resets the context it finishes, so a copy is finished and the caller's running
    // digest stays as it was.
    struct md5_ctx copy = context;
    unsigned char digest[MD5_DIGEST_SIZE];
    md5_digest(&copy, sizeof(digest), digest);
    return hex(digest, sizeof(digest));
}

}

// Returns the 16 raw digest bytes; Parse and Write turn them into hex themselves.
std::string PDFSplice::DeterministicID(const std::string &hexdigest, const std::string &tail)
{
    // The library digests the seed as a C string: it ends at a NUL (as in a UTF-16 title).
    std::string seed = hexdigest + tail;
    seed.resize(strlen(seed.c_str()));
    struct md5_ctx context;
    md5_init(&context);
    md5_update(&context, seed.size(), reinterpret_cast<const uint8_t *>(seed.data()));
    unsigned char digest[MD5_DIGEST_SIZE];
    md5_digest(&context, sizeof(digest), digest);
    return std::string(reinterpret_cast<const char *>(digest), sizeof(digest));
}

// Checks the layout from the stream to the end of the file and notes the offsets Write cuts at.
// The members are set only after the last check; a refusal leaves file empty, which makes Write
// throw.
bool PDFSplice::Parse(const std::string &f, uint64_t at, const std::string &tail)
{
    file.clear();
    if (at >= f.size())
        return false;
    size_t stream = f.find("stream\n", size_t(at));
    // Also keeps the subtraction for begin from wrapping below zero.
    if (stream == std::string::npos || stream < size_t(at) + empty_length)
        return false;
    size_t begin = stream + 7 - empty_length;
    if (f.compare(begin, empty_length, empty_stream) != 0 ||
        f.compare(stream + 7, 9, "endstream") != 0)
        return false;
    // An endobj before the stream would mean that the stream belongs to a later object than the
    // one at at.
    size_t close = f.find("endobj", size_t(at));
    if (close < stream)
        return false;

    // The end: "startxref", the table's offset, "%%EOF".
    size_t start = f.rfind("\nstartxref\n");
    uint64_t xref = 0;
    size_t after = 0;
    if (start == std::string::npos || !number(f, start + 11, '\n', xref, after) ||
        f.compare(after, std::string::npos, "%%EOF\n") != 0)
        return false;
    // The table must lie behind the stream, so that its offset moves with the data, and begin with
    // object 0.
    if (xref <= begin || xref >= start || f.compare(size_t(xref), 7, "xref\n0 ") != 0)
        return false;
    uint64_t count = 0;
    size_t table = 0;
    // Dividing the bytes left, instead of multiplying count, cannot overflow, and it keeps every
    // entry read below inside the text.
    if (!number(f, size_t(xref) + 7, '\n', count, table) || count == 0 ||
        count > (f.size() - table) / entry_length)
        return false;
    for (size_t e = 0; e < count; ++e) {
        size_t p = table + e * entry_length;
        if (!digits(f, p, 10) || f[p + 10] != ' ' || !digits(f, p + 11, 5) || f[p + 16] != ' ' ||
            (f[p + 17] != 'n' && f[p + 17] != 'f') || f.compare(p + 18, 2, " \n") != 0)
            return false;
    }
    size_t trailer = table + size_t(count) * entry_length;
    if (f.compare(trailer, 10, "trailer <<") != 0)
        return false;
    size_t id = f.find("/ID [", trailer);
    if (id == std::string::npos)
        return false;
    id += 5;
    // The two halves, each in angle brackets, then the dictionary's end right before the end.
    if (id + 2 * (id_hex + 2) + 4 != start || f.compare(start - 4, 4, "] >>") != 0)
        return false;

    // The digest runs from the file's first byte through "/ID [". Write must stop at the same
    // point to arrive at a matching ID.
    struct md5_ctx context;
    md5_init(&context);
    md5_update(&context, id, reinterpret_cast<const uint8_t *>(f.data()));
    std::string want = "<" + hex(reinterpret_cast<const unsigned char *>(
                                     DeterministicID(md5_hex(context), tail).data()), 16) + ">";
    if (f.compare(id, want.size(), want) != 0 ||
        f.compare(id + want.size(), want.size(), want) != 0)
        return false;

    file = f;
    idtail = tail;
    lengthat = begin;
    xrefat = size_t(xref);
    tableat = table;
    entries = size_t(count);
    trailerat = trailer;
    idat = id;
    return true;
}

uint64_t PDFSplice::DataAt(uint64_t length) const
{
    return lengthat + (" /Length " + std::to_string(length) + " >>\nstream\n").size();
}

// Passes the document to out in file order, digesting as it goes, since the ID depends on every
// byte before it. The length must be the number of bytes that data delivers.
void PDFSplice::Write(uint64_t length, const std::function<void(const Sink &)> &data,
                      const Sink &out) const
{
    if (file.empty())
        throw "PDFSplice: nothing parsed";
    struct md5_ctx context;
    md5_init(&context);
    Sink digest = [&context](const unsigned char *bytes, size_t n) {
        md5_update(&context, n, bytes);
    };
    Sink digested = [&](const unsigned char *bytes, size_t n) {
        digest(bytes, n);
        out(bytes, n);
    };
    const unsigned char *f = reinterpret_cast<const unsigned char *>(file.data());
    std::string lengthtext = " /Length " + std::to_string(length) + " >>\nstream\n";
    // Everything behind the stream moves by this much.
    uint64_t shift = lengthtext.size() - empty_length + length;

    digested(f, lengthat);
    digested(reinterpret_cast<const unsigned char *>(lengthtext.data()), lengthtext.size());
    // The stream's bytes go to the digest alone; out never gets them. Whoever handles out must
    // leave length bytes free for them at DataAt(length).
    data(digest);
    digested(f + lengthat + empty_length, tableat - lengthat - empty_length);
    std::string table = file.substr(tableat, entries * entry_length);
    for (size_t e = 0; e < entries; ++e) {
        char *entry = &table[e * entry_length];
        uint64_t offset = std::stoull(std::string(entry, 10));
        // Objects that begin before the cut, the image's own among them, stay where they are. A
        // free entry holds an object number, not an offset, and must not be shifted.
        if (entry[17] == 'n' && offset > lengthat) {
            std::string moved = std::to_string(offset + shift);
            // By now out has already received the part before the table.
            if (moved.size() > 10)
                throw "PDFSplice: the file would be too large for its table";
            // The field keeps its ten digits: 5000 moved by 1003 becomes 0000006003.
            memset(entry, '0', 10 - moved.size());
            memcpy(entry + 10 - moved.size(), moved.data(), moved.size());
        }
    }
    digested(reinterpret_cast<const unsigned char *>(table.data()), table.size());
    digested(f + trailerat, idat - trailerat);
    std::string half = "<" + hex(reinterpret_cast<const unsigned char *>(
                                     DeterministicID(md5_hex(context), idtail).data()), 16) + ">";
    // The ID cannot be part of its own digest, so the end goes to out only. Both halves are equal,
    // as Parse required.
    std::string end =
        half + half + "] >>\nstartxref\n" + std::to_string(xrefat + shift) + "\n%%EOF\n";
    out(reinterpret_cast<const unsigned char *>(end.data()), end.size());
}

// Moves a range inside one file, even when the old and new places overlap. Returns 0, or the first
// nonzero result of a read or write, after which the range may be partly moved.
int PDFSplice::MoveWithin(int fd, uint64_t from, uint64_t to, uint64_t bytes)
{
    std::vector<unsigned char> buffer(size_t(std::min<uint64_t>(bytes, uint64_t(1) << 20)));
    // Towards the front from the front, towards the end from the end: nothing is overwritten
    // before it is read.
    bool forward = to < from;
    for (uint64_t done = 0; done < bytes;) {
        size_t n = size_t(std::min<uint64_t>(buffer.size(), bytes - done));
        // Moving 2.5 MiB towards the end takes the pieces at offsets 1.5 MiB, 0.5 MiB and 0, the
        // last only half a MiB long.
        uint64_t offset = forward ? done : bytes - done - n;
        if (int e = read_fully_at(fd, buffer.data(), n, from + offset))
            return e;
        if (int e = write_fully_at(fd, buffer.data(), n, to + offset))
            return e;
        done += n;
    }
    return 0;
}
