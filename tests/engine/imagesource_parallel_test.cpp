// A chain run on several threads gives the rows it gives on one, fails as it would, and can
// be dropped at any point, also by the last shared pointer to it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "engine/imagesource_parallel.h"
#include "engine/inkpair.h"
#include "imagefiles/imagesource_jpeg.h"
#include "imagefiles/tiffsaver.h"
#include "cms/cmsprofile.h"
#include "imagesource/duotonesettings.h"
#include "imagesource/imagesource_duotonetocmyk.h"
#include "imagesource/imagesource_hsv.h"
#include "imagesource/readerreport.h"
#include "support/abortrequest.h"
#include "tests/fixtures/apptest.h"
#include "tests/fixtures/testfixtures.h"
#include "tests/imagefiles/imagefixtures.h"

namespace
{

// Large odd factors for row, column and channel give neighbouring samples very different values,
// so a shifted or swapped row shows. With row and channel 0, column 1 is 104729 & 0xffff = 39193.
TestSource *cmyk_image(int w, int h)
{
    return new TestSource(w, h, IS_TYPE_CMYK, 4, [](int row, int x, int s) {
        return ISDataType((row * 7919 + x * 104729 + s * 1299709) & 0xffff);
    });
}

// Reads the rows strictly from first to last, as ImageSource_Parallel demands, and copies each one
// out before asking for the next.
std::vector<std::vector<ISDataType> > all_rows(ImageSource *is)
{
    std::vector<std::vector<ISDataType> > rows;
    for (int r = 0; r < is->height; ++r) {
        ISDataType *p = is->GetRow(r);
        rows.emplace_back(p, p + is->width * is->samplesperpixel);
    }
    return rows;
}

std::string fingerprint(ImageSource *is)
{
    RefCountPointer<CMSProfile> p = is->GetEmbeddedProfile();
    return p && p->GetMD5() ? p->GetMD5()->GetPrintableDigest() : "<none>";
}

}

TEST_F(AppTest, ParallelRowsAreTheRowsOfOneThread)
{
    InkPair app;
    DuoToneSettings settings;
    settings.SetHueRotation(100);
    // The builder is called for each copy of the chain, also on worker threads, so it makes a
    // transform factory of its own for each call. That factory is gone when the call returns.
    ImageSource_Parallel::ChainBuilder duotone = [&](ImageSource *feed) {
        TransformFactory own(&app.profilemanager);
        return app.BuildDuoTone(feed, settings, &own);
    };
    struct Size {
        // From a single pixel, where most workers find nothing to do, to short images of very wide
        // rows. Each size is compared with the same chain run without the parallel source.
        int w, h;
    } sizes[] = {{1, 1}, {7, 5}, {300, 130}, {5000, 21}};
    for (const Size &size : sizes) {
        std::unique_ptr<ImageSource> plain(app.BuildDuoTone(cmyk_image(size.w, size.h), settings));
        std::vector<std::vector<ISDataType> > expected = all_rows(plain.get());
        for (int workers : {1, 2, 3, 8}) {
            SCOPED_TRACE(std::to_string(size.w) + " x " + std::to_string(size.h) + ", " +
                         std::to_string(workers) + " workers");
            ImageSource_Parallel parallel(cmyk_image(size.w, size.h), workers, duotone);
            EXPECT_EQ(parallel.type, IS_TYPE_CMYK);
            EXPECT_EQ(parallel.samplesperpixel, 4);
            // The profile must come through from the copies of the chain, not just the samples,
            // type and channel count.
            EXPECT_EQ(fingerprint(&parallel), fingerprint(plain.get()));
            EXPECT_EQ(all_rows(&parallel), expected);
        }
    }

    // A builder may hand the feed back as the chain.
    ImageSource_Parallel same(cmyk_image(40, 9), 3, [](ImageSource *feed) { return feed; });
    std::unique_ptr<TestSource> reference(cmyk_image(40, 9));
    EXPECT_EQ(all_rows(&same), all_rows(reference.get()));
}

