// kycap-view's image area: a child window that draws the latest image at 1:1 or 2x (nearest
// neighbour, so every screen pixel is a pixel the host got) on a neutral background, or a
// sentence when there is no image to show. Used on the window's thread only.
#ifndef KYCAP_TOOL_VIEW_PICTURE_H
#define KYCAP_TOOL_VIEW_PICTURE_H

#include <cstdint>
#include <string>
#include <vector>
#include <windows.h>

#include "host/common/png.h"

namespace kycap::tool {

class PictureArea {
  public:
    // Creates the child window; its class is registered on first use.
    void create(HWND parent, HINSTANCE instance, int id);
    HWND handle() const { return window_; }

    void setImage(const GreyImage& image); // copies it
    void setZoom(int zoom);
    void setText(const std::string& text); // shown while there is no image
    void setFont(HFONT font);
    int zoom() const { return zoom_; }

    // Where the image is on the screen (zoom applied); empty when none is shown.
    RECT imageOnScreen() const;

  private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l);
    void paint(HDC dc) const;
    RECT imageInClient() const;

    HWND window_ = nullptr;
    HFONT font_ = nullptr;
    int zoom_ = 1;
    int width_ = 0, height_ = 0;
    std::vector<std::uint8_t> rows_; // the image with rows padded to 4 bytes, as GDI wants
    std::string text_;
};

} // namespace kycap::tool

#endif
