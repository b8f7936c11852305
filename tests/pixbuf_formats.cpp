// Prints, one a line, the name of every image format that GdkPixbuf loads here, as the
// program's fallback reader finds them (through the loaders cache).
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <cstdio>

int main()
{
    GSList *formats = gdk_pixbuf_get_formats();
    for (GSList *f = formats; f; f = f->next) {
        GdkPixbufFormat *format = static_cast<GdkPixbufFormat *>(f->data);
        if (!gdk_pixbuf_format_is_disabled(format))
            std::printf("%s\n", gdk_pixbuf_format_get_name(format));
    }
    g_slist_free(formats);
    return 0;
}
