// druml-tool scene FILE [--data DIR] [--no-textures] [--frame F]: a scene loaded by the demo's
// own loader, printed as JSON (docs/scene-json.md describes the shape).
#include <cmath>
#include <cstdio>
#include <string>

#include "app/tool_commands.h"
#include "app/tool_common.h"
#include "app/tool_frame.h"
#include "app/tool_options.h"
#include "render/render.h"
#include "scene/scene_loader.h"

namespace {

// A small strict JSON writer: NaN and infinities become null.
class Json {
  public:
    // The text so far. Every method appends to it, and SceneJson takes it once the outermost brace
    // is closed.
    std::string out;

    // The container is itself a value, so it may need a comma before it; its own first element
    // must not have one.
    void Open(char c) {
        Separate();
        out += c;
        first_ = true;
    }
    // Clearing first_ makes the closed container count as a written value of its parent, even when
    // it was empty. That is why one flag serves all nesting depths: 1, an empty array and 2 inside
    // an array give [1,[],2].
    void Close(char c) {
        out += c;
        first_ = false;
    }
    // Sets first_ again so that the value after the colon gets no comma. That value then clears
    // it, so the next key does: Key a, Integer 1, Key b gives "a":1,"b":. Exactly one value must
    // follow each key.
    void Key(const char* key) {
        Separate();
        String(key);
        out += ':';
        first_ = true;
    }
    void Number(double v) {
        Separate();
        if (!std::isfinite(v)) {
            out += "null";
            return;
        }
        // Nine significant digits are enough to read a float back exactly: 0.1f prints as
        // 0.100000001. The longest result, such as -1.23456789e-308, is 16 characters and fits the
        // buffer.
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.9g", v);
        out += buffer;
    }
    void Integer(long long v) {
        Separate();
        out += std::to_string(v);
    }
    void Bool(bool v) {
        Separate();
        out += v ? "true" : "false";
    }
    // A null pointer becomes null, while an empty string stays "", so a reader can tell the two
    // apart.
    void Text(const char* s) {
        Separate();
        if (!s) {
            out += "null";
            return;
        }
        String(s);
    }
    void Vec(const Vec3& v) {
        Open('[');
        Number(v.x);
        Number(v.y);
        Number(v.z);
        Close(']');
    }
    void Quat(const Quaternion& q) {
        Open('[');
        Number(q.x);
        Number(q.y);
        Number(q.z);
        Number(q.w);
        Close(']');
    }
    // One flat array, in the order the matrix stores its elements.
    void Mat(const Matrix3& m) {
        Open('[');
        for (float v : m.m) {
            Number(v);
        }
        Close(']');
    }

  private:
    // True while the next item needs no comma: at the start of the document, just after an opening
    // bracket and just after a key.
    bool first_ = true;

    void Separate() {
        if (!first_) {
            out += ',';
        }
        first_ = false;
    }
    // Writes no comma; Key and Text call Separate first. The bytes are read as unsigned because a
    // signed 0x82 would be negative and would be printed with eight hex digits instead of four.
    void String(const char* s) {
        out += '"';
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
            unsigned char c = *p;
            if (c == '"' || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c < 0x20 || c >= 0x7F) {
                // Names are bytes of the PC character set, not UTF-8: escape them as code points
                // of the same number so the output stays valid JSON.
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                out += buffer;
            } else {
                out += static_cast<char>(c);
            }
        }
        out += '"';
    }
};

// A track that does not exist leaves out its key altogether instead of writing null. Only a
// summary is written, not the keys' values.
void WriteTrack(Json& json, const char* name, const Track* track) {
    if (!track) {
        return;
    }
    json.Key(name);
    json.Open('{');
    json.Key("keys");
    json.Integer(track->keyCount);
    json.Key("loop");
    json.Bool(track->mode == TRACK_LOOP);
    json.Key("lastFrame");
    json.Integer(track->lastFrame);
    json.Close('}');
}

