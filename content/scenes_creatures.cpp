// The two short scenes: a dog trotting across a meadow, and a bird flying over the sea.
#include <cmath>
#include <string>

#include "content/scenes_common.h"
#include "content/textures.h"

namespace content {

namespace {

// Meadow quadrants: 0 and 1 near grass with a few flowers, 2 farther (finer detail gone),
// 3 towards the horizon (hazy, nearly flat).
uint8_t MeadowTexel(int q, int x, int y) {
    // The three noises get finer and weaker in turn. detail fades the two finer ones with distance
    // while broad keeps its full weight, and haze lightens the far quadrants. The seed of fine
    // depends on q % 2, so the two near quadrants differ in grain.
    double broad = TileNoise(x, y, 32, 4, 410) - 0.5;
    double mid = TileNoise(x, y, 16, 8, 411) - 0.5;
    double fine = TileNoise(x, y, 8, 16, 412 + static_cast<uint32_t>(q % 2)) - 0.5;
    double detail[4] = {1.0, 1.0, 0.45, 0.1};
    double haze[4] = {0.0, 0.0, 0.08, 0.17};
    double t = 0.44 + 0.3 * broad + detail[q] * (0.16 * mid + 0.08 * fine) + haze[q];
    if (q < 2) {
        // Clover patches: soft darker rounds with a lit upper edge.
        double cx = x - (q ? 40.0 : 88.0), cy = y - (q ? 90.0 : 36.0);
        double r = DetSqrt(cx * cx + cy * cy);
        if (r < 14) {
            // The patch is darkest at its centre and fades to nothing at radius 14. Above cy = -6
            // the 0.04 works against the darkening: at r = 7 the two cancel, and nearer the rim
            // the texel ends up brighter than plain grass.
            t -= 0.08 * (1.0 - r / 14.0) - (cy < -6 ? 0.04 : 0.0);
        }
        const int flowers[2][3][2] = {{{20, 30}, {70, 100}, {110, 60}},
                                      {{90, 20}, {15, 75}, {60, 120}}};
        // flowers has rows for q 0 and 1, which the q < 2 test guarantees. d is a squared
        // distance: a bright heart below 3, petals below 10, then a ring of darkened grass below
        // 16 that sets the flower off.
        for (const auto& f : flowers[q]) {
            double dx = x - f[0], dy = y - f[1];
            double d = dx * dx + dy * dy;
            if (d < 10) {
                return Shade(4, d < 3 ? 0.85 : 0.6);
            }
            if (d < 16) {
                return Shade(1, t - 0.12);
            }
        }
    }
    // Rounds t down to a sixteenth and adds 0.01 to keep it off the exact step: 0.44 becomes
    // 0.4375 + 0.01 = 0.4475.
    return Shade(1, std::floor(t * 16) / 16 + 0.01);
}

// Measures the distance to a line from x = -8 to 14 at z = -2, near the camera's track, rather
// than to a point, so near grass lasts along the whole move. Within 11 units quadrants 0 and 1
// alternate in cells of 4: (2, 2) gives 25 + 25, so 0, and (6, 2) gives 26 + 25, so 1. Adding 100
// keeps the sums positive, as truncation and % would break the pattern below zero.
int MeadowQuadrant(double x, double z) {
    double dx = x < -8 ? x + 8 : (x > 14 ? x - 14 : 0.0), dz = z + 2;
    double d = DetSqrt(dx * dx + dz * dz);
    if (d < 11) {
        return (static_cast<int>(x + 100) / 4 + static_cast<int>(z + 100) / 4) % 2;
    }
    return d < 22 ? 2 : 3;
}

}  // namespace

// The frame at which the dog reaches the bone.
constexpr int kDogArrives = 200;

SceneBundle BuildDogScene() {
    SceneBundle b;
    b.file = "dog.3ds";
    const Rgb ramps[8][3] = {
        {{10, 20, 42}, {26, 40, 58}, {54, 58, 60}},  // sky, zenith to horizon
        {{2, 8, 1}, {16, 34, 6}, {44, 56, 22}},      // grass
        {{7, 3, 1}, {40, 24, 10}, {63, 52, 36}},     // fur
        {{2, 1, 1}, {16, 9, 5}, {38, 28, 22}},       // dark fur
        {{20, 2, 10}, {56, 20, 40}, {63, 50, 60}},   // flowers
        {{26, 32, 44}, {48, 52, 60}, {63, 63, 63}},  // cloud
        {{20, 4, 4}, {56, 16, 16}, {63, 44, 40}},    // collar
        {{16, 16, 14}, {44, 44, 40}, {63, 63, 60}},  // bone
    };
    b.palette = ScenePalette(ramps);
    SceneDesc& s = b.scene;
    s.firstFrame = 0;
    s.lastFrame = 240;
    s.materials = {{"grass", "grass4.gif"},   {"fur", "fur4.gif"}, {"dark", "dark4.gif"},
                   {"collar", "collar4.gif"}, {"sky", "sky4.gif"}, {"bone", "bone4.gif"}};
    b.textures.push_back({"grass4.gif", TexQuadrants(MeadowTexel), 2, 2});
    b.textures.push_back({"fur4.gif", TexMatcap(2, 0.22, 0.25, 42)});
    b.textures.push_back({"dark4.gif", TexMatcap(3, 0.18, 0.35, 43)});
    b.textures.push_back({"collar4.gif", TexBand(6)});
    b.textures.push_back({"sky4.gif", TexSky(0, 5, 0.5, 45)});
    // The bone is lit like the dog, environment-mapped: one texture block where baked bands
    // would take a block each.
    b.textures.push_back({"bone4.gif", TexMatcap(7, 0.45, 0.35, 46)});

    CameraDesc cam;
    cam.name = "dogcam";
    cam.position = {-6, 3, -9};
    cam.target = {-7, 2, 0};
    cam.lens = 35;
    cam.positionTrack = Path({
        {0, {-2, 2.6, -8}, {0, 0, 0, 0, 0.5}},
        {80, {0, 1.4, -6.5}, {0, 0.3, 0}},
        {160, {5, 3.6, -7.5}, {0.3, 0, -0.3}},
        {240, {11, 3.6, -6.5}, {0, 0, 0, 0.5, 0}},
    });
    cam.targetTrack = Path(
        {{0, {-6, 2, 0}}, {100, {0, 2.2, 0}}, {kDogArrives, {6.8, 1.8, 0}}, {240, {7, 1.8, 0}}});

    AddSkyDome(s.Mesh("skyprs", "sky"), 150, 24, 7, 15);
    FollowCamera(s, s.Node("skyprs", -1, {-2, 2.6, -8}), cam);
    AddQuadrantFloor(s.Mesh("meadowprs", "grass"), {}, 44, 22, MeadowQuadrant);
    s.Node("meadowprs", -1, {0, 0, 0});

    // dog -> body -> head -> ears, snout; body -> thighs -> shins -> paws. Rounded parts
    // environment-mapped with a lit sphere, so they shade as the light falls.
    int root = s.Dummy("dog", -1, {-7, 0, 0});
    ObjectNodeDesc& rootNode = s.nodes[static_cast<size_t>(root)];
    // It trots up to the bone on its stone and stops there to sniff at it.
    rootNode.position = Path({{0, {-7, 0, 0}, {0, 0, 0, 0, 0.3}},
                              {kDogArrives, {5.4, 0, 0}, {0, 0, 0, 0.6, 0}},
                              {240, {5.4, 0, 0}}});
    // The parts overlap where they meet and are drawn face by face in depth order, so where
    // two surfaces cross the line between them follows their faces' edges: the body, chest,
    // head and thighs are fine enough that the line is smooth, and knees have caps of their
    // own, so no bent leg opens a notch at the joint.
    AddSphere(s.Mesh("dogbodyenv", "fur"), {}, {1.55, 0.78, 0.72}, 26, 16, 1);
    int body = s.Node("dogbodyenv", root, {0, 2.0, 0});
    s.nodes[static_cast<size_t>(body)].position = Path({{0, {0, 2.0, 0}},
                                                        {6, {0, 2.12, 0}},
                                                        {12, {0, 2.0, 0}},
                                                        {18, {0, 2.12, 0}},
                                                        {24, {0, 2.0, 0}}},
                                                       true);
    AddSphere(s.Mesh("dogchestenv", "fur"), {}, {0.72, 0.74, 0.76}, 18, 14, 1);
    s.Node("dogchestenv", body, {1.1, 0.12, 0});
    AddSphere(s.Mesh("dogheadenv", "fur"), {}, {0.62, 0.56, 0.56}, 18, 12, 1);
    int head = s.Node("dogheadenv", body, {1.85, 0.8, 0});
    // Looks about as it goes, then lowers its nose to the bone.
    TrackDesc<RotKey> look = Swing({0, 1, 0}, {0, 60, 120, 180}, {-12, 18, -10, 0}, false);
    look.keys.push_back({kDogArrives, Radians(-48), {0, 0, 1}});
    look.keys.push_back({240, Radians(8), {0, 0, 1}});
    s.nodes[static_cast<size_t>(head)].rotation = look;
    AddSphere(s.Mesh("dogsnoutenv", "fur"), {}, {0.42, 0.26, 0.3}, 10, 8, 1);
    s.Node("dogsnoutenv", head, {0.62, -0.16, 0});
    AddSphere(s.Mesh("dognoseenv", "dark"), {}, {0.12, 0.1, 0.12}, 8, 6, 1);
    s.Node("dognoseenv", head, {1.02, -0.08, 0});
    for (int side = 0; side < 2; ++side) {
        std::string n = side ? "r" : "l";
        double z = side ? 0.4 : -0.4;
        AddSphere(s.Mesh("dogear" + n + "env", "dark"), {0, -0.38, 0}, {0.2, 0.42, 0.08}, 10, 8, 1);
        int ear = s.Node("dogear" + n + "env", head, {-0.12, 0.42, z});
        s.nodes[static_cast<size_t>(ear)].rotation =
            Swing({1, 0, 0}, {0, 6, 12},
                  {side ? -20.0 : 20.0, side ? -38.0 : 38.0, side ? -20.0 : 20.0}, true);
    }
    AddTorus(s.Mesh("dogcollar", "collar"), {}, 0.62, 0.1, 16, 4, 2);
    int collar = s.Node("dogcollar", body, {1.45, 0.4, 0});
    s.nodes[static_cast<size_t>(collar)].rotation = Swing({0, 0, 1}, {0}, {70}, false);
    // Legs hang from the hip joint at their node's origin: thigh, then shin from the knee.
    const V3 hips[4] = {
        {1.0, -0.35, 0.42}, {1.0, -0.35, -0.42}, {-1.0, -0.3, 0.42}, {-1.0, -0.3, -0.42}};
    for (int i = 0; i < 4; ++i) {
        std::string n = std::to_string(i + 1);
        AddSphere(s.Mesh("dogthigh" + n + "env", "fur"), {0, -0.36, 0}, {0.25, 0.5, 0.24}, 12, 10,
                  1);
        int thigh = s.Node("dogthigh" + n + "env", body, hips[i]);
        bool first = i == 0 || i == 3;
        double a = first ? 26.0 : -26.0;
        s.nodes[static_cast<size_t>(thigh)].rotation =
            Swing({0, 0, 1}, {0, 12, 24}, {a, -a, a}, true);
        AddSphere(s.Mesh("dogshin" + n + "env", "fur"), {0, -0.4, 0}, {0.16, 0.46, 0.16}, 8, 8, 1);
        int shin = s.Node("dogshin" + n + "env", thigh, {0, -0.78, 0});
        AddSphere(s.Mesh("dogknee" + n + "env", "fur"), {}, {0.16, 0.17, 0.16}, 8, 6, 1);
        s.Node("dogknee" + n + "env", shin, {0, 0, 0});
        // The knee bends while the leg swings forward, off the ground.
        s.nodes[static_cast<size_t>(shin)].rotation =
            first ? Swing({0, 0, 1}, {0, 12, 18, 24}, {-4, -4, -42, -4}, true)
                  : Swing({0, 0, 1}, {0, 6, 12, 24}, {-4, -42, -4, -4}, true);
        AddSphere(s.Mesh("dogpaw" + n + "env", "dark"), {0.08, 0, 0}, {0.22, 0.1, 0.17}, 8, 6, 1);
        s.Node("dogpaw" + n + "env", shin, {0, -0.82, 0});
    }
    AddSphere(s.Mesh("dogtailenv", "fur"), {0, 0.45, 0}, {0.1, 0.5, 0.1}, 8, 6, 1);
    int tail = s.Node("dogtailenv", body, {-1.4, 0.4, 0});
    s.nodes[static_cast<size_t>(tail)].rotation =
        Swing({0, 0.5, 1}, {0, 4, 8}, {-35, -70, -35}, true);

    MeshDesc& boneMesh = s.Mesh("boneenv", "bone");
    AddLitBox(boneMesh, {}, {0.7, 0.1, 0.12}, kSunward, false);
    AddLitBox(boneMesh, {0.7, 0, 0}, {0.12, 0.16, 0.2}, kSunward, false);
    AddLitBox(boneMesh, {-0.7, 0, 0}, {0.12, 0.16, 0.2}, kSunward, false);
    int bone = s.Node("boneenv", -1, {8.3, 1.72, 0.1});
    s.nodes[static_cast<size_t>(bone)].rotation = Swing({0, 1, 0}, {0}, {20}, false);
    // The bone waits on a dark boulder at the height of the dog's head.
    AddSphere(s.Mesh("boulderenv", "dark"), {0, 0.8, 0}, {0.75, 0.85, 0.65}, 12, 8, 1);
    s.Node("boulderenv", -1, {8.3, 0, 0.1});

    s.cameras.push_back(cam);
    return b;
}

namespace {

// Sea quadrants: 0 and 1 near swell, 2 farther, 3 towards the horizon, where the water
// mirrors the pale sky and its waves merge.
uint8_t SeaTexel(int q, int x, int y) {
    double warp = TileNoise(x, y, 32, 4, 510 + static_cast<uint32_t>(q % 2));
    double swell = DetSin(2 * kPi * (y / 64.0 + 0.5 * warp + x / 128.0));
    double chop = TileNoise(x, y, 32, 4, 512) - 0.5;
    double detail[4] = {1.0, 1.0, 0.5, 0.15};
    double base[4] = {0.34, 0.34, 0.46, 0.66};
    double t = base[q] + detail[q] * (0.13 * swell + 0.08 * chop);
    if (q < 2 && swell > 0.85 && chop > 0.2) {
        return Shade(6, 0.3 + 0.5 * (chop - 0.2));  // a breaking crest
    }
    // Whole steps of two shades: fewer edges between shades to crawl as the camera moves.
    return Shade(1, std::floor(t * 16) / 16 + 0.01);
}

// How far a point of the sea is from the flight's line, in its cells' terms.
double SeaDistance(double x, double z) {
    double dx = x < -24 ? x + 24 : (x > 24 ? x - 24 : 0.0), dz = z + 9;
    return DetSqrt(dx * dx + dz * dz);
}

int SeaQuadrant(double x, double z) {
    double d = SeaDistance(x, z);
    if (d < 18) {
        return (static_cast<int>(x + 200) / 10 + static_cast<int>(z + 200) / 10) % 2;
    }
    return d < 45 ? 2 : -1;  // beyond, the far sea
}

// The far sea, seen at a slant towards the horizon: long swells across the view, a crest
// every 80 units (a few pixels high out there, so they neither vanish nor crawl), the pale
// sky caught softly on them, broad patches, steps of two shades. One region, tiling both ways.
Canvas TexFarSea(int ramp) {
    Canvas c(kTextureSize, kTextureSize);
    for (int y = 0; y < kTextureSize; ++y) {
        for (int x = 0; x < kTextureSize; ++x) {
            double warp = TileNoise(x, y, 64, 4, 515);
            double swell = DetSin(2 * kPi * (1.0 * y / kTextureSize + 0.35 * warp));
            double patch = TileNoise(x, y, 64, 4, 516) - 0.5;
            // The sky caught on the crests, softly: a hard-edged glint would crawl.
            double t = 0.54 + 0.07 * swell + 0.06 * patch + 0.08 * Smoothstep(0.4, 0.9, swell);
            c.Set(x, y, Shade(ramp, std::floor(t * 16) / 16 + 0.01));
        }
    }
    return c;
}

// The far sea as cells of their own vertices beyond the quadrant floor's (SeaDistance 45 and
// more), their texels running on from cell to cell, 80 units a texture's width both ways, so
// the swells cross the whole band unbroken.
void AddFarSea(MeshDesc& m, double half, int cells) {
    double size = 2 * half / cells;
    for (int j = 0; j < cells; ++j) {
        for (int i = 0; i < cells; ++i) {
            double x0 = -half + size * i, z0 = -half + size * j;
            if (SeaDistance(x0 + size / 2, z0 + size / 2) < 45) {
                continue;
            }
            uint16_t base = static_cast<uint16_t>(m.vertices.size());
            for (int k = 0; k < 4; ++k) {
                double x = x0 + size * (k % 2), z = z0 + size * (k / 2);
                m.AddVertex({x, 0, z}, x * kTextureSize / 80, z * kTextureSize / 80);
            }
            m.AddQuad(base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 3),
                      static_cast<uint16_t>(base + 2), {x0 + size / 2, -1, z0 + size / 2});
        }
    }
}

// Both wings, raised by `degrees` at the shoulder and bending more towards the tips: each an
// upper and a lower surface, thickest at the root and closed round its edges and tip, so that
// seen edge on a wing is a tapering blade with its light leading edge, never a hairline.
void AddWings(MeshDesc& m, double degrees) {
    const int span = 6, chord = 2, row = chord + 1, layer = (span + 1) * row;
    for (int side = 0; side < 2; ++side) {
        double dir = side ? 1.0 : -1.0;
        uint16_t base = static_cast<uint16_t>(m.vertices.size());
        for (int l = 0; l < 2; ++l) {
            for (int i = 0; i <= span; ++i) {
                double t = static_cast<double>(i) / span;
                double a = Radians(degrees * (0.6 + 0.6 * t));
                // From inside the body (so a wing seen edge on grows out of it rather than
                // lying along its outline), swept back, so that from no side does a wing
                // reach past the head.
                double r = 0.3 + 3.72 * t;
                double width = 1.2 * (1.0 - 0.6 * t);
                double half = (l ? -1.0 : 1.0) * 0.07 * (1.0 - 0.75 * t);
                V3 normal{0, -dir * DetCos(a), DetSin(a)};
                for (int j = 0; j <= chord; ++j) {
                    double c = -width / 2 + width * j / chord - 0.25 - 1.1 * t;
                    m.AddVertex(V3{c, r * DetSin(a), dir * r * DetCos(a)} + normal * half,
                                4.0 + 244.0 * j / chord, 256.0 * t);
                }
            }
        }
        auto at = [&](int l, int i, int j) {
            return static_cast<uint16_t>(base + l * layer + i * row + j);
        };
        const V3 inside{0, -1, 0};  // the wings are drawn from both sides
        for (int l = 0; l < 2; ++l) {
            for (int i = 0; i < span; ++i) {
                for (int j = 0; j < chord; ++j) {
                    m.AddQuad(at(l, i, j), at(l, i, j + 1), at(l, i + 1, j + 1), at(l, i + 1, j),
                              inside);
                }
            }
        }
        for (int i = 0; i < span; ++i) {  // trailing and leading edges
            for (int j : {0, chord}) {
                m.AddQuad(at(0, i, j), at(0, i + 1, j), at(1, i + 1, j), at(1, i, j), inside);
            }
        }
        for (int j = 0; j < chord; ++j) {  // the tip
            m.AddQuad(at(0, span, j), at(0, span, j + 1), at(1, span, j + 1), at(1, span, j),
                      inside);
        }
    }
}

}  // namespace

