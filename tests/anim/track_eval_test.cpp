#include "anim/track_eval.h"

#include <gtest/gtest.h>

#include <cmath>

#include "anim_fixtures.h"
#include "records/scene.h"

namespace {

float Eval(Track& t, float time) {
    float out = -999;
    EvalScalarTrack(&t, time, out);
    return out;
}

TEST(TrackEval, TwoKeysInterpolateThenHold) {
    Track t = MakeScalarTrack({{0, 0}, {10, 10}});
    EXPECT_FLOAT_EQ(Eval(t, 5), 5.0f);
    EXPECT_FLOAT_EQ(Eval(t, 10), 10.0f);
    EXPECT_EQ(t.cursor, 0);  // u = 1 on the first segment, not yet past the key
    EXPECT_FLOAT_EQ(Eval(t, 10.5f), 10.0f);
    EXPECT_EQ(t.cursor, 1);
    EXPECT_FLOAT_EQ(Eval(t, 500), 10.0f);  // a track that plays once holds its last key
    FreeTrack(t);
}

TEST(TrackEval, HermiteBasisWithFlatTangents) {
    // Tension 1 on both keys zeroes the tangents: the smooth step 3u^2 - 2u^3.
    const KeyParams flat = {1, 0, 0, 0, 0};
    struct Case {
        float time;
        float want;
    };
    const Case cases[] = {{0, 0}, {2.5f, 1.5625f}, {5, 5}, {7.5f, 8.4375f}, {10, 10}};
    for (const Case& c : cases) {
        Track t = MakeScalarTrack({{0, 0, flat}, {10, 10, flat}});
        EXPECT_FLOAT_EQ(Eval(t, c.time), c.want) << c.time;
        FreeTrack(t);
    }
}

TEST(TrackEval, CursorCatchesUpOneKeyPerEvaluation) {
    Track t = MakeScalarTrack({{0, 0}, {10, 10}, {20, 20}, {30, 30}});
    EXPECT_FLOAT_EQ(Eval(t, 0), 0);
    EXPECT_EQ(t.cursor, 0);
    // Linear keys make the extrapolated cubic a straight line: 35 on segment 1-2 (u = 2.5)
    // and on segment 2-3 (u = 1.5), then the held last key.
    const struct {
        int cursor;
        float value;
    } steps[] = {{1, 35}, {2, 35}, {3, 30}, {3, 30}};
    for (const auto& s : steps) {
        EXPECT_FLOAT_EQ(Eval(t, 35), s.value);
        EXPECT_EQ(t.cursor, s.cursor);
    }
    FreeTrack(t);
}

TEST(TrackEval, BeforeFirstKeyExtrapolatesBackwards) {
    Track t = MakeScalarTrack({{10, 10}, {20, 20}});
    EXPECT_FLOAT_EQ(Eval(t, 5), 5);
    EXPECT_EQ(t.cursor, 0);
    FreeTrack(t);
}

TEST(TrackEval, LoopWrapsTime) {
    // Two linear keys: the value read back is the wrapped time itself.
    struct Case {
        float time;
        float want;
    };
    const Case cases[] = {{0, 0}, {5, 5}, {25, 5}, {45, 5}, {-5, -5}, {-25, -5}, {20, 0}};
    for (const Case& c : cases) {
        Track t = MakeScalarTrack({{0, 0}, {20, 20}}, TRACK_LOOP);
        EXPECT_FLOAT_EQ(Eval(t, c.time), c.want) << c.time;
        FreeTrack(t);
    }
}

TEST(TrackEval, LoopWrapResetsCursor) {
    Track t = MakeScalarTrack({{0, 0}, {10, 10}, {20, 0}}, TRACK_LOOP);
    t.cursor = 2;
    // 25 wraps to 5, before key 2: back to segment 0-1 at u = 0.5 (flat tangents there).
    EXPECT_FLOAT_EQ(Eval(t, 25), 5);
    EXPECT_EQ(t.cursor, 0);
    FreeTrack(t);
}

TEST(TrackEval, StackedKeysAndZeroPeriodStayFinite) {
    // A loop whose keys all sit on frame 0 does not wrap; the later of two keys on one frame
    // wins.
    Track zeroLoop = MakeScalarTrack({{0, 5}, {0, 7}}, TRACK_LOOP);
    EXPECT_EQ(Eval(zeroLoop, 0), 7);
    EXPECT_EQ(Eval(zeroLoop, 3), 7);
    FreeTrack(zeroLoop);
    // Without a wrap the loop still sends the cursor back when the time falls before its key.
    Track zeroLoop3 = MakeScalarTrack({{0, 5}, {0, 7}, {0, 9}}, TRACK_LOOP);
    Eval(zeroLoop3, 1);
    EXPECT_EQ(Eval(zeroLoop3, 1), 9);
    EXPECT_EQ(zeroLoop3.cursor, 2);
    EXPECT_EQ(Eval(zeroLoop3, -1), 7);
    EXPECT_EQ(zeroLoop3.cursor, 0);
    FreeTrack(zeroLoop3);

    Track stacked = MakeScalarTrack({{0, 0}, {10, 10}, {10, 20}, {20, 30}});
    const float times[] = {10, 12, 12, 12, 15, 40};
    for (float time : times) {
        EXPECT_TRUE(std::isfinite(Eval(stacked, time))) << time;
    }
    FreeTrack(stacked);
    Track again = MakeScalarTrack({{0, 0}, {10, 10}, {10, 20}, {20, 30}});
    EXPECT_EQ(Eval(again, 12), 20);  // segment 1-2 has no length: key 2 wins
    FreeTrack(again);
}

TEST(TrackEval, AbsentOrEmptyTracksWriteNothing) {
    float out = 42;
    EvalScalarTrack(nullptr, 3, out);
    EXPECT_EQ(out, 42);
    Track empty = {};
    TrackInit(empty, 0);
    TrackFinish(empty);
    EvalScalarTrack(&empty, 3, out);
    EXPECT_EQ(out, 42);
    Vec3 v = {1, 2, 3};
    EvalVectorTrack(nullptr, 1, v);
    EXPECT_EQ(v.y, 2);
    uint16_t state = 5;
    EvalHideTrack(nullptr, 100, state);
    EXPECT_EQ(state, 5);
    MeshObject mesh = {};
    mesh.morphWeight = 0.25f;
    EvalMorphTrack(nullptr, 1, mesh);
    EXPECT_EQ(mesh.morphWeight, 0.25f);
}

TEST(TrackEval, SingleKeyTracks) {
    Track t = {};
    TrackInit(t, 1);
    TrackAddRotationKey(t, 1, 2, 3, 4, 12, KeyParams{});
    TrackFinish(t);
    Quaternion q = {};
    EvalRotationTrack(&t, 0, q);
    EXPECT_EQ(q.x, 1);
    EXPECT_EQ(q.w, 4);
    FreeTrack(t);

    MeshObject shape = {};
    MeshObject mesh = {};
    Track m = {};
    TrackInit(m, 1);
    TrackAddMorphKey(m, &shape, 0, KeyParams{});
    TrackFinish(m);
    EvalMorphTrack(&m, 50, mesh);
    EXPECT_EQ(mesh.morphFrom, &shape);
    EXPECT_EQ(mesh.morphTo, &shape);
    EXPECT_EQ(mesh.morphWeight, 1.0f);
    FreeTrack(m);
}

TEST(TrackEval, MorphWeightFallsLinearly) {
    MeshObject a = {}, b = {}, mesh = {};
    Track m = {};
    TrackInit(m, 2);
    TrackAddMorphKey(m, &a, 10, KeyParams{});
    TrackAddMorphKey(m, &b, 20, KeyParams{0, 0, 0, 1, 1});  // easing is ignored by morphs
    TrackFinish(m);
    EvalMorphTrack(&m, 12.5f, mesh);
    EXPECT_EQ(mesh.morphFrom, &a);
    EXPECT_EQ(mesh.morphTo, &b);
    EXPECT_FLOAT_EQ(mesh.morphWeight, 0.75f);
    EvalMorphTrack(&m, 21, mesh);
    EXPECT_EQ(mesh.morphFrom, &b);
    EXPECT_EQ(mesh.morphTo, &b);
    EXPECT_EQ(mesh.morphWeight, 1.0f);
    FreeTrack(m);
}

TEST(TrackEval, EaseParameter) {
    struct Case {
        float u, a, b, want;
    };
    const Case cases[] = {
        {0.5f, 0, 0, 0.5f},           // no easing
        {0.25f, 0.5f, 0.5f, 0.125f},  // accelerating, k = 1
        {1.0f, 0.5f, 0, 1.0f},        // constant speed, k = 2/3
        {0.0f, 0.5f, 0, 0.0f},
        {0.75f, 0.5f, 0.5f, 0.875f},  // decelerating
        {1.0f, 0.5f, 0.5f, 1.0f},
        {0.5f, 0, 1, 0.75f},  // ease to alone: k = 1, r = 0.5 gives 1 - 0.25
        {0.5f, 2, 2, 0.5f},   // sum above 1 is scaled down to 0.5 + 0.5
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(EaseParameter(c.u, c.a, c.b), c.want) << c.u << " " << c.a << " " << c.b;
    }
}

TEST(TrackEval, EasingShapesTheSegment) {
    KeyParams easeOut = {0, 0, 0, 0, 0.5f};  // ease from on the first key
    KeyParams none = {};
    Track t = MakeScalarTrack({{0, 0, easeOut}, {10, 10, none}});
    // u = 0.25 eases to (2/3) / 0.5 * 0.0625 = 1/12; the linear curve reads that directly.
    EXPECT_NEAR(Eval(t, 2.5f), 10.0f / 12, 1e-5);
    FreeTrack(t);
}

TEST(TrackEval, HideTogglesOncePerKeyPassed) {
    Track t = {};
    TrackInit(t, 2);
    t.keys[0].frame = 10;
    t.keys[1].frame = 20;
    t.lastFrame = 20;
    t.cursor = 0;
    uint16_t state = STATE_MORPH | STATE_DUMMY;
    const struct {
        float time;
        bool hidden;
    } steps[] = {{9, false}, {10, true}, {15, true}, {20, false}, {30, false}};
    for (const auto& s : steps) {
        EvalHideTrack(&t, s.time, state);
        EXPECT_EQ((state & STATE_HIDE_TOGGLE) != 0, s.hidden) << s.time;
        EXPECT_EQ(state & (STATE_MORPH | STATE_DUMMY), STATE_MORPH | STATE_DUMMY);
    }

    // A jump from 9 to 25 flips at that evaluation and again at the next.
    t.cursor = 0;
    state = 0;
    EvalHideTrack(&t, 9, state);
    EXPECT_EQ(state, 0);
    EvalHideTrack(&t, 25, state);
    EXPECT_EQ(state, STATE_HIDE_TOGGLE);
    EvalHideTrack(&t, 25, state);
    EXPECT_EQ(state, 0);
    EvalHideTrack(&t, 25, state);
    EXPECT_EQ(state, 0);
    FreeTrack(t);
}

}  // namespace
