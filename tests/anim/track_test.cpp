#include "anim/track.h"

#include <gtest/gtest.h>

#include <cmath>

#include "anim_fixtures.h"

namespace {

TEST(TrackFinish, AddOperationsFillSlotsAndCopyParams) {
    Track t = {};
    TrackInit(t, 4);
    EXPECT_EQ(t.keyCount, 4);
    EXPECT_EQ(t.cursor, 0);
    const KeyParams p = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    MeshObject* shape = reinterpret_cast<MeshObject*>(&t);  // any address; never dereferenced
    TrackAddScalarKey(t, 7, 1, p);
    TrackAddVectorKey(t, 1, 2, 3, 2, p);
    TrackAddRotationKey(t, 1, 2, 3, 4, 3, p);
    TrackAddMorphKey(t, shape, 4, p);
    EXPECT_EQ(t.cursor, 4);
    const float want[4][4] = {{7, 0, 0, 0}, {1, 2, 3, 0}, {1, 2, 3, 4}, {0, 0, 0, 0}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(t.keys[k].frame, k + 1);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(t.keys[k].value[i], want[k][i]) << k << " " << i;
        }
        EXPECT_EQ(t.keys[k].params.easeFrom, 0.5f);
        EXPECT_EQ(t.keys[k].params.tension, 0.1f);
    }
    EXPECT_EQ(t.keys[3].shape, shape);
    // One key too many is dropped instead of written past the array.
    TrackAddScalarKey(t, 9, 5, p);
    EXPECT_EQ(t.cursor, 4);
    FreeTrack(t);
}

struct TangentCase {
    const char* name;
    Track track;
    int key;
    float in;
    float out;
};

TEST(TrackFinish, Tangents) {
    const KeyParams tension1 = {1, 0, 0, 0, 0};
    const KeyParams contPlus = {0, 1, 0, 0, 0};
    const KeyParams contMinus = {0, -1, 0, 0, 0};
    const KeyParams bias = {0, 0, 0.5f, 0, 0};
    TangentCase cases[] = {
        // Evenly spaced linear keys: every tangent that is set is 10.
        {"even first", MakeScalarTrack({{0, 0}, {10, 10}, {20, 20}}), 0, 0, 10},
        {"even middle", MakeScalarTrack({{0, 0}, {10, 10}, {20, 20}}), 1, 10, 10},
        {"even last", MakeScalarTrack({{0, 0}, {10, 10}, {20, 20}}), 2, 10, 0},
        {"tension 1", MakeScalarTrack({{0, 0}, {10, 10, tension1}, {20, 20}}), 1, 0, 0},
        // Continuity +-1 makes U = V = 1 whatever the spacing: with L = 0.5 the incoming
        // difference (30) or the outgoing one (10) is taken whole on each side.
        {"continuity +1", MakeScalarTrack({{0, 0}, {30, 30, contPlus}, {40, 40}}), 1, 10, 30},
        {"continuity -1", MakeScalarTrack({{0, 0}, {30, 30, contMinus}, {40, 40}}), 1, 30, 10},
        // Uneven spacing without continuity: U = 1.5, V = 0.5.
        {"uneven", MakeScalarTrack({{0, 0}, {30, 30}, {40, 40}}), 1, 30, 10},
        {"one key", MakeScalarTrack({{7, 3}}), 0, 0, 0},
        // Loop with keys at 0, 10, 20: both end keys see key 1 on either side with U = V = 1,
        // so a bias of 0.5 gives -0.5 times the difference on both sides.
        {"loop first", MakeScalarTrack({{0, 0, bias}, {10, 10}, {20, 0, bias}}, TRACK_LOOP), 0, -5,
         -5},
        {"loop last", MakeScalarTrack({{0, 0, bias}, {10, 10}, {20, 0, bias}}, TRACK_LOOP), 2, -5,
         -5},
        // Uneven loop: key 2 (frame 15) comes 5 frames before the wrap, key 1 10 frames after.
        {"uneven loop first", MakeScalarTrack({{0, 0}, {10, 10}, {15, 5}, {20, 0}}, TRACK_LOOP), 0,
         5.0f / 3, 10.0f / 3},
        {"uneven loop last", MakeScalarTrack({{0, 0}, {10, 10}, {15, 5}, {20, 0}}, TRACK_LOOP), 3,
         5.0f / 3, 10.0f / 3},
        // Open ends, uneven: key 0 out = 1.5 * 10 - 30 * 10 / (2 * 40) = 11.25.
        {"open first uneven", MakeScalarTrack({{0, 0}, {10, 10}, {40, 30}}), 0, 0, 11.25f},
    };
    for (TangentCase& c : cases) {
        const TrackKey& k = c.track.keys[c.key];
        EXPECT_FLOAT_EQ(k.inTangent[0], c.in) << c.name;
        EXPECT_FLOAT_EQ(k.outTangent[0], c.out) << c.name;
        for (int i = 1; i < 4; ++i) {
            EXPECT_EQ(k.inTangent[i], 0.0f) << c.name;
            EXPECT_EQ(k.outTangent[i], 0.0f) << c.name;
        }
        EXPECT_EQ(c.track.cursor, 0) << c.name;
        FreeTrack(c.track);
    }
}

