// Message-catalogue wrappers: user-visible texts are looked up in the "inkpair" domain.
#ifndef INKPAIR_I18N_H
#define INKPAIR_I18N_H

#include <libintl.h>

#define INKPAIR_TEXTDOMAIN "inkpair"
#define _(x) gettext(x)
#define N_(x) (x)

#endif
