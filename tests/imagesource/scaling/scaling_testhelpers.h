// Helpers for the scaling tests: one-dimensional lines laid out as a row or as a column,
// so each case runs through the horizontal and the vertical filter alike.
#ifndef INKPAIR_SCALING_TESTHELPERS_H
#define INKPAIR_SCALING_TESTHELPERS_H

#include <functional>
#include <string>
#include <vector>
#include "tests/fixtures/testfixtures.h"

enum Direction { HORIZONTAL, VERTICAL };

inline const char *direction_name(Direction d)
{
    return d == HORIZONTAL ? "horizontal" : "vertical";
}

// Builds a filter over upstream with the given target size in its direction.
typedef std::function<ImageSource *(ImageSource *upstream, int size)> FilterFactory;

// A grey image holding the line as its only row (horizontal) or only column (vertical).
inline TestSource *line_source(Direction d, const std::vector<ISDataType> &line)
{
    int n = int(line.size());
    if (d == HORIZONTAL)
        return new TestSource(n, 1, IS_TYPE_GREY, 1, [line](int, int x, int) { return line[x]; });
    return new TestSource(1, n, IS_TYPE_GREY, 1, [line](int r, int, int) { return line[r]; });
}

// Every sample of the filtered line, reading rows in increasing order.
inline std::vector<ISDataType> read_line(Direction d, ImageSource *s)
{
    std::vector<ISDataType> out;
    if (d == HORIZONTAL) {
        const ISDataType *row = s->GetRow(0);
        out.assign(row, row + s->width);
    } else {
        for (int r = 0; r < s->height; ++r)
            out.push_back(s->GetRow(r)[0]);
    }
    return out;
}

// Runs line through the filter that factory builds and returns the result.
inline std::vector<ISDataType> scale_line(Direction d, const FilterFactory &factory,
                                          const std::vector<ISDataType> &line, int size)
{
    ImageSource *filter = factory(line_source(d, line), size);
    std::vector<ISDataType> out = read_line(d, filter);
    delete filter;
    return out;
}

// Like TestSource, but refuses a lower row than the last one computed, as a JPEG reader does.
class SequentialSource : public TestSource
{
public:
    SequentialSource(int width, int height, int type, int spp, Generator gen)
        : TestSource(width, height, type, spp, gen, false), lastrow(-1) {}
    ISDataType *GetRow(int row) override
    {
        if (row != currentrow && row < lastrow)
            throw "SequentialSource: rows must be read in increasing order";
        lastrow = row;
        return TestSource::GetRow(row);
    }
private:
    int lastrow;
};

#endif
