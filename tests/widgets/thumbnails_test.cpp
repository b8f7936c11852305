// The thumbnail cache: names by the MD5 of the URI, stored files checked against the
// original, regeneration when stale, failure records, and what is refused.
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <utime.h>
#include <gtest/gtest.h>
#include "tests/fixtures/testfixtures.h"
#include "tests/widgets/widgettest.h"
#include "widgets/thumbnails.h"

namespace {

// gtest builds a new fixture object for each test, so a thumbnail or failure record left by one
// test cannot answer a request in another. The static helpers turn an image path into its URI, and
// from there into the cache path where the tests look for the result.
class ThumbnailTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The text is copied into a std::string because the pointer getenv returns may stop being
        // valid once setenv replaces the variable.
        oldcache = getenv("XDG_CACHE_HOME") ? getenv("XDG_CACHE_HOME") : "";
        setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
    }
    // Runs before the TempDir members are destroyed, so the variable never outlives the folder it
    // names.
    void TearDown() override { setenv("XDG_CACHE_HOME", oldcache.c_str(), 1); }
    // The tests depend only on the size of the image, never on its colour. The last null in the
    // save call ends an empty list of options. EXPECT does not leave the helper, so the pixbuf is
    // released even when saving fails.
    std::string write_png(const char *name, int w, int h)
    {
        std::string path = images.file(name);
        GdkPixbuf *pb = solid_pixbuf(w, h, 0, 128, 255);
        EXPECT_TRUE(gdk_pixbuf_save(pb, path.c_str(), "png", nullptr, nullptr));
        g_object_unref(pb);
        return path;
    }
    // The path must be absolute: g_filename_to_uri returns null for a relative one, and a
    // std::string cannot be built from null. Special characters are escaped, so "wide image.png"
    // ends up as "wide%20image.png".
    static std::string uri_of(const std::string &path)
    {
        char *uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
        std::string s = uri;
        g_free(uri);
        return s;
    }
    // Uses the same path functions that NamesFollowTheStandard checks against literal names, which
    // is why the other tests can rely on it to find files. With failed set it gives the place of
    // the failure record instead.
    static std::string stored_path(const std::string &file, bool failed = false)
    {
        std::string uri = uri_of(file);
        char *p = failed ? thumbnail_fail_path_for_uri(uri.c_str())
                         : thumbnail_path_for_uri(uri.c_str(), EGG_PIXBUF_THUMBNAIL_NORMAL);
        std::string s = p;
        g_free(p);
        return s;
    }
    TempDir cache;
    TempDir images;
    std::string oldcache;
};

TEST_F(ThumbnailTest, NamesFollowTheStandard)
{
    // The worked example of the Thumbnail Managing Standard.
    char *p = thumbnail_path_for_uri("file:///home/jens/photos/me.png",
                                     EGG_PIXBUF_THUMBNAIL_NORMAL);
    EXPECT_EQ(cache.path() + "/thumbnails/normal/c6ee772d9e49320e97ec29a7eb5b1697.png",
              std::string(p));
    g_free(p);
    p = thumbnail_path_for_uri("file:///home/jens/photos/me.png", EGG_PIXBUF_THUMBNAIL_LARGE);
    EXPECT_EQ(cache.path() + "/thumbnails/large/c6ee772d9e49320e97ec29a7eb5b1697.png",
              std::string(p));
    g_free(p);
    p = thumbnail_fail_path_for_uri("file:///home/jens/photos/me.png");
    EXPECT_EQ(cache.path() + "/thumbnails/fail/gdk-pixbuf-2/c6ee772d9e49320e97ec29a7eb5b1697.png",
              std::string(p));
    g_free(p);

    // A relative XDG_CACHE_HOME is ignored in favour of ~/.cache.
    setenv("XDG_CACHE_HOME", "relative/cache", 1);
    char *dir = thumbnail_cache_dir();
    EXPECT_EQ(std::string(g_get_home_dir()) + "/.cache/thumbnails", std::string(dir));
    g_free(dir);
}