// Writes the nodes in list order. With animated set, meshes and cameras also get the values that
// depend on the frame reached, so the scene must have been stepped first.
void WriteNodes(Json& json, const Scene& scene, bool animated) {
    json.Key("nodes");
    json.Open('[');
    for (const SceneNode* node = scene.nodes; node; node = node->next) {
        json.Open('{');
        json.Key("type");
        // The node's type decides what its object pointer is cast to. Whatever is neither mesh nor
        // camera is read as a Light, so a new node type needs a branch of its own.
        if (node->type == NODE_MESH) {
            const MeshObject& m = *static_cast<const MeshObject*>(node->object);
            json.Text("mesh");
            json.Key("name");
            json.Text(m.name);
            json.Key("id");
            json.Integer(m.id);
            json.Key("vertexCount");
            json.Integer(m.vertexCount);
            json.Key("faceCount");
            json.Integer(m.faceCount);
            json.Key("state");
            json.Integer(m.state);
            json.Key("renderFlags");
            json.Integer(m.renderFlags);
            json.Key("materialName");
            json.Text(m.materialName);
            json.Key("meshOrigin");
            json.Vec(m.meshOrigin);
            json.Key("meshAxes");
            json.Mat(m.meshAxes);
            json.Key("pivot");
            json.Vec(m.pivot);
            if (animated) {
                json.Key("position");
                json.Vec(m.position);
                json.Key("rotation");
                json.Quat(m.rotation);
                json.Key("scale");
                json.Vec(m.scale);
                json.Key("matrix");
                json.Mat(m.matrix);
                json.Key("visible");
                // Any one of the three bits makes the mesh invisible; the raw bits are in "state"
                // above.
                json.Bool((m.state & (STATE_HIDDEN | STATE_HIDE_TOGGLE | STATE_DUMMY)) == 0);
            }
        } else if (node->type == NODE_CAMERA) {
            const Camera& c = *static_cast<const Camera*>(node->object);
            json.Text("camera");
            json.Key("name");
            json.Text(c.name);
            json.Key("id");
            json.Integer(c.id);
            json.Key("position");
            json.Vec(c.position);
            json.Key("target");
            json.Vec(c.target);
            json.Key("roll");
            json.Number(c.roll);
            json.Key("fov");
            json.Number(c.fov);
            if (animated) {
                json.Key("viewMatrix");
                json.Mat(c.viewMatrix);
            }
        } else {
            const Light& l = *static_cast<const Light*>(node->object);
            json.Text("light");
            json.Key("name");
            json.Text(l.name);
            json.Key("id");
            json.Integer(l.id);
            json.Key("position");
            json.Vec(l.vertex.position);
        }
        json.Close('}');
    }
    json.Close(']');
}

void WriteMaterial(Json& json, const Material& material) {
    json.Open('{');
    json.Key("name");
    json.Text(material.name);
    json.Key("mapFile");
    json.Text(material.mapFile);
    json.Close('}');
}

// Writes the tree as a flat list: each entry gives its own nodeId and those of its direct
// children, from which a reader can rebuild the nesting.
void WriteHierarchy(Json& json, const Scene& scene) {
    // Indexed by the kind's number, so the order must match the HIER_ values.
    static const char* const kKinds[] = {"object", "camera", "target", "light"};
    size_t nodeCount = 0;
    for (const HierarchyNode* h = scene.hierarchy; h; h = h->next) {
        ++nodeCount;
    }
    json.Key("hierarchy");
    json.Open('[');
    for (const HierarchyNode* h = scene.hierarchy; h; h = h->next) {
        json.Open('{');
        json.Key("kind");
        // A kind beyond the table is written as null instead of reading past its end.
        json.Text(h->kind < 4 ? kKinds[h->kind] : nullptr);
        json.Key("nodeId");
        json.Integer(h->nodeId);
        json.Key("object");
        // ObjectName wants a node type, not a hierarchy kind. A camera's target has no node type
        // of its own and is looked up as NODE_CAMERA, like the camera.
        uint16_t type = h->kind == HIER_OBJECT  ? NODE_MESH
                        : h->kind == HIER_LIGHT ? NODE_LIGHT
                                                : NODE_CAMERA;
        json.Text(h->object ? ObjectName(type, h->object) : nullptr);
        json.Key("children");
        json.Open('[');
        // Bounds the walk by the number of hierarchy nodes, so a sibling chain that loops back
        // still ends: with 3 nodes at most 3 children are listed.
        size_t listed = 0;
        for (const HierarchyNode* c = h->firstChild; c && listed < nodeCount;
             c = c->nextSibling, ++listed) {
            json.Integer(c->nodeId);
        }
        json.Close(']');
        json.Key("tracks");
        json.Open('{');
        // The kind also decides which struct the tracks pointer leads to. Targets and lights share
        // PointTracks, which is read for a position alone.
        if (h->kind == HIER_OBJECT) {
            const ObjectTracks* t = static_cast<const ObjectTracks*>(h->tracks);
            WriteTrack(json, "position", t->position);
            WriteTrack(json, "rotation", t->rotation);
            WriteTrack(json, "scale", t->scale);
            WriteTrack(json, "hide", t->hide);
            WriteTrack(json, "morph", t->morph);
        } else if (h->kind == HIER_CAMERA) {
            const CameraTracks* t = static_cast<const CameraTracks*>(h->tracks);
            WriteTrack(json, "position", t->position);
            WriteTrack(json, "roll", t->roll);
            WriteTrack(json, "fov", t->fov);
        } else {
            WriteTrack(json, "position", static_cast<const PointTracks*>(h->tracks)->position);
        }
        json.Close('}');
        json.Close('}');
    }
    json.Close(']');
}

