// The still pictures, 320 x 200, each with its own palette. Text is set in the demo's font.
#include "content/pictures.h"

#include <algorithm>
#include <cmath>

#include "content/canvas.h"
#include "content/detmath.h"
#include "content/scenes.h"

namespace content {
namespace {

constexpr int kW = 320;
constexpr int kH = 200;
constexpr const char* kGroup = "LANTERN WEASEL";
constexpr const char* kTitle = "DRUML";

uint8_t RampIndex(int first, int count, double t) {
    int i = static_cast<int>(t * count);
    return static_cast<uint8_t>(first + std::clamp(i, 0, count - 1));
}

// The loading picture: a dusky plasma with the group's name. Entries 0-127 hold the plasma
// and the text; the logo that follows draws over it with the same entries.
Palette LoadingPalette() {
    Palette p;
    p.Ramp3(0, 96, {2, 0, 6}, {20, 6, 30}, {50, 24, 40});
    p.Ramp(96, 16, {20, 20, 24}, {63, 63, 63});  // text
    p.Ramp(112, 16, {0, 0, 0}, {6, 2, 10});      // shadows
    return p;
}

Canvas LoadingPicture() {
    Canvas c(kW, kH);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            double v = Plasma(x * 0.8, y * 1.1, 320, 5);
            double fade = 0.35 + 0.65 * (1.0 - std::fabs(y - 100) / 100.0);
            c.Set(x, y, RampIndex(0, 96, v * fade));
        }
    }
    c.CentreRampText(150, kGroup, 2, 96, 16, 113);
    c.CentreText(172, "PRESENTS", 1, 104, 113);
    c.CentreText(188, "LOADING DATA...", 1, 100, 0);
    return c;
}

Palette LogoPalette() {
    Palette p = LoadingPalette();
    p.Ramp3(128, 64, {10, 4, 0}, {63, 44, 8}, {63, 63, 56});  // molten gold
    p.Ramp(192, 32, {0, 6, 12}, {20, 50, 63});                // ice
    p.Ramp(224, 32, {14, 4, 22}, {46, 16, 44});               // glow
    return p;
}

// The logo: the loading picture with the title cast in gold over it, so the lines still to
// come keep making sense while it draws over the picture below.
Canvas LogoPicture() {
    Canvas c = LoadingPicture();
    // A soft glow behind the letters.
    for (int y = 20; y < 130; ++y) {
        for (int x = 0; x < kW; ++x) {
            double dx = (x - 160) / 150.0, dy = (y - 72) / 48.0;
            double d = dx * dx + dy * dy;
            if (d < 1.0) {
                c.Set(x, y, RampIndex(224, 32, 1.0 - d));
            }
        }
    }
    c.CentreRampText(40, kTitle, 9, 128, 64, 112);
    c.FillRect(40, 112, 280, 114, 200);
    c.CentreText(118, "A DEMO IN 256 COLOURS", 1, 215, 0);
    c.CentreRampText(150, kGroup, 2, 96, 16, 113);
    c.CentreText(172, "PRESENTS", 1, 104, 113);
    c.FillRect(0, 184, kW, kH, 112);
    c.CentreText(188, "GET READY", 1, 220, 0);
    return c;
}

// The title: a sunset over a checkered plain, the name above the horizon.
void TitleArt(Canvas& c, Palette& p) {
    p.Ramp3(0, 80, {4, 0, 12}, {40, 8, 30}, {63, 40, 10});       // sky
    p.Ramp3(80, 48, {63, 50, 10}, {63, 30, 6}, {40, 6, 6});      // sun
    p.Ramp(128, 32, {2, 0, 8}, {30, 6, 40});                     // plain dark
    p.Ramp(160, 32, {6, 0, 14}, {60, 20, 50});                   // plain light
    p.Ramp3(192, 48, {20, 20, 30}, {50, 56, 63}, {63, 63, 63});  // chrome letters
    p.Ramp(240, 16, {0, 0, 0}, {10, 4, 16});                     // shadow
    const int horizon = 130;
    for (int y = 0; y < horizon; ++y) {
        for (int x = 0; x < kW; ++x) {
            c.Set(x, y, RampIndex(0, 80, static_cast<double>(y) / horizon));
        }
    }
    for (int y = 0; y < horizon; ++y) {
        for (int x = 0; x < kW; ++x) {
            double dx = x - 160, dy = y - horizon;
            double r = DetSqrt(dx * dx + dy * dy);
            // Bands cut through the sun, as in the travel posters.
            bool band = y > 95 && ((y - 95) % 8) < (y - 95) / 6 + 1;
            if (r < 62 && !band) {
                c.Set(x, y, RampIndex(80, 48, (horizon - y) / 62.0 * 0.3 + r / 62.0 * 0.7));
            }
        }
    }
    for (int y = horizon; y < kH; ++y) {
        double depth = 1.0 / (y - horizon + 4);  // the plain recedes to the horizon
        for (int x = 0; x < kW; ++x) {
            double u = (x - 160) * depth * 8, v = depth * 400;
            bool odd = (static_cast<int>(std::floor(u)) + static_cast<int>(std::floor(v))) % 2 != 0;
            double t = static_cast<double>(y - horizon) / (kH - horizon);
            c.Set(x, y, RampIndex(odd ? 160 : 128, 32, 0.2 + 0.8 * t));
        }
    }
}

