// The keyframer section: frame range, hierarchy nodes, dummies, pivots and key tracks.
#include <cstring>

#include "anim/track.h"
#include "anim/vecmath.h"
#include "scene/chunks.h"
#include "scene/scene_loader.h"

// Track kinds, as AttachTrack knows them.
constexpr uint16_t TRACK_KIND_POSITION = 0;
constexpr uint16_t TRACK_KIND_ROTATION = 1;
constexpr uint16_t TRACK_KIND_SCALE = 2;
constexpr uint16_t TRACK_KIND_HIDE = 3;
constexpr uint16_t TRACK_KIND_MORPH = 4;
constexpr uint16_t TRACK_KIND_ROLL = 5;
constexpr uint16_t TRACK_KIND_FOV = 6;

// Bit 0x0800 of the node header's first flags word: the object starts hidden.
constexpr uint16_t NODE_FLAG_HIDDEN = 0x0800;

// Compared with strcmp, so only this exact spelling, case included, makes a dummy.
static const char kDummyName[] = "$$$DUMMY";

// Both numbers are read before either is stored, so a chunk cut short leaves the scene's range as
// it was.
void ReadFrames(std::FILE* file, long) {
    uint32_t first, last;
    if (!ReadU32(file, first) || !ReadU32(file, last)) {
        return;
    }
    Scene* scene = SceneLoader.scene;
    scene->firstFrame = static_cast<uint16_t>(first);
    scene->lastFrame = static_cast<uint16_t>(last);
    // The span is the distance between the two frames, not the number of frames: a range of 0 to
    // 100 gives 100.
    scene->frameSpan =
        static_cast<float>(static_cast<int32_t>(scene->lastFrame) - scene->firstFrame);
}

// The number set here becomes the node id in ReadTrackObjectName and the id that the key readers
// pass to AttachTrack. It therefore has to be read before the name and the key tracks of the same
// node.
void ReadObjectNumber(std::FILE* file, long) {
    uint16_t number;
    if (!ReadU16(file, number)) {
        return;
    }
    SceneLoader.objectCounter = number;
}

// Turns a node header into a hierarchy node. The name leads to a scene record, the container id
// selects the kind of node and its track structure, and the key chunks that follow find the node
// again by its number.
void ReadTrackObjectName(std::FILE* file, long) {
    ReadName(file);
    uint16_t flags1, flags2, parentBits;
    if (!ReadU16(file, flags1) || !ReadU16(file, flags2) || !ReadU16(file, parentBits)) {
        return;
    }
    // The parent is reinterpreted as signed, so 65535 in the file becomes -1.
    int16_t parent = static_cast<int16_t>(parentBits);
    Scene* scene = SceneLoader.scene;
    void* record;
    uint16_t recordType;
    if (std::strcmp(SceneLoader.name, kDummyName) == 0) {
        // A dummy has no mesh in the file to look up, so each such header makes a new record.
        // SceneNew returns zeroed memory: the dummy starts without vertices, faces or a name, and
        // ReadDummyName can supply the name later.
        MeshObject* dummy = SceneNew<MeshObject>();
        dummy->id = SceneLoader.objectCounter;
        dummy->state = STATE_DUMMY;
        AddNode(NODE_MESH, dummy);
        record = dummy;
        recordType = NODE_MESH;
    } else {
        SceneNode* node = FindNamedNode(SceneLoader.name);
        if (!node) {
            return;
        }
        record = node->object;
        recordType = node->type;
    }
    uint16_t nodeId = static_cast<uint16_t>(SceneLoader.objectCounter);
    // A node animates a record of the kind its container names; a name that leads to another
    // kind of record (a camera's name under an object track, say) makes no node.
    switch (SceneLoader.container) {
        case 0xB002: {
            if (recordType != NODE_MESH) {
                return;
            }
            MeshObject* mesh = static_cast<MeshObject*>(record);
            // The state test makes the change happen once: a second node for a mesh that is
            // already hidden must not take its faces out of the scene's count again.
            if ((flags1 & NODE_FLAG_HIDDEN) && !(mesh->state & STATE_HIDDEN)) {
                mesh->state |= STATE_HIDDEN;
                // The subtraction is capped at the count itself, so it stops at zero instead of
                // wrapping: with 10 faces in the scene and 12 in the mesh, 10 are taken off.
                scene->faceCount -=
                    mesh->faceCount < scene->faceCount ? mesh->faceCount : scene->faceCount;
            }
            // The track structure has to match the node kind, because AttachTrack casts
            // node->tracks by kind alone. Its memory is zeroed, so every track pointer starts out
            // null.
            AddHierarchyNode(HIER_OBJECT, nodeId, parent, SceneNew<ObjectTracks>(), mesh);
            // ReadDummyName and ReadPivot carry no name of their own and act on this current
            // record.
            SceneLoader.object = mesh;
            SceneLoader.objectType = NODE_MESH;
            break;
        }
        case 0xB003:
            if (recordType == NODE_CAMERA) {
                AddHierarchyNode(HIER_CAMERA, nodeId, parent, SceneNew<CameraTracks>(), record);
            }
            break;
        // The camera and its target are found by the same name and share one record; only the node
        // kind tells AttachTrack which set of tracks it is filling.
        case 0xB004:
            if (recordType == NODE_CAMERA) {
                AddHierarchyNode(HIER_TARGET, nodeId, parent, SceneNew<PointTracks>(), record);
            }
            break;
        // These three containers are treated alike: each gives a light node with room for a
        // position track and nothing else.
        case 0xB005:
        case 0xB006:
        case 0xB007:
            if (recordType == NODE_LIGHT) {
                AddHierarchyNode(HIER_LIGHT, nodeId, parent, SceneNew<PointTracks>(), record);
            }
            break;
        default:
            break;
    }
}

