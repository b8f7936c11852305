// The stream put into the library's file: the same bytes as the library's own file with the
// data in place, a refusal of any file that is not laid out as expected, and the move of a
// stream kept in the file at a place foretold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>
#include "imagefiles/pdfsplice.h"
#include "tests/fixtures/testfixtures.h"
#include "tests/imagefiles/imagefixtures.h"

namespace
{

struct Written
{
    std::string file;
    uint64_t at = 0; // the stream object's offset
};

// A one-stream document as the library writes it, the stream holding data.
Written library_file(const std::string &data)
{
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle stream = pdf.newStream();
    stream.replaceStreamData(data, QPDFObjectHandle::newName("/FlateDecode"),
                             QPDFObjectHandle::newNull());
    pdf.getRoot().replaceKey("/Data", stream);
    pdf.getRoot().replaceKey("/After", pdf.makeIndirectObject(QPDFObjectHandle::newInteger(7)));
    Written w;
    Pl_String out("test", nullptr, w.file);
    QPDFWriter writer(pdf);
    writer.setOutputPipeline(&out);
    writer.setDecodeLevel(qpdf_dl_none);
    writer.setDeterministicID(true);
    writer.write();
    w.at = uint64_t(writer.getWrittenXRefTable()[writer.getRenumberedObjGen(stream.getObjGen())]
                        .getOffset());
    return w;
}

std::string spliced(const PDFSplice &splice, const std::string &data)
{
    std::string out;
    auto sink = [&out](const unsigned char *bytes, size_t n) {
        out.append(reinterpret_cast<const char *>(bytes), n);
    };
    splice.Write(data.size(), [&](const PDFSplice::Sink &digest) {
        EXPECT_EQ(splice.DataAt(data.size()), out.size());
        // In two pieces, as the compressor hands its chunks on.
        const unsigned char *bytes = reinterpret_cast<const unsigned char *>(data.data());
        size_t half = data.size() / 2;
        digest(bytes, half);
        sink(bytes, half);
        digest(bytes + half, data.size() - half);
        sink(bytes + half, data.size() - half);
    }, sink);
    return out;
}

}

TEST(PDFSplice, GivesTheLibrarysFileWithTheDataInPlace)
{
    Written empty = library_file("");
    PDFSplice splice;
    ASSERT_TRUE(splice.Parse(empty.file, empty.at, " QPDF "));
    // Lengths of one to six digits move the objects behind by different amounts.
    for (size_t length : {0, 1, 9, 10, 99999, 123457}) {
        SCOPED_TRACE(length);
        std::string data(length, '\0');
        for (size_t i = 0; i < length; ++i)
            data[i] = char((i * 131 + i / 7) & 255);
        EXPECT_EQ(library_file(data).file, spliced(splice, data));
    }
}

TEST(PDFSplice, RefusesAFileNotLaidOutAsExpected)
{
    Written empty = library_file("");
    size_t id = empty.file.find("/ID [<") + 6;
    size_t start = empty.file.rfind("startxref\n") + 10;
    struct Case {
        const char *name;
        std::string file;
        uint64_t at;
        std::string tail;
    } const cases[] = {
        {"an /ID the digest does not give",
         std::string(empty.file).replace(id, 1, empty.file[id] == '0' ? "1" : "0"), empty.at,
         " QPDF "},
        {"another seed", empty.file, empty.at, " QPDF  x"},
        {"the object is not the empty stream", empty.file, 0, " QPDF "},
        {"the offset beyond the file", empty.file, empty.file.size(), " QPDF "},
        {"the table elsewhere", std::string(empty.file).replace(start, 1, "9"), empty.at, " QPDF "},
        {"bytes after the end", empty.file + "\n", empty.at, " QPDF "},
        {"a stream that is not empty", library_file("x").file, empty.at, " QPDF "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PDFSplice splice;
        EXPECT_FALSE(splice.Parse(c.file, c.at, c.tail));
    }
}

TEST(PDFSplice, MovesWithinAFileAsMemmove)
{
    // Overlapping either way, by less and more than the mover's megabyte buffer.
    struct Case {
        const char *name;
        uint64_t from, to, bytes;
    } const cases[] = {
        {"a few bytes to the front", 10, 7, 100},
        {"a few bytes to the end", 7, 10, 100},
        {"three megabytes a byte to the front", 5, 4, 3000000},
        {"three megabytes five bytes to the end", 4, 9, 3000000},
        {"apart", 0, 2000000, 1500000},
        {"nothing", 3, 5, 0},
    };
    TempDir tmp;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes(size_t(std::max(c.from, c.to) + c.bytes));
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(i * 7 + i / 251);
        write_file(tmp.file("f"), bytes);
        int fd = open(tmp.file("f").c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(0, PDFSplice::MoveWithin(fd, c.from, c.to, c.bytes));
        close(fd);
        memmove(bytes.data() + c.to, bytes.data() + c.from, size_t(c.bytes));
        EXPECT_TRUE(read_file(tmp.file("f")) == bytes);
    }
}
