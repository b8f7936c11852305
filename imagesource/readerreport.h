// What a reader found wrong with its file while serving it: rows it could not decode (served
// blank) and notices for the user. Readers fill it; the batch converter and the window read
// it from the loaded source. Thread-safe: rows may be pulled on several threads.
#ifndef INKPAIR_READERREPORT_H
#define INKPAIR_READERREPORT_H

#include <mutex>
#include <string>
#include <utility>
#include <vector>
#include "imagesource/imagesource_types.h"

class ReaderReport
{
public:
    ReaderReport();
    // Rows first..last (0 = top) were served blank.
    void MarkDamaged(int first, int last);
    bool Damaged() const;
    // Ranges of damaged rows, 0 = top, merged and in order.
    std::vector<std::pair<int, int> > DamagedRows() const;
    // "rows 3-5, 9-9" style list, numbered from 1 for the user; empty when undamaged.
    std::string DamagedRowList() const;
    // "rows A-B could not be read (damaged data)", untranslated; empty when undamaged.
    std::string DamageMessage() const;

    // A notice is an untranslated message marked with N_(); each is kept once.
    void AddNotice(const char *notice);
    std::vector<const char *> Notices() const;

    // The pages (or images) the file holds; only the first is read unless choosable, when
    // the loader dispatch can be asked for any of them. 0 when not known.
    void SetPages(int count, bool choosable = false);
    int Pages() const;
    bool PagesChoosable() const;
private:
    mutable std::mutex lock;
    std::vector<std::pair<int, int> > damaged;
    std::vector<const char *> notices;
    int pages;
    bool choosable;
};

// Fills a row of the given image type with no ink: white in every colour model, alpha opaque.
void reader_blank_row(ISDataType *row, int width, int type, int samplesperpixel);

#endif