std::string SceneJson(const char* file, const Scene& scene, bool animated) {
    Json json;
    json.Open('{');
    json.Key("file");
    json.Text(file);
    json.Key("firstFrame");
    json.Integer(scene.firstFrame);
    json.Key("lastFrame");
    json.Integer(scene.lastFrame);
    json.Key("frameSpan");
    json.Number(scene.frameSpan);
    json.Key("faceCount");
    json.Integer(scene.faceCount);
    json.Key("lightCount");
    json.Integer(scene.lightCount);
    json.Key("flareSize");
    json.Integer(scene.flareSize);
    json.Key("camera");
    json.Text(scene.camera ? scene.camera->name : nullptr);
    // These are globals, not members of the scene, so they describe the latest update and mean
    // something only after stepping.
    if (animated) {
        json.Key("frameTime");
        json.Number(FrameTime);
        json.Key("projScaleX");
        json.Number(ProjScaleX);
        json.Key("projScaleY");
        json.Number(ProjScaleY);
    }
    WriteNodes(json, scene, animated);
    json.Key("materials");
    json.Open('[');
    for (const Material* m = scene.materials; m; m = m->next) {
        WriteMaterial(json, *m);
    }
    json.Close(']');
    // The key is already written, so both branches below must write a value.
    json.Key("flareMaterial");
    if (scene.flareMaterial) {
        WriteMaterial(json, *scene.flareMaterial);
    } else {
        json.Text(nullptr);
    }
    WriteHierarchy(json, scene);
    json.Close('}');
    json.out += '\n';
    return json.out;
}

}  // namespace

// Returns 2 for arguments it cannot use, and 1 when a camera is missing but needed or the output
// fails. Standard output gets nothing but the JSON, as warnings go to standard error.
int ToolScene(int argc, char** argv) {
    const ToolCommand& command = *FindToolCommand("scene");
    ToolArgs args;
    if (const int status = ReadToolArgs(command, argc, argv, args); status >= 0) {
        return status;
    }
    const char* file = args.file;
    const char* frameText = args.Value("--frame");
    const bool textures = !args.Has("--no-textures");
    if (!file) {
        return ToolArgumentMissing(command, "FILE");
    }
    double frame = 0;
    // Without --frame the number stays 0 and is not used: frameText itself decides below whether
    // the scene is stepped and the animated values are written.
    if (frameText && !ParseToolFrame(frameText, "scene", frame)) {
        return 2;
    }
    const ToolFileKind kind = KindOfToolFile(file);
    if (kind == ToolFileKind::NotAFile) {
        return ToolNotAFile("scene", file);
    }
    if (!UseToolDataFor("scene", args.Value("--data"), file, kind)) {
        return 2;
    }
    // The machine as the show leaves it before loading: textures take pool blocks in the
    // screen's pixel format, and activation needs the screen description.
    PrepareToolDisplay();

    std::FILE* input = OpenToolFile(file, kind);
    if (!input) {
        SceneCantOpen(file);
    }
    // The loader takes these from a global, so they must be set before the call. Not requiring a
    // camera lets a scene without one still be printed.
    SceneLoadOptions.bindTextures = textures;
    SceneLoadOptions.requireCamera = false;
    Scene* scene = LoadSceneFromFile(input, kToolFlareSize);
    std::fclose(input);

    // Only a warning for a plain listing, where "camera" is then null; an error with --frame.
    if (!scene->camera) {
        std::fprintf(stderr, "druml-tool scene: warning: %s defines no camera\n", file);
        if (frameText) {
            std::fprintf(stderr, "druml-tool scene: a scene without a camera cannot be stepped\n");
            return 1;
        }
    }
    // Must come before SceneJson, which writes the state this leaves behind.
    if (frameText) {
        StepSceneTo(scene, frame);
    }
    std::string out = SceneJson(file, *scene, frameText != nullptr);
    std::fwrite(out.data(), 1, out.size(), stdout);
    // The flush brings out write errors still hidden by buffering, such as a full disk, so that
    // they reach the exit status.
    return std::fflush(stdout) == 0 ? 0 : 1;
}