void ReadDummyName(std::FILE* file, long) {
    ReadName(file);
    if (!SceneLoader.object) {
        return;
    }
    // The name is copied because the next ReadName replaces SceneLoader.name.
    SetObjectName(SceneLoader.objectType, SceneLoader.object, SceneCopyName(SceneLoader.name));
}

void ReadPivot(std::FILE* file, long) {
    float p[3];
    if (!ReadVec3(file, p) || !SceneLoader.object || SceneLoader.objectType != NODE_MESH) {
        return;
    }
    // The file is Z-up and the scene Y-up, so the last two components change places: (1, 2, 3) is
    // stored as (1, 3, 2). LocaliseMeshes later subtracts this pivot from vertices that are
    // already in the mesh's own axes.
    static_cast<MeshObject*>(SceneLoader.object)->pivot = {p[0], p[2], p[1]};
}

// Each set bit of keyFlags announces one float, stored in the file in ascending bit order. With
// flags 0x0009 two floats follow: the first goes to tension (bit 0), the second to easeTo (bit 3),
// and the other three fields stay zero.
void ReadKeyParams(std::FILE* file, uint16_t keyFlags) {
    KeyParams& params = *SceneLoader.keyParams;
    // keyParams is shared by all keys, so it is cleared first; otherwise a key without flags would
    // inherit the values of the key before it.
    params = {};
    float* fields[5] = {&params.tension, &params.continuity, &params.bias, &params.easeTo,
                        &params.easeFrom};
    for (int bit = 0; bit < 16; ++bit) {
        if (!(keyFlags & (1u << bit))) {
            continue;
        }
        float value;
        // The float is consumed even for bits 5 to 15, which have no field. Left unread, it would
        // be taken for the start of the key's own value.
        if (!ReadF32(file, value)) {
            return;
        }
        if (bit < 5) {
            *fields[bit] = value;
        }
    }
}

