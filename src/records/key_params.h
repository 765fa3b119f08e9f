// Spline parameters of one key, as the keyframer reads them.
#pragma once

struct KeyParams {
    float tension;
    float continuity;
    float bias;
    float easeTo;
    float easeFrom;
};
