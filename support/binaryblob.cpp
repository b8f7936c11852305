// Owned byte blocks loaded from and saved to files.
#include "support/binaryblob.h"

#include <cstdlib>
#include <cstring>
#include <cstdio>
#include "support/debug.h"
#include "support/pathsupport.h"
#include "support/i18n.h"

// Holds one malloc'd block with its size and an owned flag, filled by copying memory or by reading
// a whole file. Load and the destructor free the block only while the flag is set, so bytes handed
// over through GetPointerAndRelinquish stay with their new owner. Failures are thrown.
BinaryBlob::BinaryBlob() : data(nullptr), size(0), owned(false) {}

BinaryBlob::BinaryBlob(const char *filename) : data(nullptr), size(0), owned(false)
{
    Load(filename);
}

BinaryBlob::BinaryBlob(const void *src, int sz) : data(nullptr), size(0), owned(false)
{
    if (sz < 0)
        sz = 0;
    // malloc(0) may return null; a one-byte block keeps "loaded" distinct from "empty".
    // Without a source the block is zeroed rather than left uninitialised.
    data = src ? malloc(sz > 0 ? size_t(sz) : 1) : calloc(sz > 0 ? size_t(sz) : 1, 1);
    if (!data)
        throw N_("Out of memory");
    if (sz > 0 && src)
        memcpy(data, src, size_t(sz));
    size = sz;
    owned = true;
}

BinaryBlob::~BinaryBlob()
{
    if (owned && data)
        free(data);
}

namespace {
struct FileCloser
{
    FILE *f;
    ~FileCloser()
    {
        if (f)
            fclose(f);
    }
};
} // namespace

void *BinaryBlob::Load(const char *filename)
{
    if (owned && data)
        free(data);
    // Cleared before the open, so that a failed open leaves an empty blob and not a freed pointer
    // that would be freed again.
    data = nullptr;
    size = 0;
    owned = false;
    FileCloser file{fopen_utf8(filename, "rb")};
    if (!file.f)
        throw N_("Can't open file");
    fseek(file.f, 0, SEEK_END);
    long len = ftell(file.f);
    fseek(file.f, 0, SEEK_SET);
    // The size is kept in an int, hence the upper limit; a negative length is ftell reporting
    // failure.
    if (len < 0 || len > 0x7fffffffL)
        throw N_("Binary blob reading failed");
    size = int(len);
    Debug[4] << "Loading binary blob " << filename << " of size: " << size << std::endl;
    data = malloc(size > 0 ? size_t(size) : 1);
    if (!data)
        throw N_("Out of memory");
    owned = true;
    size_t got = size > 0 ? fread(data, 1, size_t(size), file.f) : 0;
    if (got != size_t(size))
        throw N_("Binary blob reading failed");
    return data;
}

int BinaryBlob::Save(const char *filename)
{
    // A loaded block of zero bytes still has its one-byte allocation, so it passes and gives an
    // empty file.
    if (!data)
        throw N_("Binary blob: no data yet loaded!");
    FILE *f = fopen_utf8(filename, "wb");
    if (!f)
        throw N_("Can't open file");
    Debug[4] << "Saving binary blog of size " << size << std::endl;
    size_t written = size > 0 ? fwrite(data, 1, size_t(size), f) : 0;
    // A full disk often shows only when the file is closed.
    bool closed = (fclose(f) == 0);
    if (written != size_t(size) || !closed)
        throw N_("Binary blob: write failed");
    return size;
}

void *BinaryBlob::GetPointerAndRelinquish()
{
    owned = false;
    // The blob still points at the bytes, so GetPointer and Save work only until the caller frees
    // them.
    return data;
}