// The node's kind decides what its tracks pointer is cast to, and the track kind then selects the
// slot. A kind the node has no slot for is ignored, and a second track of the same kind replaces
// the first.
void AttachTrack(uint16_t trackKind, uint16_t nodeId, Track* track) {
    HierarchyNode* node = FindHierarchyNode(nodeId);
    // No node with that number: the track animates nothing and is dropped.
    if (!node) {
        return;
    }
    switch (node->kind) {
        case HIER_OBJECT: {
            ObjectTracks* tracks = static_cast<ObjectTracks*>(node->tracks);
            MeshObject* mesh = static_cast<MeshObject*>(node->object);
            switch (trackKind) {
                case TRACK_KIND_POSITION:
                    tracks->position = track;
                    break;
                case TRACK_KIND_ROTATION:
                    tracks->rotation = track;
                    break;
                case TRACK_KIND_SCALE:
                    tracks->scale = track;
                    break;
                case TRACK_KIND_HIDE:
                    tracks->hide = track;
                    // With a hide track the visibility is keyed, so the starting flag is dropped
                    // and the faces that ReadTrackObjectName took off return to the scene's count.
                    // Clearing the bit keeps a second hide track from adding them twice.
                    if (mesh->state & STATE_HIDDEN) {
                        mesh->state &= static_cast<uint16_t>(~STATE_HIDDEN);
                        SceneLoader.scene->faceCount += mesh->faceCount;
                    }
                    break;
                case TRACK_KIND_MORPH:
                    tracks->morph = track;
                    // Provisional: CheckMorphShapes works this bit out afresh from the tracks that
                    // pass its test.
                    mesh->state |= STATE_MORPH;
                    break;
                default:
                    break;
            }
            break;
        }
        case HIER_CAMERA: {
            CameraTracks* tracks = static_cast<CameraTracks*>(node->tracks);
            if (trackKind == TRACK_KIND_POSITION) {
                tracks->position = track;
            } else if (trackKind == TRACK_KIND_ROLL) {
                tracks->roll = track;
            } else if (trackKind == TRACK_KIND_FOV) {
                tracks->fov = track;
            }
            break;
        }
        case HIER_TARGET:
        case HIER_LIGHT:
            if (trackKind == TRACK_KIND_POSITION) {
                static_cast<PointTracks*>(node->tracks)->position = track;
            }
            break;
        default:
            break;
    }
}

// The track header. Returns the new track, or none when the header is cut short or the chunk
// cannot hold the keys it announces (each at least minKeyBytes long): such a track could never
// be completed, so nothing is allocated for it.
static Track* BeginTrack(std::FILE* file, long chunkEnd, long minKeyBytes, uint16_t& count) {
    // The header is seven 16-bit words, 14 bytes: the flags, four that are skipped, the key count
    // and one more that is skipped.
    uint16_t flags, unused;
    if (!ReadU16(file, flags)) {
        return nullptr;
    }
    for (int i = 0; i < 4; ++i) {
        if (!ReadU16(file, unused)) {
            return nullptr;
        }
    }
    if (!ReadU16(file, count) || !ReadU16(file, unused)) {
        return nullptr;
    }
    // A lower bound, since optional spline parameters are not counted. A position track of 100
    // keys needs at least 100 * 18 = 1800 bytes; with 1799 left it is refused. The key loops still
    // have to check every read.
    if (static_cast<long>(count) * minKeyBytes > ChunkBytesLeft(file, chunkEnd)) {
        return nullptr;
    }
    Track* track = SceneNewTrack();
    // Either of the two lowest flag bits makes the track loop.
    track->mode = (flags & 3) ? TRACK_LOOP : 0;
    TrackInit(*track, count);
    return track;
}

static bool ReadKeyHeader(std::FILE* file, uint16_t& frame, uint16_t& keyFlags) {
    uint16_t unused;
    return ReadU16(file, frame) && ReadU16(file, unused) && ReadU16(file, keyFlags);
}

// A key of a spline track: its header, then the spline parameters its flags announce.
static bool ReadSplineKeyHeader(std::FILE* file, uint16_t& frame) {
    uint16_t keyFlags;
    if (!ReadKeyHeader(file, frame, keyFlags)) {
        return false;
    }
    // The parameters lie between the key's header and its value, so they must be read here, before
    // the caller reads the value.
    ReadKeyParams(file, keyFlags);
    return true;
}