TEST_F(ThumbnailTest, MakesStoresAndReusesAThumbnail)
{
    // The space in the name makes the URI differ from the plain path, so the Thumb::URI check
    // below covers escaping too.
    std::string file = write_png("wide image.png", 400, 200);
    GdkPixbuf *thumb = egg_pixbuf_get_thumbnail_for_file(file.c_str(),
                                                         EGG_PIXBUF_THUMBNAIL_NORMAL, nullptr);
    ASSERT_NE(nullptr, thumb);
    // The longer side shrinks to 128 and the ratio is kept: 400 x 200 times 128/400 gives 128 x
    // 64.
    EXPECT_EQ(128, gdk_pixbuf_get_width(thumb));
    EXPECT_EQ(64, gdk_pixbuf_get_height(thumb));
    g_object_unref(thumb);

    std::string stored = stored_path(file);
    struct stat st, orig;
    ASSERT_EQ(0, stat(stored.c_str(), &st));
    ASSERT_EQ(0, stat(file.c_str(), &orig));
    // The mask drops the file type bits. The stored file, and the folder checked next, must be
    // open to their owner alone.
    EXPECT_EQ(0600u, st.st_mode & 0777);
    struct stat dirst;
    ASSERT_EQ(0, stat((cache.path() + "/thumbnails/normal").c_str(), &dirst));
    EXPECT_EQ(0700u, dirst.st_mode & 0777);

    GdkPixbuf *saved = gdk_pixbuf_new_from_file(stored.c_str(), nullptr);
    ASSERT_NE(nullptr, saved);
    // gdk-pixbuf hands back the text chunks of a PNG as options whose keys start with "tEXt::".
    EXPECT_STREQ(uri_of(file).c_str(), gdk_pixbuf_get_option(saved, "tEXt::Thumb::URI"));
    EXPECT_EQ(std::to_string((long long)orig.st_mtime),
              gdk_pixbuf_get_option(saved, "tEXt::Thumb::MTime"));
    // This is the width of the original, not the 128 of the stored picture.
    EXPECT_STREQ("400", gdk_pixbuf_get_option(saved, "tEXt::Thumb::Image::Width"));
    EXPECT_STREQ("image/png", gdk_pixbuf_get_option(saved, "tEXt::Thumb::Mime"));
    g_object_unref(saved);

    // A valid stored thumbnail is used as it is, not written again.
    thumb = egg_pixbuf_get_thumbnail_for_file(file.c_str(), EGG_PIXBUF_THUMBNAIL_NORMAL, nullptr);
    ASSERT_NE(nullptr, thumb);
    g_object_unref(thumb);
    struct stat again;
    ASSERT_EQ(0, stat(stored.c_str(), &again));
    // A file replaced by a new one would have another inode. Comparing times in whole seconds
    // could miss a rewrite made within the same second.
    EXPECT_EQ(st.st_ino, again.st_ino);

    // Once the file changes the thumbnail is stale and is made anew.
    struct utimbuf times = { orig.st_atime, orig.st_mtime - 100 };
    // Moving the time back by 100 seconds shows that any difference from the recorded time makes
    // the thumbnail stale, not just a newer original. It also spares the test a wait for the
    // clock.
    ASSERT_EQ(0, utime(file.c_str(), &times));
    thumb = egg_pixbuf_get_thumbnail_for_file(file.c_str(), EGG_PIXBUF_THUMBNAIL_NORMAL, nullptr);
    ASSERT_NE(nullptr, thumb);
    g_object_unref(thumb);
    // Read back from disk, because the pixbuf returned above does not show whether the stored file
    // was renewed.
    saved = gdk_pixbuf_new_from_file(stored.c_str(), nullptr);
    ASSERT_NE(nullptr, saved);
    EXPECT_EQ(std::to_string((long long)orig.st_mtime - 100),
              gdk_pixbuf_get_option(saved, "tEXt::Thumb::MTime"));
    g_object_unref(saved);
}

