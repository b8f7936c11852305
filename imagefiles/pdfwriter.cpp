#include "imagefiles/pdfwriter.h"

#include <atomic>
#include "support/programmodule.h"

namespace
{

std::atomic<PDFWriterEntry> linked{nullptr};

}

void link_pdf_writer(PDFWriterEntry entry)
{
    linked = entry;
}

bool write_pdf(const PDFWriteRequest &request, RefCountPointer<ImageSource> &chain,
               bool &writerfault)
{
    writerfault = true;
    PDFWriterEntry entry = linked;
    if (!entry)
        entry = reinterpret_cast<PDFWriterEntry>(
            program_module_entry("inkpair-pdf.so", "inkpair_pdf_write", "The PDF writer is missing"));
    return entry(request, chain, writerfault);
}