Canvas TitlePicture(Palette& p) {
    Canvas c(kW, kH);
    TitleArt(c, p);
    c.CentreRampText(24, kTitle, 10, 192, 48, 240);
    c.CentreText(106, "BY " + std::string(kGroup), 1, 236, 241);
    return c;
}

// Credits backdrop, in scene 1's palette: a starry night with the credits above and below
// the middle, where the chrome ring turns.
Canvas CreditsPicture() {
    Canvas c(kW, kH);
    DetRandom rnd(0xC2ED);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            double v =
                0.08 + 0.25 * Plasma(x, y * 1.6, 640, 9) * (1.0 - std::fabs(y - 100) / 140.0);
            c.Set(x, y, static_cast<uint8_t>(std::clamp(static_cast<int>(v * 32), 0, 31)));
        }
    }
    for (int i = 0; i < 180; ++i) {
        int x = static_cast<int>(rnd.Below(kW)), y = static_cast<int>(rnd.Below(kH));
        c.Set(x, y, static_cast<uint8_t>(160 + 12 + rnd.Below(20)));  // silver ramp
    }
    c.CentreRampText(6, "CREDITS", 3, 64, 32, 2);
    c.Text(12, 36, "CODE", 1, 140, 0);
    c.Text(12, 46, "PEBBLE", 2, 182, 2);
    c.Text(230, 36, "MUSIC", 1, 140, 0);
    c.Text(230, 46, "ROOK", 2, 182, 2);
    c.Text(12, 156, "GRAPHICS", 1, 140, 0);
    c.Text(12, 166, "TINSEL", 2, 182, 2);
    c.Text(214, 156, "3D SCENES", 1, 140, 0);
    c.Text(214, 166, "MOTHWING", 2, 182, 2);
    c.CentreText(190, std::string(kGroup) + " 1996", 1, 110, 2);
    return c;
}

// Interludes: each a pattern of its own with a line of text.
Canvas InterludeRings(Palette& p, const std::string& line1, const std::string& line2) {
    p.Ramp3(0, 128, {0, 4, 10}, {10, 40, 50}, {50, 63, 60});
    p.Ramp3(128, 96, {10, 0, 20}, {40, 10, 50}, {63, 50, 63});
    p.Ramp(224, 32, {10, 10, 12}, {63, 63, 63});
    Canvas c(kW, kH);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            double a = DetSqrt((x - 100.0) * (x - 100.0) + (y - 80.0) * (y - 80.0));
            double b = DetSqrt((x - 230.0) * (x - 230.0) + (y - 130.0) * (y - 130.0));
            double w = (DetSin(a * 0.2) + DetSin(b * 0.17)) * 0.25 + 0.5;
            c.Set(x, y,
                  RampIndex(((static_cast<int>(a / 12) + static_cast<int>(b / 12)) % 2) ? 0 : 128,
                            ((static_cast<int>(a / 12) + static_cast<int>(b / 12)) % 2) ? 128 : 96,
                            w));
        }
    }
    c.FillRect(0, 150, kW, 190, 0);
    c.CentreRampText(154, line1, 2, 224, 32, 0);
    c.CentreText(176, line2, 1, 250, 0);
    return c;
}

