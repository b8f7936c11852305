// The PDF writer module's entry point (imagefiles/pdfwriter.h).
#include "imagefiles/pdfsaver.h"
#include "imagefiles/pdfwriter.h"

// Runs one save from the request: an exception before Save leaves writerfault true, one out of
// Save leaves it false.
extern "C" bool inkpair_pdf_write(const PDFWriteRequest &request,
                                  RefCountPointer<ImageSource> &chain, bool &writerfault)
{
    writerfault = true;
    PDFSaver saver(request.path, chain, *request.colour, *request.black, request.inkname,
                   request.press);
    // Let go only once the constructor has succeeded: if it throws, the caller still holds its
    // source.
    chain = nullptr;
    saver.SetBilevel(request.bilevel);
    saver.SetTitle(request.title);
    saver.SetProducer(request.producer);
    saver.SetClip(request.clip);
    saver.SetProgress(request.progress);
    writerfault = false;
    return saver.Save();
}
