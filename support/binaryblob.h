// An owned block of bytes, read whole from a file or written whole to one.
// ICC profile bytes and image parasites travel in it.
#ifndef INKPAIR_BINARYBLOB_H
#define INKPAIR_BINARYBLOB_H

class BinaryBlob
{
public:
    BinaryBlob();
    BinaryBlob(const char *filename);
    BinaryBlob(const void *data, int size);
    virtual ~BinaryBlob();
    virtual void *Load(const char *filename);
    virtual int Save(const char *filename);
    int GetSize() const { return size; }
    void *GetPointer() const { return data; }
    // Hands the bytes to the caller, who must free() them.
    void *GetPointerAndRelinquish();
protected:
    void *data;
    int size;
    bool owned;
private:
    BinaryBlob(const BinaryBlob &) = delete;
    BinaryBlob &operator=(const BinaryBlob &) = delete;
};

#endif