SceneBundle BuildBirdScene() {
    SceneBundle b;
    b.file = "bird.3ds";
    const Rgb ramps[8][3] = {
        {{8, 18, 40}, {22, 38, 58}, {54, 58, 62}},   // sky, zenith to horizon
        {{0, 3, 9}, {4, 17, 30}, {34, 48, 56}},      // sea, deep to the sky it mirrors
        {{28, 32, 42}, {50, 52, 58}, {63, 63, 63}},  // cloud
        {{2, 2, 4}, {12, 12, 18}, {42, 42, 48}},     // plumage, slate
        {{20, 8, 0}, {56, 30, 6}, {63, 56, 30}},     // beak orange
        {{22, 18, 12}, {48, 44, 36}, {63, 62, 56}},  // cream
        {{36, 40, 44}, {56, 60, 63}, {63, 63, 63}},  // foam
        {{20, 2, 2}, {50, 12, 10}, {63, 40, 30}},    // breast red
    };
    b.palette = ScenePalette(ramps);
    SceneDesc& s = b.scene;
    s.firstFrame = 0;
    s.lastFrame = 240;
    s.materials = {{"sea", "sea5.gif"},       {"cloud", "cloud5.gif"},  {"plumage", "feather5.gif"},
                   {"beak", "beak5.gif"},     {"sky", "sky5.gif"},      {"slate", "slate5.gif"},
                   {"breast", "breast5.gif"}, {"farsea", "farsea5.gif"}};
    b.textures.push_back({"sea5.gif", TexQuadrants(SeaTexel), 2, 2});
    // The clouds' rims take the tone of the pale sky behind them: soft tops.
    b.textures.push_back({"cloud5.gif", TexCloud(2, 0.5, 0.4, 52)});
    b.textures.push_back({"feather5.gif", TexWing(3, 5)});
    b.textures.push_back({"beak5.gif", TexStripes(4, 7, 3, 54)});
    b.textures.push_back({"sky5.gif", TexSky(0, 2, 0.55, 55)});
    b.textures.push_back({"slate5.gif", TexMatcap(3, 0.2, 0.45, 56)});
    b.textures.push_back({"breast5.gif", TexMatcap(7, 0.25, 0.3, 57)});
    b.textures.push_back({"farsea5.gif", TexFarSea(1)});

    CameraDesc cam;
    cam.name = "birdcam";
    cam.position = {-24, 2, -9};
    cam.target = {-26, 0, 0};
    cam.lens = 35;
    cam.positionTrack = Path({
        {0, {-20, -2.5, -10}, {0, 0, 0, 0, 0.3}},
        {100, {-6, -1.0, -9}, {0, 0.2, 0}},
        {170, {6, -4.0, -8}, {0, 0, 0.3}},
        {240, {18, -2.5, -11}, {0, 0, 0, 0.3, 0}},
    });
    cam.targetTrack =
        Path({{0, {-24, 0, 0}}, {80, {-8, 2, 3}}, {160, {8, -1, -2}}, {240, {24, 1.5, 0}}});
    cam.roll.keys = {{0, 0}, {100, -12}, {170, 10}, {240, 0}};

    AddSkyDome(s.Mesh("skyprs", "sky"), 220, 24, 7, 15);
    FollowCamera(s, s.Node("skyprs", -1, {-20, -2.5, -10}), cam);
    AddQuadrantFloor(s.Mesh("seaprs", "sea"), {}, 110, 22, SeaQuadrant);
    // The swell rolls on under the flight: the sea drifts two cells, one period of its
    // pattern's near checker, over the scene.
    int sea = s.Node("seaprs", -1, {0, -8, 0});
    s.nodes[static_cast<size_t>(sea)].position = Path({{0, {0, -8, 0}}, {240, {-14, -8, -14}}});
    AddFarSea(s.Mesh("farseaprs", "farsea"), 110, 22);
    int farSea = s.Node("farseaprs", -1, {0, -8, 0});
    s.nodes[static_cast<size_t>(farSea)].position = s.nodes[static_cast<size_t>(sea)].position;
    // Cloud banks: each a few soft rounded puffs, lit like everything else.
    const V3 banks[3] = {{-14, 9, 34}, {10, 12, 46}, {30, 7, 30}};
    for (int i = 0; i < 3; ++i) {
        std::string n = std::to_string(i + 1);
        MeshDesc& cloud = s.Mesh("cloudenv" + n, "cloud");
        AddSphere(cloud, {}, {7, 3, 4}, 20, 10, 1);
        AddSphere(cloud, {5.5, -0.8, -1}, {5, 2.4, 3.5}, 18, 10, 1);
        AddSphere(cloud, {-5, -1.2, 0.5}, {4.5, 2, 3}, 18, 10, 1);
        s.Node("cloudenv" + n, -1, banks[i]);
    }

    // flight -> body -> head -> beak; the wings morph between two shapes that are never
    // drawn themselves.
    int flight = s.Dummy("flight", -1, {-26, 0, 0});
    s.nodes[static_cast<size_t>(flight)].position = Path({
        {0, {-26, 0, 0}, {0, 0, 0, 0, 0.2}},
        {80, {-8, 2, 3}, {0, 0.2, 0}},
        {160, {8, -1, -2}, {0.2, 0, 0}},
        {240, {26, 1.5, 0}, {0, 0, 0, 0.2, 0}},
    });
    s.nodes[static_cast<size_t>(flight)].rotation =
        Swing({1, 0, 0}, {0, 80, 160, 240}, {-8, 10, -10, 6}, false);
    AddSphere(s.Mesh("birdbodyenv", "slate"), {}, {1.3, 0.5, 0.5}, 14, 10, 1);
    int body = s.Node("birdbodyenv", flight, {0, 0, 0});
    s.nodes[static_cast<size_t>(body)].position =
        Path({{0, {0, 0.25, 0}}, {12, {0, -0.25, 0}}, {24, {0, 0.25, 0}}}, true);
    AddSphere(s.Mesh("birdheadenv", "slate"), {}, {0.4, 0.4, 0.4}, 12, 8, 1);
    int head = s.Node("birdheadenv", body, {1.4, 0.35, 0});
    AddSphere(s.Mesh("birdbreastenv", "breast"), {}, {0.55, 0.36, 0.38}, 12, 8, 1);
    s.Node("birdbreastenv", body, {0.95, -0.12, 0});
    AddCone(s.Mesh("birdbeak", "beak"), {}, 0.15, 0.6, 6);
    int beak = s.Node("birdbeak", head, {0.35, -0.05, 0});
    s.nodes[static_cast<size_t>(beak)].rotation = Swing({0, 0, 1}, {0}, {-90}, false);
    (void)beak;
    // The tail a flat, rounded fan with some thickness, its root inside the body: seen edge on
    // it is a shaded blade that grows out of the body, not a hairline on a stalk.
    AddSphere(s.Mesh("birdtailenv", "slate"), {-0.7, 0, 0}, {0.68, 0.08, 0.4}, 12, 6, 1);
    int tailNode = s.Node("birdtailenv", body, {-1.0, 0.06, 0});
    s.nodes[static_cast<size_t>(tailNode)].rotation =
        Swing({0, 0, 1}, {0, 12, 24}, {-8, 8, -8}, true);
    (void)head;

    AddWings(s.Mesh("wingscul", "plumage"), 35);
    AddWings(s.Mesh("wingup", "plumage"), 35);
    AddWings(s.Mesh("wingdown", "plumage"), -30);
    int wings = s.Node("wingscul", body, {0.1, 0.08, 0});
    s.nodes[static_cast<size_t>(wings)].morph.loop = true;
    s.nodes[static_cast<size_t>(wings)].morph.keys = {
        {0, "wingup"}, {12, "wingdown"}, {24, "wingup"}};
    for (const char* shape : {"wingup", "wingdown"}) {
        int n = s.Node(shape, -1, {0, -100, 0});
        s.nodes[static_cast<size_t>(n)].hidden = true;
    }

    s.cameras.push_back(cam);
    return b;
}

}  // namespace content
