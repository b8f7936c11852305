// The per-user thumbnail cache of the freedesktop.org Thumbnail Managing Standard, as the
// open dialog's preview uses it: look a thumbnail up by the MD5 of the file's URI, check it
// against the file, make and store one when it is missing or stale, remember failures.
#ifndef INKPAIR_THUMBNAILS_H
#define INKPAIR_THUMBNAILS_H

#include <gdk-pixbuf/gdk-pixbuf.h>

typedef enum
{
    EGG_PIXBUF_THUMBNAIL_UNKNOWN = -1,
    EGG_PIXBUF_THUMBNAIL_NORMAL = 128,
    EGG_PIXBUF_THUMBNAIL_LARGE = 256
} EggPixbufThumbnailSize;

// A new reference to the thumbnail of an absolute file name, or null (error set when given)
// for files that are not regular, not images, or failed before.
GdkPixbuf *egg_pixbuf_get_thumbnail_for_file(const char *filename, EggPixbufThumbnailSize size,
                                             GError **error);

// Where the cache keeps things (g_free the results): the cache folder,
// "$XDG_CACHE_HOME/thumbnails"; the stored thumbnail and the failure record for a URI.
char *thumbnail_cache_dir();
char *thumbnail_path_for_uri(const char *uri, EggPixbufThumbnailSize size);
char *thumbnail_fail_path_for_uri(const char *uri);

#endif