TEST(ImageSource_Parallel, FailuresReachTheReader)
{
    auto copy = [](ImageSource *feed) { return new ImageSource_HSV(feed); };
    // Makes a source that throws on reaching failrow; -1 matches no row, so such a source reads to
    // its end.
    auto rgb = [](int h, int failrow) {
        return new TestSource(50, h, IS_TYPE_RGB, 3, [failrow](int row, int, int) -> ISDataType {
            if (row == failrow)
                throw "Read from position 123 failed";
            return ISDataType(row);
        });
    };

    // A row of the file that cannot be read: the rows before it come, then its message.
    {
        ImageSource_Parallel parallel(rgb(2000, 1500), 4, copy);
        // Declared outside the try block so that it still tells, after the throw, which row was
        // asked for last.
        int row = 0;
        try {
            for (; row < parallel.height; ++row)
                parallel.GetRow(row);
            ADD_FAILURE() << "no exception";
        } catch (const char *err) {
            EXPECT_STREQ(err, "Read from position 123 failed");
        }
        // Rows are read ahead in groups, so some good rows shortly before the bad one may be lost
        // with it, up to 100 here. None from row 1500 on may be handed out.
        EXPECT_GE(row, 1400);
        EXPECT_LE(row, 1500);
    }

    // The first row fails while the other copies are still being built: that is the
    // reader's failure, not the constructor's.
    {
        // Atomic because the builder runs on several threads at once.
        std::atomic<int> calls(0);
        ImageSource_Parallel parallel(rgb(300, 0), 4, [&](ImageSource *feed) {
            // Holds up each copy but the first by 50 ms, so the failed read of row 0 happens while
            // the constructor is still waiting for the others. The exception must wait for GetRow.
            if (++calls > 1)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return new ImageSource_HSV(feed);
        });
        try {
            parallel.GetRow(0);
            ADD_FAILURE() << "no exception";
        } catch (const char *err) {
            EXPECT_STREQ(err, "Read from position 123 failed");
        }
    }

    // A copy that cannot be built, on the first call or on a worker: the constructor throws
    // and the upstream is the caller's again, whether or not the builder had taken the feed.
    struct Case {
        const char *name;
        // Counts builder calls from 1. With four workers, call 1 is the first copy and call 3 is
        // made on a worker.
        int failingcall;
        bool takesfeed;
    } cases[] = {
        {"first copy", 1, false},
        {"copy on a worker", 3, false},
        {"copy on a worker, after taking the feed in", 3, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The test keeps ownership while it passes the bare pointer on. This is right only because
        // the constructor is expected to throw; had it succeeded, the source would have two
        // owners.
        std::unique_ptr<TestSource> src(rgb(300, -1));
        bool destroyed = false;
        src->destroyedflag = &destroyed;
        std::atomic<int> calls(0);
        try {
            ImageSource_Parallel parallel(src.get(), 4, [&](ImageSource *feed) -> ImageSource * {
                if (++calls != c.failingcall)
                    return new ImageSource_HSV(feed);
                // Deleting the wrapper deletes the feed it had taken in, before the builder
                // throws. The upstream source must survive that as well.
                if (c.takesfeed)
                    delete new ImageSource_HSV(feed);
                throw "HSV conversion can only take RGB(A) input";
            });
            ADD_FAILURE() << "no exception";
        } catch (const char *err) {
            EXPECT_STREQ(err, "HSV conversion can only take RGB(A) input");
        }
        EXPECT_FALSE(destroyed);
        // The flag variable is declared after src and so dies first; the source's destructor must
        // not write to it any more.
        src->destroyedflag = nullptr;
    }

    // Rows are handed out in order only.
    ImageSource_Parallel parallel(rgb(10, -1), 2, copy);
    parallel.GetRow(0);
    // Asking again for the current row is allowed and gives the same pointer. Going from row 0 to
    // row 5 is not, and throws.
    EXPECT_EQ(parallel.GetRow(0), parallel.GetRow(0));
    try {
        parallel.GetRow(5);
        ADD_FAILURE() << "no exception";
    } catch (const char *err) {
        EXPECT_STREQ(err, "ImageSource_Parallel: rows must be read in order");
    }
}

TEST(ImageSource_Parallel, CanBeDroppedAtAnyRow)
{
    // Dropped by the last shared pointer, as a file writer drops its source: the registry
    // lock is held while the threads are joined. A one-row image leaves workers idle.
    struct Case {
        // No rows read, one, all but the last, and all, so the chain is dropped while workers are
        // starting, are busy, or have finished.
        int height, rowsread;
    } cases[] = {{1, 0}, {1, 1}, {3000, 0}, {3000, 1}, {3000, 2999}, {3000, 3000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.height) + " rows, " + std::to_string(c.rowsread) + " read");
        bool destroyed = false;
        TestSource *src = new TestSource(64, c.height, IS_TYPE_RGB, 3,
                                         [](int row, int x, int) { return ISDataType(row + x); });
        src->destroyedflag = &destroyed;
        // This pointer is the only owner, so setting it to null below destroys the chain there and
        // then, with the threads still running in most cases.
        RefCountPointer<ImageSource> parallel(new ImageSource_Parallel(src, 8, [](ImageSource *feed) {
            return new ImageSource_HSV(feed);
        }));
        for (int r = 0; r < c.rowsread; ++r)
            parallel->GetRow(r);
        parallel = nullptr;
        // Already true when the assignment returns: the source is deleted as part of the drop and
        // not left for a thread to free later.
        EXPECT_TRUE(destroyed);
    }
}

