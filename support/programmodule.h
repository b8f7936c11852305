// Parts of the program that bring large libraries with them (the PDF writer with libqpdf, the
// GdkPixbuf reader with GIO) are modules of their own, loaded when first needed, so that a run
// that does not use them never loads those libraries. A module takes the program's own code
// from the running program (which exports it), and lives beside the program in the build
// folder, in <libdir>/inkpair/ once installed.
#ifndef INKPAIR_PROGRAMMODULE_H
#define INKPAIR_PROGRAMMODULE_H

// The entry point symbol of module file (e.g. "inkpair-pdf.so"), which is loaded on the first
// call; thread-safe. When it cannot be loaded, throws a C string that begins with missing
// ("The PDF writer is missing") and names the module's file and the reason; the text stays
// valid for the rest of the run.
void *program_module_entry(const char *file, const char *symbol, const char *missing);

#endif
