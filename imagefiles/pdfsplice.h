// Puts a large stream into a PDF that libqpdf wrote with that stream empty, so that the
// library never holds it: the stream's length, the offsets behind it and the deterministic
// /ID become what the library would have written with the data in place. Used by PDFSaver.
#ifndef INKPAIR_PDFSPLICE_H
#define INKPAIR_PDFSPLICE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class PDFSplice
{
public:
    typedef std::function<void(const unsigned char *data, size_t bytes)> Sink;

    // file: the library's whole output, written in its standard layout (one cross-reference
    // table, no object streams, no encryption) with the empty stream's object at offset at
    // and a deterministic /ID. idtail: what the library adds to the digest's hex form before
    // digesting it again (" QPDF ", then a space and the value of each string in the Info
    // dictionary, by key). Parse checks the layout and that the /ID it finds is the one it
    // would compute; false when anything differs (then the library must write the file).
    bool Parse(const std::string &file, uint64_t at, const std::string &idtail);

    // After Parse: hands the file with the stream length bytes long to out in order, all but
    // the stream's bytes, which are the caller's to put in their place (at DataAt(length));
    // data is called once, in between, to hand them to the digest in order.
    void Write(uint64_t length, const std::function<void(const Sink &digest)> &data,
               const Sink &out) const;
    uint64_t DataAt(uint64_t length) const;

    // Moves bytes within a file as memmove moves them in memory, for a stream kept in the file
    // at a place foretold; 0, or the system's reason.
    static int MoveWithin(int fd, uint64_t from, uint64_t to, uint64_t bytes);

    // The /ID bytes the library derives from a digest of the file's bytes up to its "/ID [".
    static std::string DeterministicID(const std::string &hexdigest, const std::string &idtail);
private:
    std::string file;
    std::string idtail;
    size_t lengthat = 0;  // where " /Length 0 >>\nstream\n" begins
    size_t xrefat = 0;    // where "xref\n" begins
    size_t tableat = 0;   // the first entry of the table
    size_t entries = 0;
    size_t trailerat = 0; // "trailer"
    size_t idat = 0;      // just after "/ID ["
};

#endif
