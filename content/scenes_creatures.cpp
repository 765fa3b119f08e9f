// The two short scenes: a dog trotting across a meadow, and a bird flying over the sea.
#include <string>

#include "content/scenes_common.h"
#include "content/textures.h"

namespace content {

SceneBundle BuildDogScene() {
    SceneBundle b;
    b.file = "dog.3ds";
    const Rgb ramps[8][3] = {
        {{8, 14, 24}, {24, 36, 52}, {48, 56, 63}},   // sky
        {{2, 8, 0}, {16, 36, 6}, {44, 58, 24}},      // grass
        {{10, 5, 2}, {42, 26, 12}, {62, 50, 34}},    // fur
        {{4, 2, 1}, {18, 10, 6}, {36, 26, 20}},      // dark fur
        {{20, 2, 10}, {56, 20, 40}, {63, 50, 60}},   // flowers
        {{2, 2, 2}, {10, 10, 12}, {30, 30, 34}},     // nose
        {{20, 4, 4}, {56, 16, 16}, {63, 44, 40}},    // collar
        {{16, 16, 14}, {44, 44, 40}, {63, 63, 60}},  // bone
    };
    b.palette = ScenePalette(ramps);
    SceneDesc& s = b.scene;
    s.firstFrame = 0;
    s.lastFrame = 240;
    s.materials = {{"grass", "grass4.gif"},
                   {"fur", "fur4.gif"},
                   {"dark", "dark4.gif"},
                   {"collar", "collar4.gif"}};
    b.textures.push_back({"grass4.gif", TexGrass(1, 4, 41)});
    b.textures.push_back({"fur4.gif", TexFur(2, 3, 42)});
    b.textures.push_back({"dark4.gif", TexFur(3, 5, 43)});
    b.textures.push_back({"collar4.gif", TexStripes(6, 7, 8, 44)});

    AddGrid(s.Mesh("meadowprs", "grass"), {}, 30, 30, 18, 18, 96);
    s.Node("meadowprs", -1, {0, 0, 0});

    // dog -> body -> head -> ears: the trot moves the root, legs swing from the hips.
    int root = s.Dummy("dog", -1, {-7, 0, 0});
    ObjectNodeDesc& rootNode = s.nodes[static_cast<size_t>(root)];
    rootNode.position =
        Path({{0, {-7, 0, 0}, {0, 0, 0, 0, 0.3}}, {240, {7, 0, 0}, {0, 0, 0, 0.3, 0}}});
    AddSphere(s.Mesh("dogbody", "fur"), {}, {1.6, 0.8, 0.75}, 14, 10, 2);
    int body = s.Node("dogbody", root, {0, 2.0, 0});
    s.nodes[static_cast<size_t>(body)].position = Path({{0, {0, 2.0, 0}},
                                                        {6, {0, 2.15, 0}},
                                                        {12, {0, 2.0, 0}},
                                                        {18, {0, 2.15, 0}},
                                                        {24, {0, 2.0, 0}}},
                                                       true);
    AddSphere(s.Mesh("doghead", "fur"), {}, {0.65, 0.6, 0.6}, 12, 8, 1);
    int head = s.Node("doghead", body, {1.9, 0.75, 0});
    s.nodes[static_cast<size_t>(head)].rotation =
        Swing({0, 1, 0}, {0, 60, 120, 180, 240}, {-12, 18, -10, 25, -12}, false);
    AddBox(s.Mesh("dogsnout", "dark"), {}, {0.35, 0.22, 0.25}, 1, 80);
    s.Node("dogsnout", head, {0.7, -0.15, 0});
    for (int side = 0; side < 2; ++side) {
        std::string n = side ? "r" : "l";
        double z = side ? 0.42 : -0.42;
        AddBox(s.Mesh("dogear" + n, "dark"), {}, {0.18, 0.4, 0.08}, 1, 80);
        int ear = s.Node("dogear" + n, head, {-0.1, 0.45, z});
        s.nodes[static_cast<size_t>(ear)].pivot = {0, 0.4, 0};  // hinged at the top
        s.nodes[static_cast<size_t>(ear)].rotation =
            Swing({1, 0, 0}, {0, 6, 12},
                  {side ? -15.0 : 15.0, side ? -35.0 : 35.0, side ? -15.0 : 15.0}, true);
    }
    AddTorus(s.Mesh("dogcollar", "collar"), {}, 0.55, 0.12, 12, 4, 1);
    int collar = s.Node("dogcollar", body, {1.4, 0.35, 0});
    s.nodes[static_cast<size_t>(collar)].rotation = Swing({0, 0, 1}, {0}, {70}, false);
    const V3 hips[4] = {
        {1.0, -0.35, 0.45}, {1.0, -0.35, -0.45}, {-1.0, -0.35, 0.45}, {-1.0, -0.35, -0.45}};
    for (int i = 0; i < 4; ++i) {
        std::string n = std::to_string(i + 1);
        AddBox(s.Mesh("dogleg" + n, i < 2 ? "fur" : "dark"), {}, {0.2, 0.75, 0.2}, 1, 80);
        int leg = s.Node("dogleg" + n, body, hips[i]);
        ObjectNodeDesc& l = s.nodes[static_cast<size_t>(leg)];
        l.pivot = {0, 0.75, 0};  // swings from the hip
        double a = (i == 0 || i == 3) ? 28.0 : -28.0;
        l.rotation = Swing({0, 0, 1}, {0, 12, 24}, {a, -a, a}, true);
    }
    AddCone(s.Mesh("dogtail", "fur"), {}, 0.14, 1.1, 6);
    int tail = s.Node("dogtail", body, {-1.5, 0.4, 0});
    s.nodes[static_cast<size_t>(tail)].rotation =
        Swing({0, 0.5, 1}, {0, 4, 8}, {35, -35, 35}, true);

    AddBox(s.Mesh("boneprs", "collar"), {}, {0.7, 0.12, 0.12}, 1, 80);
    int bone = s.Node("boneprs", -1, {8.5, 0.3, 1.5});
    s.nodes[static_cast<size_t>(bone)].rotation = Spin({0, 1, 0}, 1, 0, 240, false);

    CameraDesc cam;
    cam.name = "dogcam";
    cam.position = {-6, 3, -9};
    cam.target = {-7, 2, 0};
    cam.lens = 35;
    cam.positionTrack = Path({
        {0, {-2, 2.6, -8}, {0, 0, 0, 0, 0.5}},
        {80, {0, 1.4, -6.5}, {0, 0.3, 0}},
        {160, {6, 4, -7}, {0.3, 0, -0.3}},
        {240, {13, 4.5, -9}, {0, 0, 0, 0.5, 0}},
    });
    cam.targetTrack = Path({{0, {-6, 2, 0}}, {120, {0, 2.2, 0}}, {240, {6.5, 1.8, 0}}});
    s.cameras.push_back(cam);
    return b;
}

namespace {

// Both wings as one strip of faces, raised by `degrees` at the shoulder and bending more
// towards the tips.
void AddWings(MeshDesc& m, double degrees) {
    const int span = 6, chord = 2;
    for (int side = 0; side < 2; ++side) {
        double dir = side ? 1.0 : -1.0;
        uint16_t base = static_cast<uint16_t>(m.vertices.size());
        for (int i = 0; i <= span; ++i) {
            double t = static_cast<double>(i) / span;
            double a = Radians(degrees * (0.6 + 0.6 * t));
            double r = 0.4 + 3.6 * t;
            double width = 1.3 * (1.0 - 0.6 * t);
            for (int j = 0; j <= chord; ++j) {
                double c = -width / 2 + width * j / chord - 0.2 * t;
                m.AddVertex({c, r * DetSin(a), dir * r * DetCos(a)}, 256.0 * j / chord, 256.0 * t);
            }
        }
        for (int i = 0; i < span; ++i) {
            for (int j = 0; j < chord; ++j) {
                uint16_t v0 = static_cast<uint16_t>(base + i * (chord + 1) + j);
                m.AddQuad(v0, static_cast<uint16_t>(v0 + 1), static_cast<uint16_t>(v0 + chord + 2),
                          static_cast<uint16_t>(v0 + chord + 1), {0, -1, 0});
            }
        }
    }
}

}  // namespace

SceneBundle BuildBirdScene() {
    SceneBundle b;
    b.file = "bird.3ds";
    const Rgb ramps[8][3] = {
        {{14, 24, 40}, {30, 42, 58}, {52, 58, 63}},  // sky
        {{0, 6, 14}, {4, 22, 40}, {30, 50, 60}},     // sea
        {{30, 34, 40}, {50, 52, 58}, {63, 63, 63}},  // cloud
        {{4, 8, 20}, {16, 28, 52}, {44, 54, 63}},    // plumage blue
        {{20, 8, 0}, {56, 30, 6}, {63, 56, 30}},     // beak orange
        {{2, 2, 4}, {12, 12, 18}, {34, 34, 44}},     // wing tips
        {{36, 40, 44}, {56, 60, 63}, {63, 63, 63}},  // foam
        {{20, 2, 2}, {50, 12, 10}, {63, 40, 30}},    // breast red
    };
    b.palette = ScenePalette(ramps);
    SceneDesc& s = b.scene;
    s.firstFrame = 0;
    s.lastFrame = 240;
    s.materials = {{"sea", "sea5.gif"},
                   {"cloud", "cloud5.gif"},
                   {"plumage", "feather5.gif"},
                   {"beak", "beak5.gif"}};
    b.textures.push_back({"sea5.gif", TexWater(1, 6, 51)});
    b.textures.push_back({"cloud5.gif", TexCloud(2, 52)});
    b.textures.push_back({"feather5.gif", TexFeathers(3, 5, 53)});
    b.textures.push_back({"beak5.gif", TexStripes(4, 7, 3, 54)});

    AddGrid(s.Mesh("seaprs", "sea"), {}, 100, 100, 20, 20, 160);
    s.Node("seaprs", -1, {0, -8, 0});
    for (int i = 0; i < 7; ++i) {
        std::string n = std::to_string(i + 1);
        AddSphere(s.Mesh("cloud" + n, "cloud"), {}, {4.0 + i % 3, 1.2, 2.5 + (i * 7) % 3}, 10, 6,
                  1);
        double x = -30 + 10 * i, z = (i % 2 ? 9 : -8) + (i % 3) * 3;
        s.Node("cloud" + n, -1, {x, 3.0 + (i % 4), z});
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
    AddSphere(s.Mesh("birdbody", "plumage"), {}, {1.3, 0.5, 0.5}, 12, 8, 1);
    int body = s.Node("birdbody", flight, {0, 0, 0});
    s.nodes[static_cast<size_t>(body)].position =
        Path({{0, {0, 0.25, 0}}, {12, {0, -0.25, 0}}, {24, {0, 0.25, 0}}}, true);
    AddSphere(s.Mesh("birdhead", "plumage"), {}, {0.4, 0.4, 0.4}, 10, 6, 1);
    int head = s.Node("birdhead", body, {1.4, 0.35, 0});
    AddCone(s.Mesh("birdbeak", "beak"), {}, 0.15, 0.6, 6);
    int beak = s.Node("birdbeak", head, {0.35, -0.05, 0});
    s.nodes[static_cast<size_t>(beak)].rotation = Swing({0, 0, 1}, {0}, {-90}, false);
    (void)beak;
    MeshDesc& tail = s.Mesh("birdtailcul", "plumage");
    uint16_t t0 = tail.AddVertex({0, 0, 0}, 128, 0);
    for (int i = 0; i <= 4; ++i) {
        double a = Radians(-30 + 15 * i);
        tail.AddVertex({-1.2 * DetCos(a), 0.1, 1.2 * DetSin(a)}, 64.0 * i, 255);
    }
    for (int i = 0; i < 4; ++i) {
        tail.AddFace(t0, static_cast<uint16_t>(t0 + 1 + i), static_cast<uint16_t>(t0 + 2 + i),
                     {0, -1, 0});
    }
    int tailNode = s.Node("birdtailcul", body, {-1.2, 0.1, 0});
    s.nodes[static_cast<size_t>(tailNode)].rotation =
        Swing({0, 0, 1}, {0, 12, 24}, {-8, 8, -8}, true);
    (void)head;

    AddWings(s.Mesh("wingscul", "plumage"), 35);
    AddWings(s.Mesh("wingup", "plumage"), 35);
    AddWings(s.Mesh("wingdown", "plumage"), -30);
    int wings = s.Node("wingscul", body, {0.1, 0.2, 0});
    s.nodes[static_cast<size_t>(wings)].morph.loop = true;
    s.nodes[static_cast<size_t>(wings)].morph.keys = {
        {0, "wingup"}, {12, "wingdown"}, {24, "wingup"}};
    for (const char* shape : {"wingup", "wingdown"}) {
        int n = s.Node(shape, -1, {0, -100, 0});
        s.nodes[static_cast<size_t>(n)].hidden = true;
    }

    CameraDesc cam;
    cam.name = "birdcam";
    cam.position = {-24, 2, -9};
    cam.target = {-26, 0, 0};
    cam.lens = 35;
    cam.positionTrack = Path({
        {0, {-20, -2.5, -10}, {0, 0, 0, 0, 0.3}},
        {100, {-6, -1.0, -9}, {0, 0.2, 0}},
        {170, {6, -4.5, -8}, {0, 0, 0.3}},
        {240, {18, -2.5, -11}, {0, 0, 0, 0.3, 0}},
    });
    cam.targetTrack =
        Path({{0, {-24, 0, 0}}, {80, {-8, 2, 3}}, {160, {8, -1, -2}}, {240, {24, 1.5, 0}}});
    cam.roll.keys = {{0, 0}, {100, -12}, {170, 10}, {240, 0}};
    s.cameras.push_back(cam);
    return b;
}

}  // namespace content