TEST(TrackFinish, LastFrameAndCursor) {
    Track one = MakeScalarTrack({{7, 3}});
    EXPECT_EQ(one.lastFrame, 7);
    Track three = MakeScalarTrack({{0, 0}, {10, 10}, {25, 20}});
    EXPECT_EQ(three.lastFrame, 25);
    // Fewer keys appended than announced: the last appended one gives lastFrame.
    Track partial = {};
    TrackInit(partial, 3);
    TrackAddScalarKey(partial, 1, 4, KeyParams{});
    TrackAddScalarKey(partial, 1, 9, KeyParams{});
    TrackFinish(partial);
    EXPECT_EQ(partial.lastFrame, 9);
    EXPECT_EQ(partial.cursor, 0);
    Track empty = {};
    TrackInit(empty, 0);
    TrackFinish(empty);
    EXPECT_EQ(empty.lastFrame, 0);
    EXPECT_EQ(empty.cursor, 0);
    for (Track* t : {&one, &three, &partial, &empty}) {
        FreeTrack(*t);
    }
}

TEST(TrackFinish, TwoKeyVectorTrackLeavesFourthSlotZero) {
    for (bool rotation : {false, true}) {
        Track t = {};
        TrackInit(t, 2);
        if (rotation) {
            TrackAddRotationKey(t, 0, 0, 0, 1, 0, KeyParams{});
            TrackAddRotationKey(t, 10, 0, 0, 5, 10, KeyParams{});
        } else {
            TrackAddVectorKey(t, 0, 0, 0, 0, KeyParams{});
            TrackAddVectorKey(t, 10, 0, 0, 10, KeyParams{});
        }
        TrackFinish(t);
        EXPECT_EQ(t.keys[0].outTangent[0], 10);
        EXPECT_EQ(t.keys[1].inTangent[0], 10);
        EXPECT_EQ(t.keys[0].outTangent[3], 0);
        EXPECT_EQ(t.keys[1].inTangent[3], 0);
        EXPECT_EQ(t.keys[0].inTangent[0], 0);
        EXPECT_EQ(t.keys[1].outTangent[0], 0);
        FreeTrack(t);
    }
}

TEST(TrackFinish, SharedFramesGiveFiniteTangents) {
    // Keys stacked on one frame, and a loop whose period is 0, would divide by zero.
    Track cases[] = {
        MakeScalarTrack({{5, 0}, {5, 10}, {5, 20}}),
        MakeScalarTrack({{0, 0}, {0, 10}, {0, 20}}, TRACK_LOOP),
        MakeScalarTrack({{0, 0}, {10, 10}, {10, 20}, {20, 30}}),
        MakeScalarTrack({{0, 0}, {0, 10}, {10, 20}, {20, 30}}),
    };
    for (Track& t : cases) {
        for (int k = 0; k < t.keyCount; ++k) {
            EXPECT_TRUE(std::isfinite(t.keys[k].inTangent[0])) << k;
            EXPECT_TRUE(std::isfinite(t.keys[k].outTangent[0])) << k;
        }
        FreeTrack(t);
    }
}

}  // namespace