TEST_F(ThumbnailTest, SmallImagesAreNotEnlarged)
{
    // Scaled up to fill 128, this image would become about 128 x 77.
    std::string file = write_png("small.png", 50, 30);
    GdkPixbuf *thumb = egg_pixbuf_get_thumbnail_for_file(file.c_str(),
                                                         EGG_PIXBUF_THUMBNAIL_NORMAL, nullptr);
    ASSERT_NE(nullptr, thumb);
    EXPECT_EQ(50, gdk_pixbuf_get_width(thumb));
    EXPECT_EQ(30, gdk_pixbuf_get_height(thumb));
    g_object_unref(thumb);
}

TEST_F(ThumbnailTest, AThumbnailForAnotherFileIsNotTaken)
{
    // The width alone tells the two apart: a's own thumbnail is 128 wide, while b's stays at 10.
    std::string file = write_png("a.png", 300, 300);
    std::string other = write_png("b.png", 10, 10);
    // Plant b's thumbnail under a's name: its URI does not match, so a's is made.
    GdkPixbuf *thumb = egg_pixbuf_get_thumbnail_for_file(other.c_str(),
                                                         EGG_PIXBUF_THUMBNAIL_NORMAL, nullptr);
    g_object_unref(thumb);
    // Both names lie in the same folder, which exists since b's thumbnail was stored. The two
    // images may share a modification second, so the time cannot be counted on to expose the swap.
    ASSERT_EQ(0, rename(stored_path(other).c_str(), stored_path(file).c_str()));
    thumb = egg_pixbuf_get_thumbnail_for_file(file.c_str(), EGG_PIXBUF_THUMBNAIL_NORMAL, nullptr);
    ASSERT_NE(nullptr, thumb);
    EXPECT_EQ(128, gdk_pixbuf_get_width(thumb));
    g_object_unref(thumb);
}

TEST_F(ThumbnailTest, NonImagesAreRecordedAsFailures)
{
    std::string file = images.file("notes.png");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is requested.
    std::ofstream(file) << "not an image at all\n";
    GError *err = nullptr;
    EXPECT_EQ(nullptr, egg_pixbuf_get_thumbnail_for_file(file.c_str(),
                                                         EGG_PIXBUF_THUMBNAIL_NORMAL, &err));
    ASSERT_NE(nullptr, err);
    // Also sets err back to null, as GLib expects before the same variable is passed to another
    // call.
    g_clear_error(&err);
    // The failure record is itself a loadable PNG and carries the URI of the file that failed.
    GdkPixbuf *record = gdk_pixbuf_new_from_file(stored_path(file, true).c_str(), nullptr);
    ASSERT_NE(nullptr, record);
    EXPECT_STREQ(uri_of(file).c_str(), gdk_pixbuf_get_option(record, "tEXt::Thumb::URI"));
    g_object_unref(record);
    EXPECT_FALSE(g_file_test(stored_path(file).c_str(), G_FILE_TEST_EXISTS));

    // The record answers the next request.
    EXPECT_EQ(nullptr, egg_pixbuf_get_thumbnail_for_file(file.c_str(),
                                                         EGG_PIXBUF_THUMBNAIL_NORMAL, &err));
    ASSERT_NE(nullptr, err);
    // The wording shows that the answer came from the record and not from a second attempt to load
    // the file.
    EXPECT_STREQ("Thumbnail failed before", err->message);
    g_clear_error(&err);
}

TEST_F(ThumbnailTest, RefusesWhatIsNotAnAbsoluteRegularFile)
{
    write_png("rel.png", 20, 20);
    // In order: no path, a relative path, an absolute path with nothing behind it, and a folder.
    // The calls pass no error pointer, so refusal must also work for a caller that wants no
    // details.
    const char *cases[] = { nullptr, "rel.png", "/no/such/file.png", "/tmp" };
    for (const char *c : cases)
    {
        // One EXPECT serves the whole table, so the trace says which case failed.
        SCOPED_TRACE(c ? c : "null");
        EXPECT_EQ(nullptr, egg_pixbuf_get_thumbnail_for_file(c, EGG_PIXBUF_THUMBNAIL_NORMAL,
                                                             nullptr));
    }
}

} // namespace
