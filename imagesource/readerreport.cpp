// The damage and notice record readers fill for the program that opened the file.
#include "imagesource/readerreport.h"

#include <algorithm>
#include <cstring>

ReaderReport::ReaderReport() : pages(0), choosable(false) {}

void ReaderReport::MarkDamaged(int first, int last)
{
    // The merging below relies on first not exceeding last.
    if (last < first)
        std::swap(first, last);
    std::lock_guard<std::mutex> hold(lock);
    // Strips and blocks come in any order and again after a re-read: keep ranges merged.
    std::vector<std::pair<int, int> > merged;
    for (const std::pair<int, int> &r : damaged) {
        // Ranges that overlap or touch are joined: with 3-5 held, 6-8 gives 3-8, but 7-8 stays
        // apart because row 6 lies between. The wider type keeps the + 1 from overflowing.
        if ((long long)r.second + 1 < first || (long long)last + 1 < r.first) {
            merged.push_back(r);
        } else {
            // One pass is enough: held ranges neither overlap nor touch, so growing over one can't
            // reach another already passed.
            first = std::min(first, r.first);
            last = std::max(last, r.second);
        }
    }
    merged.push_back(std::make_pair(first, last));
    std::sort(merged.begin(), merged.end());
    damaged.swap(merged);
}

bool ReaderReport::Damaged() const
{
    std::lock_guard<std::mutex> hold(lock);
    return !damaged.empty();
}

std::vector<std::pair<int, int> > ReaderReport::DamagedRows() const
{
    std::lock_guard<std::mutex> hold(lock);
    return damaged;
}

std::string ReaderReport::DamagedRowList() const
{
    std::string list;
    // DamagedRows takes the lock and returns a copy. Locking here as well would deadlock, as
    // std::mutex is not recursive.
    for (const std::pair<int, int> &r : DamagedRows()) {
        if (!list.empty())
            list += ", ";
        // A single row is written as a range too: row 8 becomes 9-9.
        list += std::to_string((long long)r.first + 1) + "-" + std::to_string((long long)r.second + 1);
    }
    return list;
}

std::string ReaderReport::DamageMessage() const
{
    std::string list = DamagedRowList();
    if (list.empty())
        return list;
    return "rows " + list + " could not be read (damaged data)";
}

void ReaderReport::AddNotice(const char *notice)
{
    if (!notice)
        return;
    std::lock_guard<std::mutex> hold(lock);
    // Compared by text, because equal messages may sit at different addresses.
    for (const char *n : notices)
        if (strcmp(n, notice) == 0)
            return;
    // Only the pointer is kept, so the text must outlive the report, as a literal does.
    notices.push_back(notice);
}

std::vector<const char *> ReaderReport::Notices() const
{
    std::lock_guard<std::mutex> hold(lock);
    return notices;
}

void ReaderReport::SetPages(int count, bool canchoose)
{
    std::lock_guard<std::mutex> hold(lock);
    pages = count;
    choosable = canchoose;
}

int ReaderReport::Pages() const
{
    std::lock_guard<std::mutex> hold(lock);
    return pages;
}

bool ReaderReport::PagesChoosable() const
{
    std::lock_guard<std::mutex> hold(lock);
    return choosable;
}

void reader_blank_row(ISDataType *row, int width, int type, int spp)
{
    if (!row || width <= 0 || spp <= 0)
        return;
    // RGB is light, every other model (grey and bi-level included) counts ink from 0.
    ISDataType colour = STRIP_ALPHA(type) == IS_TYPE_RGB ? ISDataType(IS_MAX_SAMPLEVALUE) : 0;
    bool alpha = HAS_ALPHA(type);
    for (int x = 0; x < width; ++x) {
        // spp is the stride, so row must hold width * spp samples.
        ISDataType *p = row + size_t(x) * size_t(spp);
        for (int s = 0; s < spp; ++s)
            p[s] = colour;
        // Alpha is the pixel's last sample. Without this a grey pixel would be left at 0, fully
        // transparent, instead of 0, 65535.
        if (alpha)
            p[spp - 1] = IS_MAX_SAMPLEVALUE;
    }
}
