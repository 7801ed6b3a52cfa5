// The progress figures computed from the transfer state: rounding, the share past 100 percent,
// the estimate and the rate.
#include <gtest/gtest.h>

#include "acHTTP.h"
#include "threads/Application.h"

namespace {

// ProgressHTTP only opens up the protected transfer fields, so that a test can set them directly
// and read back what ComputeProgress derives from them.
class ProgressHTTP : public TacHTTP {
  public:
    using TacHTTP::TacHTTP;
    struct Figures {
        int Percents, Elapsed, Left;
        float Rate;
    };
    Figures Compute(uint32_t Expected, uint32_t Transferred, uint32_t Start, uint32_t AgoMs) {
        ExpectedSize = Expected;
        TransferredSize = Transferred;
        StartPos = Start;
        // StartTick is set AgoMs before now, so ElapsedTime comes out in whole seconds, truncated:
        // 10500 ms gives 10 and 3000 ms gives 3 in the cases below.
        StartTick = rtl::GetTickCount() - AgoMs;
        EstimatedTimeLeft = 12345;  // kept when nothing was transferred
        ComputeProgress();
        return {PercentsDone, ElapsedTime, EstimatedTimeLeft, TransferRate};
    }
};

TEST(ProgressFigures, ComputedFromTheTransferState) {
    threads::Application app;
    ProgressHTTP http(nullptr);
    struct Case {
        const char* Name;
        uint32_t Expected, Transferred, Start, AgoMs;
        int Percents, Elapsed, Left;
        float Rate;
    };
    // Worked cases: 1 of 200 is 0.5 percent and 3 of 200 is 1.5, rounding to the even 0 and 2;
    // start 600 joins both sides, (400+600)/(1000+600) = 62.5 giving 62; 3000 of 100 is 3000
    // percent, of which 3000 % 256 = 184 survives; 250 of 1000 in 10 s puts the whole at 40 s, so
    // 30 are left; the rate is KB per second.
    const Case cases[] = {
        {"half a percent rounds to even (0)", 200, 1, 0, 0, 0, 0, 0, 1.0f / 1024},
        {"one and a half percent rounds to even (2)", 200, 3, 0, 0, 2, 0, 0, 3.0f / 1024},
        {"start counts on both sides (1000 of 1600, 62.5 to 62)", 1000, 400, 600, 0, 62, 0, 0,
         400.0f / 1024},
        {"past 100 percent keeps the low eight bits", 100, 3000, 0, 0, 3000 % 256, 0, 0,
         3000.0f / 1024},
        {"no length: no share, estimate minus elapsed", 0, 5000, 0, 10500, 0, 10, -10,
         5000.0f / 1024 / 10},
        {"estimate from the rate so far", 1000, 250, 0, 10200, 25, 10, 30, 250.0f / 1024 / 10},
        {"nothing yet: estimate kept", 1000, 0, 0, 3000, 0, 3, 12345, 0},
    };
    // One object serves every case; Compute rewrites each input, EstimatedTimeLeft included, so no
    // case sees another's leftovers.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto f = http.Compute(c.Expected, c.Transferred, c.Start, c.AgoMs);
        EXPECT_EQ(f.Percents, c.Percents);
        EXPECT_EQ(f.Elapsed, c.Elapsed);
        EXPECT_EQ(f.Left, c.Left);
        EXPECT_FLOAT_EQ(f.Rate, c.Rate);
    }
}

}  // namespace
