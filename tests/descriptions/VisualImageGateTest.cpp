#include "descriptions/VisualImageGate.h"

#include <gtest/gtest.h>

namespace glimmerdeck::descriptions {
namespace {

struct GateCase {
    int width;
    int height;
    bool passes;
};

TEST(VisualImageGate, LongerSideAreaAndShorterSide) {
    const GateCase cases[] = {
        {512, 200, false},   // area 102400
        {512, 240, true},    // area 122880
        {400, 300, true},
        {350, 350, true},    // area 122500
        {330, 330, false},   // area 108900
        {310, 300, false},   // longer side 310, area 93000
        {250, 512, true},
        {240, 512, true},    // portrait, area 122880
        {512, 179, false},   // shorter side below 180
        {666, 179, false},   // area 119214 and shorter side 179
        {700, 179, false},   // area 125300 passes, shorter side does not
        {319, 400, true},    // the longer side may be either one
        {319, 319, false},   // longer side 319
        {0, 0, false},
        {-512, -512, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(passesVisualImageGate(QSize(c.width, c.height)), c.passes) << c.width << " x " << c.height;
}

} // namespace
} // namespace glimmerdeck::descriptions