Canvas InterludeStripes(Palette& p, const std::string& line1, const std::string& line2) {
    p.Ramp3(0, 128, {20, 0, 0}, {60, 30, 0}, {63, 63, 30});
    p.Ramp3(128, 96, {0, 0, 8}, {10, 10, 40}, {30, 40, 63});
    p.Ramp(224, 32, {4, 4, 4}, {63, 63, 63});
    Canvas c(kW, kH);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            double v = Plasma(x * 1.2, y * 1.2, 300, 17);
            int band = static_cast<int>((x + y * 0.6 + v * 60) / 20);
            c.Set(x, y, band % 2 ? RampIndex(0, 128, v) : RampIndex(128, 96, 1.0 - v));
        }
    }
    c.FillRect(0, 70, kW, 130, 128);
    c.CentreRampText(78, line1, 3, 224, 32, 129);
    c.CentreText(112, line2, 1, 250, 129);
    return c;
}

// grobb2 and killer: killer is drawn over grobb2 without clearing, with the same colours for
// the sky, so the ending grows out of the picture before it.
void EndingPalette(Palette& p) {
    p.Ramp3(0, 96, {0, 0, 4}, {24, 6, 30}, {63, 30, 20});
    p.Ramp(96, 32, {0, 0, 0}, {10, 4, 20});
    p.Ramp3(128, 64, {20, 10, 0}, {63, 50, 10}, {63, 63, 63});
    p.Ramp(192, 32, {10, 10, 14}, {63, 63, 63});
    p.Ramp(224, 32, {0, 8, 4}, {30, 63, 40});
}

Canvas EndingSky(bool sun) {
    Canvas c(kW, kH);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            double v = static_cast<double>(y) / kH * 0.8 + 0.2 * Plasma(x, y * 2, 320, 23);
            c.Set(x, y, RampIndex(0, 96, v));
            double dx = x - 160.0, dy = y - 168.0;
            double r = DetSqrt(dx * dx + dy * dy);
            if (sun && r < 44) {
                c.Set(x, y, RampIndex(128, 64, 1.0 - r / 44.0 * 0.7 - (168 - y) / 200.0));
            }
        }
    }
    // Hills in silhouette.
    for (int x = 0; x < kW; ++x) {
        double h = 160 + 14 * DetSin(x * 0.021) + 8 * DetSin(x * 0.057 + 1);
        for (int y = static_cast<int>(h); y < kH; ++y) {
            c.Set(x, y, RampIndex(96, 32, (y - h) / 60.0));
        }
    }
    return c;
}

Canvas AlmostPicture() {
    Canvas c = EndingSky(false);
    c.CentreRampText(60, "ALMOST THERE", 3, 192, 32, 96);
    return c;
}

Canvas KillerPicture() {
    Canvas c = EndingSky(true);
    c.CentreRampText(30, "THE END", 5, 128, 64, 96);
    c.CentreText(80, "THANK YOU FOR WATCHING", 1, 220, 96);
    c.CentreText(96, kTitle + std::string(" BY ") + kGroup, 1, 204, 96);
    c.CentreText(188, "PRESS NOTHING, IT IS OVER", 1, 200, 96);
    return c;
}

}  // namespace

std::vector<PackFile> BuildPictures() {
    std::vector<PackFile> files;
    auto add = [&](const char* name, const Canvas& c, const Palette& p) {
        files.push_back({std::string("textures/") + name, EncodeCanvas(c, p)});
    };
    add("badgrobb.gif", LoadingPicture(), LoadingPalette());
    add("log.gif", LogoPicture(), LogoPalette());
    Palette title;
    Canvas open = TitlePicture(title);
    add("open.gif", open, title);
    add("credits.gif", CreditsPicture(), CredScenePalette());
    Palette p3;
    Canvas g3 = InterludeRings(p3, "INTERMISSION", "THE MACHINES TAKE A BREATH");
    add("grobb3.gif", g3, p3);
    Palette p1;
    Canvas g1 = InterludeStripes(p1, "MEANWHILE", "SOMEWHERE IN THE COUNTRYSIDE");
    add("grobb1.gif", g1, p1);
    Palette ending;
    EndingPalette(ending);
    add("grobb2.gif", AlmostPicture(), ending);
    add("killer.gif", KillerPicture(), ending);
    return files;
}

}  // namespace content
