#include "imagefiles/proofsaver.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include "imagesource/writefailure.h"
#include "support/pathsupport.h"

namespace
{

struct PNGFile
{
    FILE *file;
    int error;
    static gboolean Write(const gchar *data, gsize count, GError **error, gpointer self)
    {
        PNGFile *png = static_cast<PNGFile *>(self);
        if (fwrite(data, 1, count, png->file) == count)
            return TRUE;
        png->error = errno ? errno : EIO;
        g_set_error_literal(error, G_FILE_ERROR, g_file_error_from_errno(png->error),
                            strerror(png->error));
        return FALSE;
    }
};

}

void save_proof_png(GdkPixbuf *pixbuf, const char *path)
{
    // The encoder's text outlives the throw; batch jobs write proofs on several threads. In
    // the static block of thread storage, which a module's may share: LeakSanitizer's scan of
    // thread storage made for a module loaded later crashes at the exit.
    static thread_local std::string librarymessage __attribute__((tls_model("initial-exec")));
    int fd = open_for_rewrite(path, O_WRONLY);
    PNGFile png = {fd >= 0 ? fdopen(fd, "wb") : nullptr, 0};
    if (!png.file) {
        int error = errno;
        if (fd >= 0)
            close(fd);
        throw WriteFailure(error);
    }
    GError *error = nullptr;
    bool encoded = gdk_pixbuf_save_to_callback(pixbuf, PNGFile::Write, &png, "png", &error,
                                               nullptr);
    if (fclose(png.file) != 0 && !png.error)
        png.error = errno;
    if (png.error) {
        if (error)
            g_error_free(error);
        throw WriteFailure(png.error);
    }
    if (!encoded) {
        librarymessage = error ? error->message : "Can't write PNG file";
        if (error)
            g_error_free(error);
        throw librarymessage.c_str();
    }
}
