// The main window's side of the door its parts use (app/window/windowdoor.h): a member object
// of the window that answers for it.
#ifndef INKPAIR_GUIDOOR_H
#define INKPAIR_GUIDOOR_H

#include "app/window/windowdoor.h"

class GUI;
class HighResPreview;

class GUIDoor : public WindowDoor
{
public:
    explicit GUIDoor(GUI &gui);
    InkPair &Application() override;
    WindowWidgets Widgets() const override;
    WindowImage Image() const override;
    const DuoToneSettings &Settings() const override;
    void NewSettings(const DuoToneSettings &settings) override;
    void Save() override;
    void LoadPage(int page) override;
    void RenderOriginal(WindowPictureReady ready, void *userdata, int width = 0,
                        int height = 0) override;
    void CancelOriginal() override;
    bool OriginalPending() const override;
    bool Closing() const override;
private:
    static void original_done(GdkPixbuf *pixbuf, void *userdata);
    GUI &gui;
    HighResPreview *originaljob; // the last original queued; the queue owns it
    WindowPictureReady originalready;
    void *originaluserdata;
    GUIDoor(const GUIDoor &) = delete;
    GUIDoor &operator=(const GUIDoor &) = delete;
};

#endif