// Attaching comes last. A reader that returns early on a short key never gets here, so no node
// ever points to a half-filled track.
static void FinishAndAttach(Track* track, uint16_t kind) {
    TrackFinish(*track);
    AttachTrack(kind, static_cast<uint16_t>(SceneLoader.objectCounter), track);
}

// Frame, unused half, key flags.
constexpr long KEY_HEADER_BYTES = 6;

static void ReadVectorKeys(std::FILE* file, long chunkEnd, uint16_t kind) {
    uint16_t count;
    // The smallest key is the 6-byte header and three floats, 18 bytes.
    Track* track = BeginTrack(file, chunkEnd, KEY_HEADER_BYTES + 12, count);
    if (!track) {
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t frame;
        if (!ReadSplineKeyHeader(file, frame)) {
            return;
        }
        float p[3];
        if (!ReadVec3(file, p)) {
            return;
        }
        // Y and Z change places for scales as well as positions, because a scale's components
        // belong to the same axes.
        TrackAddVectorKey(*track, p[0], p[2], p[1], frame, *SceneLoader.keyParams);
    }
    FinishAndAttach(track, kind);
}

void ReadPositionKeys(std::FILE* file, long chunkEnd) {
    ReadVectorKeys(file, chunkEnd, TRACK_KIND_POSITION);
}

void ReadScaleKeys(std::FILE* file, long chunkEnd) {
    ReadVectorKeys(file, chunkEnd, TRACK_KIND_SCALE);
}

void ReadRotationKeys(std::FILE* file, long chunkEnd) {
    uint16_t count;
    Track* track = BeginTrack(file, chunkEnd, KEY_HEADER_BYTES + 16, count);
    if (!track) {
        return;
    }
    // The file's keys are relative to the key before; R accumulates them into absolute ones.
    Quaternion running;
    // Starting from the identity makes the first key's relative turn its absolute one.
    QuatIdentity(running);
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t frame;
        if (!ReadSplineKeyHeader(file, frame)) {
            return;
        }
        float angle, axis[3];
        if (!ReadF32(file, angle) || !ReadVec3(file, axis)) {
            return;
        }
        Quaternion q, product;
        // The axis gets the same exchange of Y and Z as the positions.
        QuatSet(axis[0], axis[2], axis[1], angle, q);
        QuatFromAxisAngle(q);
        // Quaternion products depend on their order: the new turn is the first operand and the
        // accumulated one the second. Two keys that each turn 30 degrees about one axis are stored
        // as 30 and 60 degrees.
        QuatMultiply(q, running, product);
        QuatCopy(product, q);
        // The running value takes the product before q is normalised, so normalising affects the
        // stored key only and does not feed back into later products.
        QuatCopy(product, running);
        QuatNormalize(q);
        TrackAddRotationKey(*track, q.x, q.y, q.z, q.w, frame, *SceneLoader.keyParams);
    }
    FinishAndAttach(track, TRACK_KIND_ROTATION);
}

void ReadMorphKeys(std::FILE* file, long chunkEnd) {
    uint16_t count;
    // The shortest key is its header and the terminator of an empty name, 7 bytes.
    Track* track = BeginTrack(file, chunkEnd, KEY_HEADER_BYTES + 1, count);
    if (!track) {
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t frame;
        if (!ReadSplineKeyHeader(file, frame)) {
            return;
        }
        ReadName(file);
        // A key naming no mesh would leave a shape that is not there: the whole track goes.
        SceneNode* node = FindNamedNode(SceneLoader.name);
        if (!node || node->type != NODE_MESH) {
            return;
        }
        TrackAddMorphKey(*track, static_cast<MeshObject*>(node->object), frame,
                         *SceneLoader.keyParams);
    }
    FinishAndAttach(track, TRACK_KIND_MORPH);
}

