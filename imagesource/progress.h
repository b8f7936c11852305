// How long operations report how far they are and learn whether to stop.
#ifndef INKPAIR_PROGRESS_H
#define INKPAIR_PROGRESS_H

class Progress
{
public:
    Progress();
    virtual ~Progress();
    virtual bool DoProgress();
    // True to go on.
    virtual bool DoProgress(int current, int maximum);
    virtual void SetMessage(const char *text);
    virtual void ErrorMessage(const char *text);
protected:
    int current;
    int maximum;
};

#endif
