// The scroll window's own handling of the mouse wheel: line requests to a shown bar.
#include <gtest/gtest.h>

#include <QApplication>

#include <vector>

#include "platform/ScrollWnd.h"

namespace {

// Records each scroll request instead of scrolling, so the test sees exactly what CScrollWnd's own
// wheel handling asks of its bars.
class CRecordingScrollWnd : public CScrollWnd
{
public:
    struct Request
    {
        int bar;
        unsigned code;
        // The defaulted comparison lets whole request vectors be checked with one EXPECT_EQ.
        bool operator==(const Request&) const = default;
    };
    std::vector<Request> requests;

    // Only the bar and the request code are recorded; the position and the scroll-bar window are
    // ignored.
    void OnHScroll(unsigned code, unsigned, CWnd*) override { requests.push_back({SB_HORZ, code}); }
    void OnVScroll(unsigned code, unsigned, CWnd*) override { requests.push_back({SB_VERT, code}); }
};

TEST(ScrollWnd, WheelSendsLineRequestsToAShownBar)
{
    // Every expected sequence assumes three lines to a notch: 120 units give three line requests
    // and then SB_ENDSCROLL.
    ASSERT_EQ(QApplication::wheelScrollLines(), 3);
    CRecordingScrollWnd wnd;
    using R = CRecordingScrollWnd::Request;
    // The cases share one window and run in order, so the partial notch left by -40 carries into
    // the next case, where -80 completes 120.
    struct Case
    {
        const char* what;
        int dx, dy;
        bool shift;
        std::vector<R> requests;
    } cases[] = {
        {"a notch down",
         0,
         -120,
         false,
         {{SB_VERT, SB_LINEDOWN}, {SB_VERT, SB_LINEDOWN}, {SB_VERT, SB_LINEDOWN}, {SB_VERT, SB_ENDSCROLL}}},
        {"a notch up",
         0,
         120,
         false,
         {{SB_VERT, SB_LINEUP}, {SB_VERT, SB_LINEUP}, {SB_VERT, SB_LINEUP}, {SB_VERT, SB_ENDSCROLL}}},
        {"Shift: sideways",
         0,
         120,
         true,
         {{SB_HORZ, SB_LINEUP}, {SB_HORZ, SB_LINEUP}, {SB_HORZ, SB_LINEUP}, {SB_HORZ, SB_ENDSCROLL}}},
        {"tilted right",
         -120,
         0,
         false,
         {{SB_HORZ, SB_LINEDOWN}, {SB_HORZ, SB_LINEDOWN}, {SB_HORZ, SB_LINEDOWN}, {SB_HORZ, SB_ENDSCROLL}}},
        {"a third of a notch", 0, -40, false, {}},
        {"two more thirds: a whole notch",
         0,
         -80,
         false,
         {{SB_VERT, SB_LINEDOWN}, {SB_VERT, SB_LINEDOWN}, {SB_VERT, SB_LINEDOWN}, {SB_VERT, SB_ENDSCROLL}}},
    };
    // Both bars are shown first, because the wheel scrolls only a shown bar.
    wnd.ShowScrollBar(SB_BOTH, TRUE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the recorded requests are cleared; the wheel remainder kept inside the window
        // stays.
        wnd.requests.clear();
        wnd.SendWheel(c.dx, c.dy, c.shift);
        EXPECT_EQ(wnd.requests, c.requests);
    }
    // A hidden bar does not scroll.
    wnd.ShowScrollBar(SB_VERT, FALSE);
    wnd.requests.clear();
    wnd.SendWheel(0, -120, false);
    EXPECT_TRUE(wnd.requests.empty());
    wnd.SendWheel(0, -120, true);
    // With the vertical bar hidden, Shift still sends the turn to the shown horizontal bar: three
    // line requests plus SB_ENDSCROLL make 4.
    EXPECT_EQ(wnd.requests.size(), 4u);
}

} // namespace
