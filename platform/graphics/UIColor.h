#pragma once

namespace tw::platform {

// Hue, saturation and brightness, each 0..1, with alpha.
struct HSBA {
    double hue = 0;
    double saturation = 0;
    double brightness = 0;
    double alpha = 1;
};

// A colour as red, green, blue and alpha from 0 to 1 (device RGB). A small value type.
class UIColor {
public:
    UIColor() = default;
    UIColor(double red, double green, double blue, double alpha = 1);
    static UIColor colorWithWhite(double white, double alpha = 1);
    static UIColor colorWithHue(double hue, double saturation, double brightness, double alpha = 1);

    static UIColor blackColor();
    static UIColor whiteColor();
    static UIColor clearColor();
    static UIColor darkGrayColor();   // white 1/3
    static UIColor grayColor();       // white 1/2
    static UIColor lightGrayColor();  // white 2/3
    static UIColor redColor();
    static UIColor greenColor();
    static UIColor blueColor();
    static UIColor yellowColor();
    static UIColor viewFlipsideBackgroundColor();  // the dark grey behind flipside pages
    static UIColor orangeColor();
    static UIColor groupTableViewBackgroundColor();

    double red() const { return r_; }
    double green() const { return g_; }
    double blue() const { return b_; }
    double alpha() const { return a_; }
    HSBA hsba() const;
    UIColor colorWithAlphaComponent(double alpha) const;

    // Premultiplied ARGB32 as stored in an image's pixels.
    unsigned int premultipliedARGB() const;

    bool operator==(const UIColor&) const = default;

private:
    double r_ = 0, g_ = 0, b_ = 0, a_ = 0;
};

}  // namespace tw::platform
