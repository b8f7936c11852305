// The way to the PDF writer (imagefiles/pdfsaver.h), which is a module of its own with
// libqpdf: the module is loaded by the first PDF a run writes. A program or test that links
// the writer itself (the inkpair_pdf library) hands it over with link_pdf_writer instead.
#ifndef INKPAIR_PDFWRITER_H
#define INKPAIR_PDFWRITER_H

#include <ctime>
#include <string>
#include "imagesource/devicenvalue.h"
#include "imagesource/imagesource.h"
#include "support/refcountptr.h"

class CMSProfile;
class Progress;

// What PDFSaver's constructor and setters take; the inks are the caller's.
struct PDFWriteRequest
{
    const char *path = nullptr;
    const DeviceNValue *colour = nullptr;
    const DeviceNValue *black = nullptr;
    std::string inkname;
    RefCountPointer<CMSProfile> press;
    bool bilevel = false;
    std::string title;
    std::string producer;
    bool clip = true;
    Progress *progress = nullptr;
};

// Writes the source into a PDF as PDFSaver does (the same throws; false when the progress
// asked to stop). The source is handed to the writer and chain left empty, so that the
// chain's stages go with the writer. writerfault (set first) stays true when the writer
// could not be loaded or set up, false once it is writing.
bool write_pdf(const PDFWriteRequest &request, RefCountPointer<ImageSource> &chain,
               bool &writerfault);

// The writer's entry point, which the module and the inkpair_pdf library define.
extern "C" bool inkpair_pdf_write(const PDFWriteRequest &request,
                                  RefCountPointer<ImageSource> &chain, bool &writerfault);
typedef decltype(&inkpair_pdf_write) PDFWriterEntry;
void link_pdf_writer(PDFWriterEntry entry);

#endif
