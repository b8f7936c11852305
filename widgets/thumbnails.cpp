// Our own thumbnail cache following the freedesktop.org Thumbnail Managing Standard:
// "$XDG_CACHE_HOME/thumbnails/{normal,large}/<md5 of URI>.png" with the text keys
// "Thumb::URI" and "Thumb::MTime", failures in "fail/gdk-pixbuf-2". Files are written to a
// private temporary name and renamed, so readers never see half a thumbnail.
#include "widgets/thumbnails.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <glib/gstdio.h>
#include "support/debug.h"
#include "support/pathsupport.h"

// Finds or makes the thumbnail of a local file. A lookup stats the file, turns its name into a URI
// and tries the stored PNG, then the failure marker, and only when neither matches does it decode
// the image. New thumbnails and failure markers go through the same writer and the same match
// test, so both go stale when the file's time or size changes. Strings and pixbufs returned here
// belong to the caller.
#define THUMBNAIL_FAIL_FOLDER "gdk-pixbuf-2"
#define THUMBNAIL_SOFTWARE "InkPair"

static GQuark thumbnail_error_quark()
{
    return g_quark_from_static_string("inkpair-thumbnail-error");
}

// An error already set is kept, since GLib warns when one is overwritten; a caller that passes
// null gets no text.
static void set_error(GError **error, const char *text)
{
    if (error && !*error)
        g_set_error_literal(error, thumbnail_error_quark(), 0, text);
}

char *thumbnail_cache_dir()
{
    // The base directory must be absolute; anything else is ignored, as the XDG rules say.
    const char *cache = getenv("XDG_CACHE_HOME");
    if (cache && cache[0] == '/')
        return g_build_filename(cache, "thumbnails", nullptr);
    return g_build_filename(get_homedir(), ".cache", "thumbnails", nullptr);
}

// The name is 32 hex digits plus ".png", whatever the length of the URI. It is the same for both
// sizes and for the failure marker; only the folder tells them apart.
static char *thumbnail_name_for_uri(const char *uri)
{
    char *md5 = g_compute_checksum_for_string(G_CHECKSUM_MD5, uri, -1);
    char *name = g_strconcat(md5, ".png", nullptr);
    g_free(md5);
    return name;
}

char *thumbnail_path_for_uri(const char *uri, EggPixbufThumbnailSize size)
{
    char *dir = thumbnail_cache_dir();
    char *name = thumbnail_name_for_uri(uri);
    // Sizes other than LARGE share the "normal" folder.
    char *path = g_build_filename(dir, size == EGG_PIXBUF_THUMBNAIL_LARGE ? "large" : "normal",
                                  name, nullptr);
    g_free(name);
    g_free(dir);
    return path;
}

char *thumbnail_fail_path_for_uri(const char *uri)
{
    char *dir = thumbnail_cache_dir();
    char *name = thumbnail_name_for_uri(uri);
    char *path = g_build_filename(dir, "fail", THUMBNAIL_FAIL_FOLDER, name, nullptr);
    g_free(name);
    g_free(dir);
    return path;
}

// A stored thumbnail stands for the file only while its URI and modification time match
// (and its size, when it recorded one).
static bool thumbnail_matches(GdkPixbuf *thumb, const char *uri, const struct stat &st)
{
    // gdk-pixbuf offers a PNG's text chunks as options under the "tEXt::" prefix, and returns null
    // for a key the file lacks.
    const char *turi = gdk_pixbuf_get_option(thumb, "tEXt::Thumb::URI");
    const char *tmtime = gdk_pixbuf_get_option(thumb, "tEXt::Thumb::MTime");
    if (!turi || !tmtime || strcmp(turi, uri) != 0)
        return false;
    char *end = nullptr;
    // strtoll sets errno on overflow but leaves it alone on success, so an old value has to be
    // cleared first.
    errno = 0;
    long long mtime = strtoll(tmtime, &end, 10);
    // The whole text must be one number: "1700000000" can match, while "1700000000.5" stops at the
    // dot and is refused, as is an empty text.
    if (errno || end == tmtime || *end || mtime != (long long)st.st_mtime)
        return false;
    // The size catches a file rewritten with another length within the same second, which the time
    // alone would miss.
    const char *tsize = gdk_pixbuf_get_option(thumb, "tEXt::Thumb::Size");
    if (tsize)
    {
        long long size = strtoll(tsize, &end, 10);
        if (end == tsize || *end || size != (long long)st.st_size)
            return false;
    }
    return true;
}

