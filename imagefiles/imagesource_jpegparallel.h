// Decodes a JPEG file on several threads. When its restart markers fall on rows of blocks,
// the entropy data is cut into strips at such markers and each strip is decoded as a JPEG
// of its own (the file's tables, the strip's height and data). Without restart markers, each
// decoder reads the whole file and decodes every so many strips, skipping the rows between
// (libjpeg then only entropy-decodes them, the smaller part of the work). The rows are those
// of ImageSource_JPEG bit for bit; a file that cannot be split either way (progressive, or
// several scans) is left to that reader.
#ifndef INKPAIR_IMAGESOURCE_JPEGPARALLEL_H
#define INKPAIR_IMAGESOURCE_JPEGPARALLEL_H

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include "imagesource/imagesource.h"

class ImageSource_JPEG;
struct JPEGStripPlan;

class ImageSource_JPEGParallel : public ImageSource
{
public:
    // The reader for a file that can be cut into two strips or more, decoding on this many
    // threads (more than one); null for any other file, which the caller reads serially.
    // A strip is at least striprows rows of blocks (0: chosen by the image's size). Throws
    // nothing of its own: a file the serial reader refuses gives null. A file cut at its
    // restart markers is decoded on markerthreads threads instead where that is given (its
    // decoders each read only their strips, so more of them pay than of those that skip).
    static ImageSource *Open(const char *filename, int threads, int striprows = 0,
                             int markerthreads = 0);
    ~ImageSource_JPEGParallel() override;
    // Rows in increasing order only, as from the serial reader.
    ISDataType *GetRow(int row) override;
    // Rows as decoded, widened by the caller on any thread, as from the serial reader.
    size_t RawRowBytes() const override;
    void ReadRawRow(int row, unsigned char *raw) override;
    void ConvertRawRow(const unsigned char *raw, ISDataType *row) const override;
    int Strips() const;
private:
    ImageSource_JPEGParallel(ImageSource_JPEG *serial, std::vector<unsigned char> &file,
                             JPEGStripPlan *plan, int threads);
    void RunDecoder();
    void RunSkippingDecoder();
    // False when the strip's data is not what a serial decode would make of it exactly.
    bool DecodeStrip(int strip, unsigned char *out);
    void StopThreads();
    // Waits for the strip of row and gives its decoded row; null once damage has handed the
    // rows to the serial reader.
    const unsigned char *DecodedRow(int row);

    // The header, profile and parasites; it decodes the rows itself only after a strip went
    // wrong (damaged data), so that such a file gets exactly the serial reader's handling.
    ImageSource_JPEG *serial;
    bool serialrows;
    std::vector<unsigned char> file;
    JPEGStripPlan *plan;
    size_t rowsamples;

    std::mutex lock;
    std::condition_variable decodercond; // a slot became free, or stop
    std::condition_variable readercond;  // a strip is done
    int slots;
    // Left uninitialised: the decoders touch their pages first, on their own threads.
    std::vector<std::unique_ptr<unsigned char[]> > slotrows; // decoded scanlines
    std::vector<int> state;              // per strip: 0 waiting, 1 decoded, 2 failed
    int nextstrip;                       // the strip the next free thread decodes; for
                                         // decoders that skip, the next one's first strip
    int decoders;
    int readstrip;                       // the strip GetRow hands out rows of
    std::atomic<bool> stop;              // set under lock; decoders also read it between rows
    std::vector<std::thread> threads;
};

#endif