namespace
{

// An RGB source of 1000-pixel rows (bands of 32 rows) that counts the rows it served and
// raises a cancel flag while serving the row cancelrow.
struct CountingSource
{
    // Both are atomic because the chain's threads write or poll them while the test's own thread
    // may look at them.
    std::atomic<int> served{0};
    std::atomic<bool> cancel{false};
    // Pass -1 as cancelrow for a source that raises no cancel. The sources refer back to this
    // object, so it must outlive them.
    TestSource *Make(int height, int cancelrow)
    {
        return new TestSource(1000, height, IS_TYPE_RGB, 3, [this, cancelrow](int row, int x, int s) {
            // True once a row, since the function runs for each sample; this makes served a count
            // of rows and not of samples.
            if (x == 0 && s == 0) {
                ++served;
                if (row == cancelrow)
                    cancel = true;
            }
            return ISDataType(row * 31 + x * 7 + s);
        });
    }
};

const int band_rows = 32; // of 1000-pixel rows

}

TEST(ImageSource_Parallel, ACancelStopsReadingWithinOneBand)
{
    auto copy = [](ImageSource *feed) { return new ImageSource_HSV(feed); };
    for (bool sink : {false, true}) {
        SCOPED_TRACE(sink ? "rows to a sink" : "rows in order");
        // Declared outside the try block, so it outlives the chain that reads from it and its
        // count can be checked after the throw.
        CountingSource counting;
        auto cancelled = [&counting] { return counting.cancel.load(); };
        const char *thrown = nullptr;
        try {
            if (sink) {
                ImageSource_Parallel parallel(counting.Make(20000, 500), 4, copy, cancelled,
                                              [](int, const ISDataType *) {});
                // With a sink the rows go to the callback, and Drain is what runs the chain to its
                // end or passes on the abort. No row is asked for here.
                parallel.Drain();
            } else {
                ImageSource_Parallel parallel(counting.Make(20000, 500), 4, copy, cancelled);
                for (int row = 0; row < parallel.height; ++row)
                    parallel.GetRow(row);
            }
        } catch (const char *m) {
            thrown = m;
        }
        EXPECT_STREQ(thrown, ABORT_MESSAGE);
        // Row 500 raises the flag and is the 501st row served, so more than 500 proves that the
        // cancel was reached.
        EXPECT_GT(counting.served, 500);
        // After the flag at most one more band may be read: 501 + 32 = 533 rows out of 20000.
        EXPECT_LE(counting.served, 501 + band_rows);
    }
}

TEST(ImageSource_Parallel, RowsToASinkAreTheRowsInOrder)
{
    auto copy = [](ImageSource *feed) { return new ImageSource_HSV(feed); };
    CountingSource counting;
    std::unique_ptr<TestSource> plain(counting.Make(700, -1));
    ImageSource_HSV reference(plain.release());
    std::vector<std::vector<ISDataType> > expected = all_rows(&reference);
    for (int workers : {1, 3, 14}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        // Sized beforehand, so that a row can be stored under its own number whatever order the
        // workers call the sink in.
        std::vector<std::vector<ISDataType> > got(expected.size());
        std::vector<int> times(expected.size(), 0);
        std::mutex m;
        ImageSource_Parallel parallel(counting.Make(700, -1), workers, copy, nullptr,
                                      [&](int row, const ISDataType *samples) {
                                          // 3000 samples are 1000 pixels of three channels. The
                                          // copy is made before taking the lock, so the workers
                                          // wait for each other just during the store.
                                          std::vector<ISDataType> r(samples, samples + 3000);
                                          std::lock_guard<std::mutex> hold(m);
                                          got[size_t(row)] = r;
                                          ++times[size_t(row)];
                                      });
        parallel.Drain();
        EXPECT_EQ(got, expected);
        // Comparing the rows alone would miss one that was delivered twice with the same contents;
        // each count must be exactly 1.
        EXPECT_EQ(times, std::vector<int>(expected.size(), 1));
    }
}