static GdkPixbuf *load_matching(const char *path, const char *uri, const struct stat &st)
{
    // A name not stored yet is the ordinary case and ends here without trying the image loader.
    if (!g_file_test(path, G_FILE_TEST_IS_REGULAR))
        return nullptr;
    GdkPixbuf *thumb = gdk_pixbuf_new_from_file(path, nullptr);
    if (thumb && !thumbnail_matches(thumb, uri, st))
    {
        g_object_unref(thumb);
        thumb = nullptr;
    }
    return thumb;
}

// Writes the PNG beside its final name and renames it into place; the cache folders and
// files are private to the user.
static bool store_thumbnail(GdkPixbuf *thumb, const char *path, const char *uri,
                            const struct stat &st, int imagewidth, int imageheight,
                            const char *mimetype)
{
    char *dir = g_path_get_dirname(path);
    // This also succeeds when the folders already exist; the mode applies only to those it
    // creates.
    bool ok = g_mkdir_with_parents(dir, 0700) == 0;
    g_free(dir);
    if (!ok)
        return false;

    // The option arrays hold bare pointers, so these strings have to live until the PNG has been
    // encoded.
    std::string mtime = std::to_string((long long)st.st_mtime);
    std::string size = std::to_string((long long)st.st_size);
    std::string width = std::to_string(imagewidth);
    std::string height = std::to_string(imageheight);
    gchar *buffer = nullptr;
    gsize length = 0;
    GError *err = nullptr;
    // At most seven entries are added (URI, time, size, width, height, type, software), and the
    // eighth slot takes the closing null. Another key needs larger arrays.
    char *keys[8];
    char *values[8];
    int n = 0;
    auto add = [&](const char *key, const char *value) {
        keys[n] = const_cast<char *>(key);
        values[n] = const_cast<char *>(value);
        ++n;
    };
    add("tEXt::Thumb::URI", uri);
    add("tEXt::Thumb::MTime", mtime.c_str());
    add("tEXt::Thumb::Size", size.c_str());
    if (imagewidth > 0 && imageheight > 0)
    {
        add("tEXt::Thumb::Image::Width", width.c_str());
        add("tEXt::Thumb::Image::Height", height.c_str());
    }
    if (mimetype)
        add("tEXt::Thumb::Mime", mimetype);
    add("tEXt::Software", THUMBNAIL_SOFTWARE);
    keys[n] = values[n] = nullptr;
    // Encoding into memory first means a failure here leaves no file behind.
    if (!gdk_pixbuf_save_to_bufferv(thumb, &buffer, &length, "png", keys, values, &err))
    {
        Debug[2] << "Can't encode thumbnail: " << err->message << std::endl;
        g_error_free(err);
        return false;
    }

    // The temporary file sits in the target's own folder, because a rename can replace a file in
    // one step only within one file system. g_mkstemp overwrites the X's in place, so temp then
    // holds the real name.
    std::string temp = std::string(path) + ".XXXXXX";
    int fd = g_mkstemp(&temp[0]);
    ok = fd >= 0;
    if (ok)
    {
        const char *p = buffer;
        gsize left = length;
        // write may take less than it was given: with 10000 bytes and 4096 taken, the next round
        // starts 4096 further on with 5904 left. A call interrupted by a signal is repeated.
        while (ok && left > 0)
        {
            ssize_t done = write(fd, p, left);
            if (done < 0 && errno == EINTR)
                continue;
            ok = done > 0;
            if (ok)
            {
                p += done;
                left -= gsize(done);
            }
        }
        // close comes first in the condition so that the descriptor is released even after a
        // failed write; an error it reports counts as a failed store too.
        ok = close(fd) == 0 && ok;
        if (ok)
            ok = g_rename(temp.c_str(), path) == 0;
        if (!ok)
            g_unlink(temp.c_str());
    }
    g_free(buffer);
    if (!ok)
        Debug[2] << "Can't store thumbnail " << path << std::endl;
    return ok;
}

// The marker is a single transparent pixel; what counts is the URI, time and size stored with it.
// If storing it fails, the file is simply tried again at the next lookup.
static void record_failure(const char *uri, const struct stat &st)
{
    char *failpath = thumbnail_fail_path_for_uri(uri);
    GdkPixbuf *marker = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 1, 1);
    gdk_pixbuf_fill(marker, 0);
    store_thumbnail(marker, failpath, uri, st, 0, 0, nullptr);
    g_object_unref(marker);
    g_free(failpath);
}

