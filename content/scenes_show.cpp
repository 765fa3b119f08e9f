// The three big scenes: the credits, the machine garden and the tunnel flight.
#include <algorithm>
#include <cmath>
#include <string>

#include "content/scenes.h"
#include "content/scenes_common.h"
#include "content/textures.h"

namespace content {

namespace {

double CubeTone(int x, int y) {
    // A gold plate with a raised rim and a sunken centre, four studs.
    double edge = std::min(std::min(x, 63 - x), std::min(y / 4, 63 - y / 4));
    double t = 0.72 - 0.22 * (1.0 - Smoothstep(0, 4, edge)) + 0.1 * (edge > 14 && edge < 18);
    double cx = x - 32.0, cy = (y - 128.0) / 4.0;
    if (cx * cx + cy * cy < 90) {
        t -= 0.12;
    }
    return t;
}

}  // namespace

Palette CredScenePalette() {
    const Rgb ramps[8][3] = {
        {{1, 1, 6}, {10, 8, 24}, {24, 22, 42}},    // night blue: backdrop
        {{0, 3, 12}, {24, 36, 58}, {63, 63, 63}},  // chrome
        {{12, 5, 0}, {56, 40, 10}, {63, 63, 44}},  // gold
        {{6, 0, 12}, {36, 12, 48}, {60, 44, 63}},  // violet
        {{0, 8, 10}, {12, 44, 52}, {48, 63, 63}},  // cyan
        {{6, 6, 8}, {34, 34, 40}, {63, 63, 63}},   // silver
        {{14, 1, 0}, {52, 22, 4}, {63, 52, 20}},   // ember
        {{0, 8, 3}, {20, 44, 16}, {50, 63, 40}},   // leaf
    };
    return ScenePalette(ramps);
}

// The frame where the cubes have given way to the crystals: 24 s into the show, on a bar.
constexpr int kSwapFrame = 300;

SceneBundle BuildCredScene() {
    SceneBundle b;
    b.file = "cred.3ds";
    b.palette = CredScenePalette();
    SceneDesc& s = b.scene;
    s.firstFrame = 0;
    s.lastFrame = 600;
    s.materials = {{"chrome", "chrome1.gif"}, {"goldcube", "cube1.gif"}, {"moon", "moon1.gif"}};
    b.textures.push_back({"chrome1.gif", TexChrome(1, 3)});
    b.textures.push_back({"cube1.gif", TexLitBands(2, CubeTone, false), 4, 1, {}, true});
    b.textures.push_back({"moon1.gif", TexMatcap(4, 0.2, 0.55, 3)});

    // A chrome ring turning slowly in the middle of the credits.
    AddTorus(s.Mesh("ringenv", "chrome"), {}, 3.4, 1.1, 32, 12, 2);
    int ring = s.Node("ringenv", -1, {0, 0.5, 0});
    s.nodes[static_cast<size_t>(ring)].rotation = Spin({1, 0.35, 0.2}, 2, 0, 600, true);

    // First half: four golden cubes on a carousel, each with a moon of its own.
    int carousel = s.Dummy("carousel", -1, {0, 0.5, 0});
    s.nodes[static_cast<size_t>(carousel)].rotation = Spin({0, 1, 0}, -1, 0, 600, true);
    for (int i = 0; i < 4; ++i) {
        std::string n = std::to_string(i + 1);
        AddLitBox(s.Mesh("cubeprs" + n, "goldcube"), {}, {0.8, 0.8, 0.8}, kSunward);
        double a = Radians(90.0 * i);
        int cube = s.Node("cubeprs" + n, carousel, {7.0 * DetCos(a), 0, 7.0 * DetSin(a)});
        s.nodes[static_cast<size_t>(cube)].rotation =
            Spin({i % 2 ? 1.0 : -1.0, 1, 0.5}, 3, 0, 600, true);
        // Over the beat before the change each cube in turn shrinks away with its moon, and
        // is hidden once it is gone.
        const KeyShape still{1, 0, 0};
        const int out = kSwapFrame - 15 + 3 * i;
        s.nodes[static_cast<size_t>(cube)].scale = Path(
            {{0, {1, 1, 1}, still}, {out, {1, 1, 1}, still}, {out + 9, {0.02, 0.02, 0.02}, still}});
        s.nodes[static_cast<size_t>(cube)].hide.keys = {out + 10};
        AddSphere(s.Mesh("moonenv" + n, "moon"), {}, {0.45, 0.45, 0.45}, 12, 8, 1);
        int moon = s.Node("moonenv" + n, cube, {0, 1.8, 0});
        s.nodes[static_cast<size_t>(moon)].rotation = Spin({0, 0, 1}, 4, 0, 600, true);
    }
    // Second half: six chrome crystals on a tilted ring that turns the other way.
    int halo = s.Dummy("halo", -1, {0, 0.5, 0});
    ObjectNodeDesc& haloNode = s.nodes[static_cast<size_t>(halo)];
    haloNode.rotation = Swing({0, 0, 1}, {300}, {10}, false);
    int spinner = s.Dummy("spinner", halo, {0, 0, 0});
    s.nodes[static_cast<size_t>(spinner)].rotation = Spin({0, 1, 0}, 1.5, 0, 600, true);
    for (int i = 0; i < 6; ++i) {
        std::string n = std::to_string(i + 1);
        AddSphere(s.Mesh("crystalenv" + n, "chrome"), {}, {0.9, 1.4, 0.9}, 4, 2, 1);
        double a = Radians(60.0 * i);
        int crystal = s.Node("crystalenv" + n, spinner, {5.6 * DetCos(a), 0, 5.6 * DetSin(a)});
        ObjectNodeDesc& c = s.nodes[static_cast<size_t>(crystal)];
        c.rotation = Spin({0, 1, 0}, i % 2 ? 4.0 : -4.0, 0, 600, true);
        // Each grows in as the cubes go, one after another over the beat.
        const KeyShape still{1, 0, 0};
        const int in = kSwapFrame - 6 + 2 * i;
        c.scale = Path({{0, {0.02, 0.02, 0.02}, still},
                        {in, {0.02, 0.02, 0.02}, still},
                        {in + 10, {1, 1, 1}, still}});
        c.hidden = true;
        c.hide.keys = {0, in};
    }

    LightDesc sun;
    sun.name = "sun";
    sun.position = {10, 6, 0};
    sun.positionTrack = Orbit({}, 10, 6, 0, 300, 0);
    s.lights.push_back(sun);

    CameraDesc cam;
    cam.name = "credcam";
    cam.position = {0, 6, -26};
    cam.target = {0, 0, 0};
    cam.lens = 35;
    // First half a slow swing from side to side; second half a rise and a banking swing
    // back to the front, low enough that the objects stay in the band between the names.
    cam.positionTrack = Path({
        {0, {0, 6, -22}, {0, 0, 0, 0, 0.5}},
        {150, {-11, 3.5, -17}, {0.2, 0, 0.3}},
        {300, {9, 2.5, -17}, {0, 0.4, -0.2}},
        {420, {3, 6, -21}, {0, 0, 0.2}},
        {520, {-10, 1.5, -19}, {0.2, 0, 0}},
        {600, {0, 5, -20}, {0, 0, 0, 0.6, 0}},
    });
    cam.targetTrack = Path({{0, {0, 0.5, 0}}, {300, {0, -0.5, 0}}, {600, {0, 0.5, 0}}});
    cam.roll.keys = {{0, 0}, {300, 0}, {420, 5}, {520, -4}, {600, 0, {0, 0, 0, 0.6, 0}}};
    s.cameras.push_back(cam);
    return b;
}

namespace {

// Garden floor quadrants: 0 near flagstones, 1 the same darkened round the middle where a
// pillar or the mast stands, 2 farther with softer joints, 3 towards the horizon.
uint8_t FloorTexel(int q, int x, int y) {
    bool light = ((x / 64) + (y / 64)) % 2 == 0;
    int lx = x % 64, ly = y % 64;
    double edge = std::min(std::min(lx, 63 - lx), std::min(ly, 63 - ly));
    double bevel = Smoothstep(0, 7, edge);
    // Lit from the upper left: the stones' upper and left rims catch the light.
    double rim = (lx < 7 || ly < 7) ? 0.12 * (1 - bevel) : -0.1 * (1 - bevel);
    double mottle = TileNoise(x, y, 32, 4, 210) - 0.5;
    double t = (light ? 0.62 : 0.52) + 0.08 * mottle + rim - 0.12 * (1 - bevel);
    int ramp = light ? 1 : 2;
    if (q == 1) {
        double dx = x - 63.5, dy = y - 63.5;
        double r = DetSqrt(dx * dx + dy * dy);
        t *= 0.45 + 0.55 * Smoothstep(26, 62, r);  // the shadow at an object's foot
    } else if (q == 3) {
        // The farthest ring is the horizon's haze itself, so the floor's edge melts into the
        // sky below the horizon.
        return Shade(0, 0.93 + 0.03 * std::floor(mottle * 2 + 1) / 2);
    } else if (q == 2) {
        double far = 0.5;  // joints and contrast fade towards the haze
        double plain = 0.6 + 0.04 * mottle;
        t = t * (1 - far) + plain * far;
        ramp = 1;
        t += 0.03;
    }
    return Shade(ramp, std::floor(t * 16) / 16 + 0.01);
}

const V3 kPillars[8] = {{12, 0, 8},   {8, 0, 12},   {-8, 0, 12}, {-12, 0, 8},
                        {-12, 0, -8}, {-8, 0, -12}, {8, 0, -12}, {12, 0, -8}};

int FloorQuadrant(double x, double z) {
    if (std::fabs(x) < 1 && std::fabs(z) < 1) {
        return 1;
    }
    for (const V3& p : kPillars) {
        if (std::fabs(x - p.x) < 1 && std::fabs(z - p.z) < 1) {
            return 1;
        }
    }
    double d = DetSqrt(x * x + z * z);
    return d < 22 ? 0 : (d < 34 ? 2 : 3);
}

double StoneTone(int x, int y) {
    // Two courses of bricks a face width, 32 rows high, staggered; soft mortar.
    int row = y / 32;
    int bx = (x + (row % 2) * 16) % 32, by = y % 32;
    double mortar =
        Smoothstep(0, 3, std::min(bx, 31 - bx)) * Smoothstep(0, 3, std::min(by, 31 - by));
    uint32_t brick = static_cast<uint32_t>(((x + (row % 2) * 16) / 32) * 31 + row * 17);
    double tone = 0.66 + 0.12 * ((brick * 2654435761u >> 24) / 255.0) + (by < 5 ? 0.06 : 0.0);
    return 0.42 + (tone - 0.42) * mortar;
}

double PanelTone(int x, int y) {
    int py = y % 128;
    double edge = std::min(std::min(x, 63 - x), std::min(py, 127 - py));
    double t = 0.62 + 0.15 * (1.0 - py / 128.0);
    t -= 0.2 * (1.0 - Smoothstep(0, 5, edge));
    double rx = x - 10, ry = py - 10, rx2 = x - 53;
    if (rx * rx + ry * ry < 12 || rx2 * rx2 + ry * ry < 12) {
        t = 0.9;  // rivets
    }
    return t;
}

double CopperTone(int, int y) {
    return 0.6 + 0.15 * DetSin(2 * kPi * y / 64.0) * 0.5 + 0.1 * (y % 64 < 6);
}

}  // namespace

SceneBundle BuildBahScene() {
    SceneBundle b;
    b.file = "bah.3ds";
    const Rgb ramps[8][3] = {
        {{3, 5, 14}, {20, 20, 38}, {60, 44, 36}},   // dusk sky, zenith to a warm horizon
        {{4, 4, 6}, {26, 26, 30}, {58, 56, 52}},    // floor light
        {{2, 2, 4}, {12, 14, 22}, {34, 38, 50}},    // floor dark
        {{8, 3, 0}, {44, 22, 8}, {63, 50, 32}},     // copper
        {{4, 4, 5}, {30, 28, 26}, {60, 57, 52}},    // stone
        {{10, 0, 4}, {50, 8, 20}, {63, 44, 50}},    // banner red
        {{0, 6, 2}, {10, 50, 30}, {50, 63, 56}},    // emerald
        {{10, 10, 0}, {50, 46, 10}, {63, 63, 40}},  // brass
    };
    b.palette = ScenePalette(ramps);
    SceneDesc& s = b.scene;
    s.firstFrame = 0;
    s.lastFrame = 840;
    s.materials = {{"floor", "floor2.gif"}, {"metal", "metal2.gif"}, {"copper", "copper2.gif"},
                   {"stone", "stone2.gif"}, {"gem", "gem2.gif"},     {"sky", "sky2.gif"}};
    b.textures.push_back({"floor2.gif", TexQuadrants(FloorTexel), 2, 2, {}, true});
    b.textures.push_back({"metal2.gif", TexLitBands(7, PanelTone, false), 4, 1, {}, true});
    b.textures.push_back({"copper2.gif", TexLitBands(3, CopperTone, false), 4, 1, {}, true});
    b.textures.push_back({"stone2.gif", TexLitBands(4, StoneTone, true), 4, 1, {}, true});
    b.textures.push_back({"gem2.gif", TexMatcap(6, 0.2, 0.5, 26)});
    b.textures.push_back({"sky2.gif", TexSky(0, 0, 0.4, 27)});

    // The camera comes in through the widest gap between the pillars and then circles inside
    // their ring, clear of the machine's arms; each of the music's 8-s phrases (240 frames)
    // brings a view of its own: low and close as the arms reach out, high and wide as the
    // gems fly, low again for the last.
    CameraDesc cam;
    cam.name = "gardencam";
    cam.position = {0, 3, -38};
    cam.target = {0, 4, 0};
    cam.lens = 35;
    cam.positionTrack = Path({
        {0, {0, 3.0, -38}, {0, 0, 0, 0, 0.4}},
        {150, {0, 3.2, -11.5}, {0.2, 0, 0}},
        {240, {-8.5, 2.2, -6.5}},
        {330, {-11.5, 3.0, 3.0}},
        {420, {-5.5, 6.5, 10}},
        {500, {6, 14, 16}},
        {600, {16, 12, 2}},
        {720, {8, 3.0, -8.5}},
        {840, {-6.5, 5.5, -10.5}, {0, 0, 0, 0.5, 0}},
    });
    cam.targetTrack = Path({{0, {0, 4, 0}}, {360, {0, 4, 0}}, {700, {0, 3, 0}}, {840, {0, 4, 0}}});
    cam.fov.keys = {{0, 60, {0, 0, 0, 0, 0.5}},
                    {300, 66},
                    {560, 78, {0.5, 0, 0}},
                    {840, 60, {0, 0, 0, 0.5, 0}}};

    AddSkyDome(s.Mesh("skyprs", "sky"), 150, 24, 7, 15);
    FollowCamera(s, s.Node("skyprs", -1, {0, 3, -38}), cam);
    AddQuadrantFloor(s.Mesh("floorprs", "floor"), {}, 50, 25, FloorQuadrant);
    s.Node("floorprs", -1, {0, 0, 0});

    // The machine: a turning dummy carries three arms, each an arm with a pod and a gem.
    AddLitBox(s.Mesh("mastprs", "metal"), {0, 2.5, 0}, {0.6, 2.5, 0.6}, kSunward);
    s.Node("mastprs", -1, {0, 0, 0});
    int rotor = s.Dummy("rotor", -1, {0, 5.2, 0});
    s.nodes[static_cast<size_t>(rotor)].rotation = Spin({0, 1, 0}, 3, 0, 840, true);
    for (int i = 0; i < 3; ++i) {
        std::string n = std::to_string(i + 1);
        AddLitBox(s.Mesh("arm" + n, "copper"), {}, {2.0, 0.25, 0.25}, kSunward);
        int arm = s.Node("arm" + n, rotor, {0, 0, 0});
        ObjectNodeDesc& armNode = s.nodes[static_cast<size_t>(arm)];
        armNode.pivot = {-2.0, 0, 0};  // turns about its root at the rotor
        armNode.rotation = Swing({0, 1, 0}, {0}, {120.0 * i}, false);
        // The arms reach out over the second phrase and draw back for the last; the pod
        // takes the stretch back, so only its place moves.
        const KeyShape still{1, 0, 0};
        auto reach = [&](double r) {
            return Path({{0, {1, 1, 1}, still},
                         {240, {1, 1, 1}, still},
                         {275, {r, 1, 1}, still},
                         {700, {r, 1, 1}, still},
                         {740, {1, 1, 1}, still}});
        };
        armNode.scale = reach(1.35);
        AddLitBox(s.Mesh("podprs" + n, "metal"), {}, {0.75, 0.75, 0.75}, kSunward);
        int pod = s.Node("podprs" + n, arm, {4.0, 0, 0});
        s.nodes[static_cast<size_t>(pod)].rotation = Spin({1, 0, 0}, 4, 0, 840, true);
        s.nodes[static_cast<size_t>(pod)].scale = reach(1 / 1.35);
        AddCone(s.Mesh("gemenv" + n, "gem"), {0, 0, 0}, 0.5, 1.4, 10);
        int gem = s.Node("gemenv" + n, pod, {0, 1.0, 0});
        s.nodes[static_cast<size_t>(gem)].rotation = Spin({0, 1, 0}, -6, 0, 840, true);
        // On the third phrase the gems launch from their pods, one after another, and fall
        // back into place.
        const int launch = 480 + 12 * i;
        s.nodes[static_cast<size_t>(gem)].position = Path({{0, {0, 1.0, 0}, still},
                                                           {launch, {0, 1.0, 0}, still},
                                                           {launch + 30, {0, 6.0, 0}},
                                                           {launch + 70, {0, 1.0, 0}, still}});
        s.nodes[static_cast<size_t>(gem)].scale = Path({{0, {1, 1, 1}},
                                                        {210, {1.3, 1.3, 1.3}},
                                                        {420, {1, 1, 1}},
                                                        {630, {1.3, 1.3, 1.3}},
                                                        {840, {1, 1, 1}}},
                                                       true);
    }

    // A ring of pillars, drawn with perspective so their courses stay straight.
    for (int i = 0; i < 8; ++i) {
        std::string n = std::to_string(i + 1);
        AddLitBox(s.Mesh("pillarprs" + n, "stone"), {0, 4, 0}, {0.9, 4, 0.9}, kSunward, false);
        s.Node("pillarprs" + n, -1, kPillars[i]);
    }

    s.cameras.push_back(cam);
    return b;
}

namespace {

constexpr int kTunnelSegments = 10;
constexpr double kTunnelSegmentLength = 13;

// The first frame at which a camera's path (taken straight between its keys) reaches z.
int CameraFrameAtZ(const TrackDesc<VecKey>& path, double z) {
    for (size_t i = 0; i + 1 < path.keys.size(); ++i) {
        const VecKey& a = path.keys[i];
        const VecKey& b = path.keys[i + 1];
        if (a.value.z >= z) {
            return a.frame;
        }
        if (b.value.z >= z) {
            double f = (z - a.value.z) / (b.value.z - a.value.z);
            return a.frame + static_cast<int>(f * (b.frame - a.frame));
        }
    }
    return path.keys.empty() ? 0 : path.keys.back().frame + 1;
}

// One segment of the tunnel seen from inside: sixteen sides, four rings, the texture's column
// half `half` twice round and the rows of one light level once along: 0 lit, 1 dimmed,
// 2 unlit.
void AddTunnelSegment(MeshDesc& m, double z0, int half, int level) {
    const int slices = 16, rings = 4;
    const double radius = 4.5;
    // The farther versions are seen small: the middle of their regions only.
    const double rowFirst[3] = {0, 128, 192}, rowCount[3] = {128, 64, 64};
    const double colSpan = level == 0 ? 128.0 - 2 * kRegionPad : 40.0;
    const double rowSpan = level == 0 ? 128.0 - 2 * kRegionPad : 24.0;
    const double colPad = (128.0 - colSpan) / 2, rowPad = (rowCount[level] - rowSpan) / 2;
    for (int side = 0; side < 2; ++side) {
        uint16_t base = static_cast<uint16_t>(m.vertices.size());
        for (int k = 0; k <= rings; ++k) {
            double z = z0 + kTunnelSegmentLength * k / rings;
            for (int i = 0; i <= slices / 2; ++i) {
                double th = 2 * kPi * (side * slices / 2 + i) / slices;
                m.AddVertex({radius * DetCos(th), radius * DetSin(th), z},
                            half * 128.0 + colPad + colSpan * i / (slices / 2),
                            rowFirst[level] + rowPad + rowSpan * k / rings);
            }
        }
        for (int k = 0; k < rings; ++k) {
            for (int i = 0; i < slices / 2; ++i) {
                uint16_t v0 = static_cast<uint16_t>(base + k * (slices / 2 + 1) + i);
                uint16_t v1 = static_cast<uint16_t>(v0 + 1);
                uint16_t v2 = static_cast<uint16_t>(v0 + slices / 2 + 2);
                uint16_t v3 = static_cast<uint16_t>(v0 + slices / 2 + 1);
                V3 mid = (m.vertices[v0] + m.vertices[v2]) * 0.5;
                V3 outside = mid + (mid - V3{0, 0, mid.z});
                m.AddQuad(v0, v1, v2, v3, outside);
            }
        }
    }
}

}  // namespace

SceneBundle BuildBah2Scene() {
    SceneBundle b;
    b.file = "bah2.3ds";
    const Rgb ramps[8][3] = {
        {{0, 0, 2}, {6, 2, 14}, {20, 12, 34}},       // void
        {{2, 0, 8}, {22, 10, 44}, {56, 40, 63}},     // tunnel violet
        {{0, 4, 10}, {10, 30, 50}, {50, 60, 63}},    // tunnel blue
        {{0, 2, 10}, {26, 40, 60}, {63, 63, 63}},    // chrome sky
        {{6, 0, 4}, {30, 6, 24}, {60, 36, 50}},      // chrome ground
        {{16, 4, 0}, {60, 30, 0}, {63, 60, 30}},     // gate amber
        {{0, 10, 6}, {8, 50, 30}, {44, 63, 50}},     // gate green
        {{10, 10, 12}, {36, 36, 40}, {63, 63, 63}},  // steel
    };
    b.palette = ScenePalette(ramps);
    SceneDesc& s = b.scene;
    s.firstFrame = 0;
    s.lastFrame = 900;
    s.materials = {{"tunnel", "tunnel3.gif"},
                   {"chrome", "chrome3.gif"},
                   {"gate", "gate3.gif"},
                   {"sign", "sign3.gif"},
                   {"portal", "portal3.gif"}};
    b.textures.push_back({"tunnel3.gif", TexTunnel(1, 2), 2, 3, {0, 128, 192, 256}, true});
    b.textures.push_back({"chrome3.gif", TexChrome(3, 4)});
    b.textures.push_back({"gate3.gif", TexMatcap(5, 0.2, 0.6, 33)});
    b.textures.push_back({"sign3.gif", TexMatcap(6, 0.2, 0.6, 34)});
    b.textures.push_back({"portal3.gif", TexGlow(3)});

    CameraDesc cam;
    cam.name = "flycam";
    cam.position = {0, 0, -62};
    cam.target = {0, 0, -50};
    cam.lens = 28;
    cam.positionTrack = Path({
        {0, {0, 0, -62}, {0, 0, 0, 0, 0.8}},
        {150, {1.5, 1.0, -40}, {0, 0.3, 0}},
        {300, {-1.5, -1.2, -14}, {-0.2, 0, 0.3}},
        {450, {1.8, 0.5, 8}, {0, 0, -0.3}},
        {600, {-1.0, 1.5, 30}, {0.3, 0, 0}},
        {760, {0.5, -1.0, 46}, {0, -0.2, 0}},
        {900, {0, 0, 62}, {0, 0, 0, 0.8, 0}},  // ends in the glow, past the last gate
    });
    cam.targetTrack = Path({
        {0, {0, 0, -48}},
        {150, {-1, 0, -25}},
        {300, {1.5, 0.5, 0}},
        {450, {-1.5, -0.5, 22}},
        {600, {1, 0, 44}},
        {760, {0, 0.5, 58}},
        {900, {0, 0, 70}},
    });
    cam.roll.keys = {{0, 0},
                     {150, 25, {0, 0.5, 0}},
                     {300, -30, {0.2, 0, 0.4}},
                     {450, 40},
                     {600, -20, {0, -0.4, 0}},
                     {760, 15},
                     {900, 0, {0, 0, 0, 0.7, 0}}};
    cam.fov.keys = {{0, 76}, {400, 70}, {600, 100, {0.4, 0, 0}}, {760, 60}, {900, 76}};

    // The camera flies the whole tunnel; its walls always cross the near plane. The tunnel is
    // built of segments, each in three versions that take over from one another as the camera
    // comes nearer: unlit (dark, low contrast: what the far end shows), dimmed within
    // kDimUp, lit within kLightUp. So the tunnel darkens with distance, the lamps come on
    // ahead of the flight and the vanishing point never shows fine detail.
    const double kLightUp = 24, kDimUp = 46;
    for (int seg = 0; seg < kTunnelSegments; ++seg) {
        const double z0 = -65 + kTunnelSegmentLength * seg;
        // From (and until) which frame each version shows.
        const int from[3] = {CameraFrameAtZ(cam.positionTrack, z0 - kLightUp),
                             CameraFrameAtZ(cam.positionTrack, z0 - kDimUp), 0};
        const int until[3] = {s.lastFrame + 1, from[0], from[1]};
        std::string n = std::to_string(seg + 1);
        const char* names[3] = {"tunnelprs", "tunneldimprs", "tunneldarkprs"};
        for (int level = 0; level < 3; ++level) {
            if (until[level] <= 0 || from[level] >= until[level]) {
                continue;  // never shown
            }
            std::string name = names[level] + n;
            AddTunnelSegment(s.Mesh(name, "tunnel"), z0, seg % 2, level);
            ObjectNodeDesc& node = s.nodes[static_cast<size_t>(s.Node(name, -1, {0, 0, 0}))];
            std::vector<int> flips;
            if (from[level] > 0) {
                node.hidden = true;
                flips = {0, from[level]};
            }
            if (until[level] <= s.lastFrame) {
                flips.push_back(until[level]);
            }
            node.hide.keys = flips;
        }
    }

    // Chrome balls bobbing along the way.
    const double ballZ[5] = {-40, -18, 4, 26, 44};
    for (int i = 0; i < 5; ++i) {
        std::string n = std::to_string(i + 1);
        AddSphere(s.Mesh("ballenv" + n, "chrome"), {}, {1.1, 1.1, 1.1}, 14, 10, 1);
        double x = i % 2 ? 2.0 : -2.0;
        int ball = s.Node("ballenv" + n, -1, {x, 0, ballZ[i]});
        s.nodes[static_cast<size_t>(ball)].position = Path({{0, {x, -1.5, ballZ[i]}},
                                                            {60 + 10 * i, {x * 0.5, 1.5, ballZ[i]}},
                                                            {120 + 20 * i, {x, -1.5, ballZ[i]}}},
                                                           true);
    }

    // Gates across the tunnel: some blink out and back as the flight passes them.
    const double gateZ[6] = {-30, -8, 14, 34, 50, 57};
    for (int i = 0; i < 6; ++i) {
        std::string n = std::to_string(i + 1);
        // One closed frame, rounded by its shared normals: no seams where posts met bars.
        // Its corners well clear of the lining, so the depth sort never sets a lining face
        // over a corner where they would meet.
        AddFrame(s.Mesh("gateenv" + n, i % 2 ? "gate" : "sign"), 3.3, 0.5, 6);
        int gate = s.Node("gateenv" + n, -1, {0, 0, gateZ[i]});
        s.nodes[static_cast<size_t>(gate)].rotation =
            Spin({0, 0, 1}, i % 2 ? 1.0 : -1.0, 0, 300 + 60 * i, true);
    }
    // Gate 2 starts hidden (its node header) and its hide track shows it at frame 30, and
    // gate 6 at 450, each while it is far down the dark end of the tunnel; gate 4 goes once
    // the flight has passed it. No gate appears or goes in front of the camera.
    ObjectNodeDesc& g2 = s.nodes[s.nodes.size() - 5];
    g2.hidden = true;
    g2.hide.keys = {0, 30};
    s.nodes[s.nodes.size() - 3].hide.keys = {680};
    ObjectNodeDesc& g6 = s.nodes[s.nodes.size() - 1];
    g6.hidden = true;
    g6.hide.keys = {0, 450};

    // Light at the end: a glowing wall closes the tunnel, seen through the last gate.
    MeshDesc& wall = s.Mesh("endwall", "portal");
    for (int j = 0; j <= 4; ++j) {
        for (int i = 0; i <= 4; ++i) {
            wall.AddVertex({-6 + 3.0 * i, 6 - 3.0 * j, 0}, 1 + 63.5 * i, 1 + 63.5 * j);
        }
    }
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            uint16_t v0 = static_cast<uint16_t>(j * 5 + i);
            wall.AddQuad(v0, static_cast<uint16_t>(v0 + 1), static_cast<uint16_t>(v0 + 6),
                         static_cast<uint16_t>(v0 + 5), {0, 0, 1});
        }
    }
    s.Node("endwall", -1, {0, 0, 66});

    LightDesc beacon;
    beacon.name = "beacon";
    beacon.position = {0, 0, -60};
    beacon.positionTrack = Path({{0, {0, 0, -50}}, {900, {0, 0, 62}}});
    s.lights.push_back(beacon);

    s.cameras.push_back(cam);
    return b;
}

}  // namespace content
