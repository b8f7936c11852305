// Numbers typed on the command line or stored in settings files: the whole text must be the
// number ("1.5x", "" and " 2" are not), with a decimal point whatever the user's locale, and
// written as people write numbers: a leading "-", digits, one point ("+1", "1e0", "0x1p0"
// and "inf" are not).
#ifndef INKPAIR_NUMBERTEXT_H
#define INKPAIR_NUMBERTEXT_H

bool parse_decimal(const char *text, double &value);
bool parse_whole(const char *text, long &value);
// Exactly count such numbers separated by commas, nothing else: "C,M,Y", "L,a,b". values
// is changed only when the whole text is good.
bool parse_decimal_list(const char *text, int count, double *values);
bool parse_whole_list(const char *text, int count, long *values);

#endif