// A file reader that hands out its rows raw: its reader thread only decodes, the workers widen
// the rows, and the rows (damaged ones blank) and the damage report are those of one thread.
TEST(ImageSource_Parallel, RawRowsOfAFileAreItsRows)
{
    TempDir dir;
    JPEGRecipe r;
    // Neither side is a multiple of 16, the block size with 2 x 2 sampling, so the last column and
    // row of blocks are partly filled: 203 = 12 * 16 + 11 and 517 = 32 * 16 + 5.
    r.width = 203;
    r.height = 517;
    r.hsamp = r.vsamp = 2;
    r.sample = [](int x, int y, int c) { return unsigned((x * 5 + y * 11 * (c + 1)) ^ (y * c)) & 255; };
    Bytes whole = make_jpeg(r);
    for (bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "cut short" : "whole");
        std::string path = dir.file("in.jpg");
        write_file(path, cut ? Bytes(whole.begin(), whole.begin() + long(whole.size() / 2)) : whole);
        ImageSource_JPEG serial(path.c_str());
        std::vector<std::vector<ISDataType> > expected = all_rows(&serial);
        for (int workers : {1, 3, 8}) {
            SCOPED_TRACE(std::to_string(workers) + " workers");
            ImageSource_JPEG *file = new ImageSource_JPEG(path.c_str());
            // Guards the point of the test: a reader offering no raw rows would send the chain
            // down the ordinary path and prove nothing here.
            ASSERT_GT(file->RawRowBytes(), 0u);
            // Taken before the parallel source gets the file and owns it. The shared pointer gives
            // the test its own hold on the report, which is filled in as the rows are read.
            std::shared_ptr<ReaderReport> report = file->GetReport();
            ImageSource_Parallel parallel(file, workers, [](ImageSource *feed) { return feed; });
            EXPECT_EQ(all_rows(&parallel), expected);
            EXPECT_EQ(report->DamagedRows(), serial.GetReport()->DamagedRows());
            // Half of the file's bytes must count as damaged and the whole file must not, so a
            // report that stays the same in both cases fails.
            EXPECT_EQ(report->Damaged(), cut);
        }
    }
}

namespace
{

// Gives no bytes when the file can't be opened, so a test should assert that the save succeeded
// before comparing.
Bytes file_bytes(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "rb");
    Bytes bytes;
    if (!f)
        return bytes;
    // An int and not a byte, so that EOF stays distinct from a byte of 255.
    int c;
    while ((c = fgetc(f)) != EOF)
        bytes.push_back(uint8_t(c));
    fclose(f);
    return bytes;
}

}