// A hide key is a bare header without a value. The flags are read only to move past them, and no
// spline parameters are expected, so this reader fills the keys itself instead of going through
// FinishAndAttach.
void ReadHideKeys(std::FILE* file, long chunkEnd) {
    uint16_t count;
    Track* track = BeginTrack(file, chunkEnd, KEY_HEADER_BYTES, count);
    if (!track) {
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t frame, keyFlags;
        if (!ReadKeyHeader(file, frame, keyFlags)) {
            return;
        }
        if (track->cursor < track->keyCount) {
            track->keys[track->cursor].frame = frame;
            track->cursor += 1;
        }
    }
    // The cursor has served as the write index, so the last stored key is one before it; an empty
    // track ends at frame 0. The cursor is then rewound to the first key.
    track->lastFrame = track->cursor > 0 ? track->keys[track->cursor - 1].frame : 0;
    track->cursor = 0;
    AttachTrack(TRACK_KIND_HIDE, static_cast<uint16_t>(SceneLoader.objectCounter), track);
}

static void ReadScalarKeys(std::FILE* file, long chunkEnd, uint16_t kind) {
    uint16_t count;
    Track* track = BeginTrack(file, chunkEnd, KEY_HEADER_BYTES + 4, count);
    if (!track) {
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t frame;
        if (!ReadSplineKeyHeader(file, frame)) {
            return;
        }
        float value;
        if (!ReadF32(file, value)) {
            return;
        }
        // Roll is negated and turned from degrees into radians, as ReadCamera does for the bank
        // angle: 90 becomes about -1.571. A field of view is kept as read.
        if (kind == TRACK_KIND_ROLL) {
            value = static_cast<float>(-static_cast<double>(value) * PI_APPROX / 180.0);
        }
        TrackAddScalarKey(*track, value, frame, *SceneLoader.keyParams);
    }
    FinishAndAttach(track, kind);
}

void ReadRollKeys(std::FILE* file, long chunkEnd) {
    ReadScalarKeys(file, chunkEnd, TRACK_KIND_ROLL);
}

void ReadFovKeys(std::FILE* file, long chunkEnd) {
    ReadScalarKeys(file, chunkEnd, TRACK_KIND_FOV);
}

void CheckMorphShapes() {
    // A morphing mesh blends vertex i and face i of its shapes: a shape with fewer vertices or
    // faces than the mesh cannot stand in for it, and such a track is taken off.
    for (HierarchyNode* node = SceneLoader.scene->hierarchy; node; node = node->next) {
        if (node->kind != HIER_OBJECT) {
            continue;
        }
        ObjectTracks* tracks = static_cast<ObjectTracks*>(node->tracks);
        MeshObject* mesh = static_cast<MeshObject*>(node->object);
        Track* morph = tracks->morph;
        if (!morph) {
            continue;
        }
        // A track without keys has no shape to show and counts as unusable. Otherwise every key
        // must pass: for a mesh of 100 vertices a shape of 120 will do, while a single one of 99
        // rejects the whole track.
        bool usable = morph->keyCount > 0;
        for (int32_t k = 0; usable && k < morph->keyCount; ++k) {
            const MeshObject* shape = morph->keys[k].shape;
            usable = shape && shape->vertexCount >= mesh->vertexCount &&
                     shape->faceCount >= mesh->faceCount;
        }
        if (!usable) {
            tracks->morph = nullptr;
        }
    }
    // STATE_MORPH again only for the meshes that kept a morph track.
    for (SceneNode* node = SceneLoader.scene->nodes; node; node = node->next) {
        if (node->type == NODE_MESH) {
            MeshObject* mesh = static_cast<MeshObject*>(node->object);
            // The bit is cleared on all meshes before any is set again. Several hierarchy nodes
            // can share one mesh, and clearing it node by node could wipe the bit that another
            // node's track still needs.
            mesh->state &= static_cast<uint16_t>(~STATE_MORPH);
        }
    }
    for (HierarchyNode* node = SceneLoader.scene->hierarchy; node; node = node->next) {
        if (node->kind == HIER_OBJECT && static_cast<ObjectTracks*>(node->tracks)->morph) {
            static_cast<MeshObject*>(node->object)->state |= STATE_MORPH;
        }
    }
}