// The image at no more than size pixels on its longer side; smaller images keep their
// own size, as the standard asks.
static GdkPixbuf *make_thumbnail(const char *filename, int size, int &imagewidth,
                                 int &imageheight, std::string &mimetype)
{
    GdkPixbufFormat *format = gdk_pixbuf_get_file_info(filename, &imagewidth, &imageheight);
    if (!format || imagewidth <= 0 || imageheight <= 0)
        return nullptr;
    // The type is copied into the string, so the list can be freed right after.
    gchar **mimes = gdk_pixbuf_format_get_mime_types(format);
    if (mimes && mimes[0])
        mimetype = mimes[0];
    g_strfreev(mimes);

    GdkPixbuf *image;
    // With size 128, a 100x80 image is loaded as it is, while 4000x3000 is scaled to 128x96 with
    // its proportions kept.
    if (imagewidth <= size && imageheight <= size)
        image = gdk_pixbuf_new_from_file(filename, nullptr);
    else
        image = gdk_pixbuf_new_from_file_at_size(filename, size, size, nullptr);
    if (!image)
        return nullptr;
    // This returns a new reference even when there is nothing to turn, so image is released either
    // way. Turning after scaling still fits, because the limit is the same for both sides.
    GdkPixbuf *oriented = gdk_pixbuf_apply_embedded_orientation(image);
    g_object_unref(image);
    return oriented;
}

// The slash test keeps a sibling such as "/c/thumbnails2/a.png" from counting as inside
// "/c/thumbnails". The folder must come without a trailing slash.
static bool inside_folder(const char *filename, const char *folder)
{
    size_t len = strlen(folder);
    return strncmp(filename, folder, len) == 0 && filename[len] == '/';
}

GdkPixbuf *egg_pixbuf_get_thumbnail_for_file(const char *filename, EggPixbufThumbnailSize size,
                                             GError **error)
{
    if (!filename || !g_path_is_absolute(filename))
    {
        set_error(error, "Thumbnails need an absolute file name");
        return nullptr;
    }
    // From here on the value serves both as the pixel limit and as the choice of folder, so
    // UNKNOWN and stray values become NORMAL.
    if (size != EGG_PIXBUF_THUMBNAIL_NORMAL && size != EGG_PIXBUF_THUMBNAIL_LARGE)
        size = EGG_PIXBUF_THUMBNAIL_NORMAL;

    struct stat st;
    // The file is examined before it is decoded: if it changes in between, the record carries the
    // older time and size and fails the next match. Symbolic links are followed, so the target's
    // data are used.
    if (g_stat(filename, &st) != 0 || !S_ISREG(st.st_mode))
    {
        set_error(error, "Not a regular file");
        return nullptr;
    }
    char *uri = g_filename_to_uri(filename, nullptr, nullptr);
    if (!uri)
    {
        set_error(error, "File name can't be made a URI");
        return nullptr;
    }

    char *path = thumbnail_path_for_uri(uri, size);
    GdkPixbuf *thumb = load_matching(path, uri, st);
    if (!thumb)
    {
        char *failpath = thumbnail_fail_path_for_uri(uri);
        // A marker that no longer matches is ignored, so an edited file gets another attempt. One
        // marker serves both sizes.
        GdkPixbuf *failed = load_matching(failpath, uri, st);
        g_free(failpath);
        if (failed)
        {
            g_object_unref(failed);
            set_error(error, "Thumbnail failed before");
        }
        else
        {
            int width = 0, height = 0;
            std::string mimetype;
            thumb = make_thumbnail(filename, int(size), width, height, mimetype);
            // Thumbnails of the cache's own files would only feed the cache with itself.
            char *cachedir = thumbnail_cache_dir();
            // Such a file still yields a thumbnail to the caller; only storing it, or a failure
            // marker for it, is skipped.
            bool incache = inside_folder(filename, cachedir);
            g_free(cachedir);
            if (!thumb)
            {
                set_error(error, "Not an image file");
                if (!incache)
                    record_failure(uri, st);
            }
            else if (!incache)
                store_thumbnail(thumb, path, uri, st, width, height,
                                mimetype.empty() ? nullptr : mimetype.c_str());
        }
    }
    g_free(path);
    g_free(uri);
    return thumb;
}