// Strips packed by the workers make the file that rows written one by one make, byte for
// byte: a short last strip, compression, and a writer that stops early and goes away while
// the workers still pack.
TEST(ImageSource_Parallel, PackedStripsMakeTheSameFile)
{
    TempDir dir;
    struct Case
    {
        int width, height, compression;
    } cases[] = {{1, 1, COMPRESSION_NONE}, {300, 130, COMPRESSION_NONE}, {5000, 21, COMPRESSION_NONE},
                 {97, 200, COMPRESSION_LZW}, {97, 200, COMPRESSION_ADOBE_DEFLATE},
                 {3001, 300, COMPRESSION_LZW}, {1, 1, COMPRESSION_ADOBE_DEFLATE}};
    for (const Case &c : cases) {
        std::string rows = dir.file("rows.tif"), strips = dir.file("strips.tif");
        {
            // The inner block ends the saver's life before the file is read back as the reference
            // for this size and compression.
            TIFFSaver saver(rows.c_str(), RefCountPointer<ImageSource>(cmyk_image(c.width, c.height)),
                            false, 0, c.compression);
            ASSERT_TRUE(saver.Save());
        }
        for (int workers : {1, 3, 8}) {
            SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", compression " +
                         std::to_string(c.compression) + ", " + std::to_string(workers) + " workers");
            ImageSource_Parallel *parallel =
                new ImageSource_Parallel(cmyk_image(c.width, c.height), workers, [](ImageSource *feed) { return feed; });
            // Owns the chain; the bare pointer beside it gives access to the band methods and is
            // valid as long as this one holds on.
            RefCountPointer<ImageSource> chain(parallel);
            TIFFSaver saver(strips.c_str(), chain, false, 0, c.compression);
            // Makes the bands the same height as the file's strips, so band n is strip n. It has
            // to come before the first band is asked for. Here the workers only pack the samples,
            // and the saver still does any compression.
            parallel->PackBands(saver.RowsPerStrip(), saver.RowBytes(), saver.Packer());
            ASSERT_TRUE(saver.SaveStrips([parallel](int strip) { return parallel->GetPackedBand(strip); }));
            EXPECT_TRUE(file_bytes(strips) == file_bytes(rows));
        }
        if (c.compression == COMPRESSION_NONE)
            continue;
        // Compressed by the workers as well, each through an encoder of its own.
        for (int workers : {1, 3, 8}) {
            SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", compression " +
                         std::to_string(c.compression) + ", encoded by " + std::to_string(workers) + " workers");
            ImageSource_Parallel *parallel =
                new ImageSource_Parallel(cmyk_image(c.width, c.height), workers, [](ImageSource *feed) { return feed; });
            RefCountPointer<ImageSource> chain(parallel);
            TIFFSaver saver(strips.c_str(), chain, false, 0, c.compression);
            TIFFStripLayout layout = saver.StripLayout();
            // Counts the encoders created; atomic because the workers may create them at the same
            // time.
            std::atomic<int> made(0);
            // The last argument is called to make an encoding function. Each function returned
            // keeps its own encoder, so no two threads share compression state. The layout is
            // captured by value and does not depend on the saver.
            parallel->PackBands(saver.RowsPerStrip(), saver.RowBytes(), saver.Packer(), [layout, &made]() {
                ++made;
                // A shared pointer makes the returned function copyable, with its copies all using
                // the same encoder.
                std::shared_ptr<TIFFStripEncoder> encoder = std::make_shared<TIFFStripEncoder>(layout);
                return [encoder](int strip, unsigned char *bytes, size_t size, std::vector<unsigned char> &out) {
                    encoder->Encode(strip, bytes, size, out);
                };
            });
            ASSERT_TRUE(saver.SaveEncodedStrips([parallel](int strip) {
                ImageSource_Parallel::EncodedBand band = parallel->GetEncodedBand(strip);
                return TIFFEncodedStrip{band.data, band.bytes};
            }));
            EXPECT_TRUE(file_bytes(strips) == file_bytes(rows));
            // At most one encoder for each worker; making one per strip would give the same file
            // but exceed this count.
            EXPECT_LE(made.load(), workers);
        }
    }

    // Asked to stop after the first strip: the saver is gone before the chain's workers.
    struct Stop : Progress
    {
        // Returning false asks the saver to stop, which it reports by returning false from
        // SaveStrips.
        bool DoProgress(int, int) override { return false; }
    } stop;
    ImageSource_Parallel *parallel =
        new ImageSource_Parallel(cmyk_image(2000, 3000), 8, [](ImageSource *feed) { return feed; });
    // Declared outside the block that follows, so the chain and its workers live on after the
    // saver is destroyed. That the packer still works then is what is tested.
    RefCountPointer<ImageSource> chain(parallel);
    {
        TIFFSaver saver(dir.file("stopped.tif").c_str(), chain, false, 0, COMPRESSION_NONE);
        parallel->PackBands(saver.RowsPerStrip(), saver.RowBytes(), saver.Packer());
        saver.SetProgress(&stop);
        EXPECT_FALSE(saver.SaveStrips([parallel](int strip) { return parallel->GetPackedBand(strip); }));
    }
    // Gives the workers time to go on packing without the saver, so that a packer which still
    // needed it would be caught at work.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    try {
        // Once PackBands has been called the chain has no plain rows to give, so GetRow must
        // refuse, even for row 0.
        parallel->GetRow(0);
        ADD_FAILURE() << "no exception";
    } catch (const char *m) {
        EXPECT_STREQ(m, "ImageSource_Parallel: the rows are packed");
    }
}
