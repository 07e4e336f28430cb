// The board without any toolkit: placement, stacking and hit test, selection.
#include "board.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

namespace {

// A board of thirty 100 by 100 pictures but for the sizes given.
Board BuildBoard(int oddTile = 0, int oddWidth = 0, int oddHeight = 0)
{
    // Numbers start at 1, so the default oddTile of 0 matches no tile and every picture is 100 by
    // 100. AddTile runs in number order, and that order decides which item lies on top.
    Board board;
    for (int n = 1; n <= kTileCount; ++n) {
        if (n == oddTile)
            board.AddTile(n, oddWidth, oddHeight);
        else
            board.AddTile(n, 100, 100);
    }
    return board;
}

// The board item index of frame n.
std::size_t FrameItem(const Board& board, int n)
{
    // A press takes an index into items(), not a tile number, so the tests go through this search.
    // Each tile is followed by its frame, which puts frame n at index 2n - 1: frame 1 at 1, frame
    // 30 at 59.
    for (std::size_t i = 0; i < board.items().size(); ++i) {
        if (board.items()[i].kind == ItemKind::Frame && board.items()[i].n == n)
            return i;
    }
    // ADD_FAILURE marks the test failed but lets it run on, so a value must still be returned.
    // Index 0 is tile 1, not a frame.
    ADD_FAILURE() << "no frame " << n;
    return 0;
}

} // namespace

TEST(BoardLayout, PanelTilesAndFramesSitWhereTheTaskPutsThem)
{
    struct Case {
        int width, height;
        Point panel;
    };
    // Half of an odd difference goes towards the larger coordinate: (1920 - 753) / 2 is 583.5 and
    // gives 584, and (600 - 705) / 2 is -52.5 and gives -52. A negative origin is kept, so the
    // panel hangs over the top of a low monitor.
    for (const Case& c : { Case { 1920, 1080, { 584, 188 } }, Case { 1280, 1024, { 264, 160 } },
                           Case { 800, 600, { 24, -52 } }, Case { 1921, 1081, { 584, 188 } } }) {
        const Point origin = PanelOrigin(c.width, c.height);
        EXPECT_EQ(origin.x, c.panel.x) << c.width;
        EXPECT_EQ(origin.y, c.panel.y) << c.height;
    }
    struct Tile {
        int n;
        Point origin;
    };
    // A group is two columns of five tiles, 110 apart both ways, and the next group starts 250
    // further right. Tile 30 is in the third group, second column, fifth row: 20 + 500 + 110 = 630
    // and 70 + 4 * 110 = 510.
    for (const Tile& t : { Tile { 1, { 20, 70 } }, Tile { 5, { 20, 510 } }, Tile { 6, { 130, 70 } },
                           Tile { 11, { 270, 70 } }, Tile { 21, { 520, 70 } }, Tile { 30, { 630, 510 } } }) {
        EXPECT_EQ(TileOrigin(t.n).x, t.origin.x) << t.n;
        EXPECT_EQ(TileOrigin(t.n).y, t.origin.y) << t.n;
    }
    // A frame starts 4 left of and above its tile and is 8 larger than the picture each way: 120
    // by 90 gives 128 by 98. A side that would come out too small becomes 108, as for a 100
    // picture: 10 + 8 = 18 is replaced, 12 + 8 = 20 stays. The parentheses around Rect keep the
    // macro from splitting its arguments at the commas inside the braces.
    EXPECT_EQ(FrameBounds(1, 120, 90), (Rect { 16, 66, 128, 98 }));
    EXPECT_EQ(FrameBounds(30, 0, 0), (Rect { 626, 506, 108, 108 }));  // a missing picture
    EXPECT_EQ(FrameBounds(2, 10, 200), (Rect { 16, 176, 108, 208 }));  // each side on its own
    EXPECT_EQ(FrameBounds(3, 12, 12), (Rect { 16, 286, 20, 20 }));     // 20 is enough
    EXPECT_EQ(TileName(7), "picture_007");
    EXPECT_EQ(FrameName(23), "shape_023");
    EXPECT_EQ(StimulusPath(9), "tangram/tangram09.png");
    EXPECT_EQ(GroupOf(10), 0);
    EXPECT_EQ(GroupOf(11), 1);
    EXPECT_EQ(GroupOf(30), 2);
}

TEST(BoardStacking, TheLastMadeItemTakesThePress)
{
    // Tile 1's wide picture reaches into tile 6's cell; tile 6 and its frame came later.
    const Board board = BuildBoard(1, 150, 100);
    const std::size_t frame1 = FrameItem(board, 1);
    const std::size_t frame6 = FrameItem(board, 6);
    EXPECT_EQ(board.itemAt({ 25, 75 }), frame1);    // on tile 1's picture: its frame is above it
    // Frame 1 covers columns 16 to 173 and frame 6 starts at column 126, so column 160 lies in
    // both frames and both pictures. The hit test has to search from the top of the stack down to
    // find frame 6 first.
    EXPECT_EQ(board.itemAt({ 160, 100 }), frame6);  // the overlap goes to the later frame
    EXPECT_EQ(board.itemAt({ 16, 66 }), frame1);    // the outline's outer corner
    EXPECT_EQ(board.itemAt({ 15, 66 }), std::nullopt);
    EXPECT_EQ(board.itemAt({ 5, 5 }), std::nullopt);
    // Bottom to top: each tile, then its frame.
    ASSERT_EQ(board.items().size(), 60u);
    EXPECT_EQ(board.items()[0].kind, ItemKind::Tile);
    EXPECT_EQ(board.items()[1].kind, ItemKind::Frame);
    EXPECT_EQ(board.items()[59].n, 30);
}

// A shown panel is asked first, then the hidden square, and the rest of the window takes nothing.
// The square covers columns 0 to 64 and rows 0 to 56.
TEST(BoardStacking, WindowPressesReachTheHiddenSquareOnlyWhereThePanelIsNot)
{
    struct Case {
        const char* name;
        Point at;
        bool panelShown;
        Point panel;
        PressTarget target;
    };
    const Case cases[] = {
        { "corner, board waiting", { 0, 0 }, false, { 584, 188 }, PressTarget::HiddenExit },
        { "last pixel of the square", { 64, 56 }, true, { 584, 188 }, PressTarget::HiddenExit },
        { "just outside it", { 65, 56 }, true, { 584, 188 }, PressTarget::Nothing },
        { "just below it", { 10, 57 }, true, { 584, 188 }, PressTarget::Nothing },
        { "black screen", { 300, 900 }, true, { 584, 188 }, PressTarget::Nothing },
        { "the board", { 700, 300 }, true, { 584, 188 }, PressTarget::Board },
        { "hidden board takes nothing", { 700, 300 }, false, { 584, 188 }, PressTarget::Nothing },
        { "small monitor: panel over the square", { 30, 10 }, true, { 24, -52 }, PressTarget::Board },
        { "small monitor: square left of the panel", { 10, 10 }, true, { 24, -52 }, PressTarget::HiddenExit },
    };
    // The fit is built by hand at scale 1 and marked legible, so the result depends on the press,
    // the panel's place and whether it is shown, not on FitPanel.
    for (const Case& c : cases)
        EXPECT_EQ(WindowPressTarget(c.at, c.panelShown, PanelFit { 1.0, c.panel, true }), c.target) << c.name;
}

TEST(BoardSelection, FramesToggleAndElevenEnablesTheButton)
{
    Board board = BuildBoard();
    // The label starts as a zero with a trailing space, and the first press rewrites it without
    // the space even when the selection stays empty. Both texts are checked exactly.
    EXPECT_EQ(board.countText(), "0 ");
    EXPECT_EQ(board.countColour(), kRed);
    // A press on a tile changes nothing but the label's text.
    board.press(0);
    EXPECT_EQ(board.countText(), "0");
    EXPECT_EQ(board.selectedCount(), 0);

    // Seven tiles from 1 to 10, three from 11 to 20 and one from 21 to 30 make the eleven, so each
    // group ends with a different count and a swapped pair would show.
    const int chosen[] = { 1, 2, 3, 4, 5, 6, 7, 11, 12, 13, 21 };
    for (int n : chosen) {
        // Checked before each press, so the button is seen disabled at every count from 0 to 10.
        EXPECT_FALSE(board.confirmable());
        board.press(FrameItem(board, n));
        EXPECT_EQ(board.outline(n), kGreen);
    }
    EXPECT_EQ(board.countText(), "11");
    EXPECT_EQ(board.countColour(), kGreen);
    EXPECT_TRUE(board.confirmable());
    EXPECT_EQ(board.groupCounts(), (std::array<int, 3> { 7, 3, 1 }));

    // A twelfth disables it again; taking any one back restores it.
    board.press(FrameItem(board, 30));
    EXPECT_EQ(board.countText(), "12");
    EXPECT_EQ(board.countColour(), kRed);
    EXPECT_FALSE(board.confirmable());
    board.press(FrameItem(board, 1));
    EXPECT_EQ(board.outline(1), kSilver);
    EXPECT_TRUE(board.confirmable());
    // Adding 30 raised the third group from 1 to 2, and releasing 1 lowered the first from 7 to 6:
    // 6 + 3 + 2 is eleven again.
    EXPECT_EQ(board.groupCounts(), (std::array<int, 3> { 6, 3, 2 }));

    // Two presses (a double click) leave a frame as it was.
    board.press(FrameItem(board, 9));
    board.press(FrameItem(board, 9));
    EXPECT_EQ(board.outline(9), kSilver);
    EXPECT_EQ(board.selectedCount(), 11);

    // Each group's last and first tile: 10 is the easy group's, 11 the middle one's.
    Board edges = BuildBoard();
    for (int n = 1; n <= 11; ++n)
        edges.press(FrameItem(edges, n));
    EXPECT_EQ(edges.groupCounts(), (std::array<int, 3> { 10, 1, 0 }));
    // Frame 1 is already selected, so this press releases it and the first group drops from 10 to
    // 9. Frames 20 and 21 are new and fall on either side of the border between the second and
    // third groups.
    for (int n : { 1, 20, 21 })
        edges.press(FrameItem(edges, n));
    EXPECT_EQ(edges.groupCounts(), (std::array<int, 3> { 9, 2, 1 }));
}

// The scale is the smallest of 1, width / 753 and height / 705. The scaled panel is then centred
// with the origin rounded down: at 800 by 600 it is about 640.9 wide, which leaves 79.6 on the
// left and gives 79. At full scale the origin is PanelOrigin's instead, 584 and not 583 at 1920.
TEST(BoardFit, ThePanelShrinksWholeToASmallWindowAndNeverGrows)
{
    struct Case {
        int width, height;
        double scale;
        Point origin;
        bool legible;
    };
    // Legible means a scale of at least one half: 352 / 705 is about 0.4993 and fails, 377 / 753
    // is about 0.5007 and passes. In the 457 row the rounding error makes the spare height
    // slightly negative, and rounding that down would give -1, so the origin must be held at 0.
    const Case cases[] = {
        { 1920, 1080, 1.0, { 584, 188 }, true },             // as PanelOrigin places it
        { 753, 705, 1.0, { 0, 0 }, true },                   // exactly the panel
        { 1094, 560, 560.0 / 705, { 247, 0 }, true },        // a laptop at 125 %: the height decides
        { 800, 600, 600.0 / 705, { 79, 0 }, true },
        { 700, 2000, 700.0 / 753, { 0, 672 }, true },        // a tall phone: the width decides
        { 2000, 352, 352.0 / 705, { 812, 0 }, false },       // just under half
        { 377, 353, 377.0 / 753, { 0, 0 }, true },           // the smallest shown
        { 1094, 457, 457.0 / 705, { 302, 0 }, true },        // 705 * (457 / 705) is a hair over 457
        { 0, 0, 0.0, { 0, 0 }, false },
    };
    for (const Case& c : cases) {
        const PanelFit fit = FitPanel(c.width, c.height);
        EXPECT_DOUBLE_EQ(fit.scale, c.scale) << c.width << "x" << c.height;
        EXPECT_EQ(fit.origin.x, c.origin.x) << c.width << "x" << c.height;
        EXPECT_EQ(fit.origin.y, c.origin.y) << c.width << "x" << c.height;
        EXPECT_EQ(fit.legible, c.legible) << c.width << "x" << c.height;
        // All of the scaled panel lies in the window.
        EXPECT_GE(fit.origin.x, 0);
        // The tolerance absorbs floating-point error where the panel fills the width, since 753 *
        // (700.0 / 753) need not come out as exactly 700.
        EXPECT_LE(fit.origin.x + kPanelDesign.width * fit.scale, c.width + 1e-9);
    }
}

TEST(BoardFit, PressesLandOnTheItemDrawnUnderThem)
{
    const Board board = BuildBoard();
    for (const auto& [width, height] : { std::pair { 1094, 560 }, std::pair { 800, 600 }, std::pair { 1920, 1080 },
                                         std::pair { 400, 380 } }) {
        const PanelFit fit = FitPanel(width, height);
        // Maps a panel position to the window pixel that contains it, the way the panel is drawn.
        // PanelPoint has to undo this although the rounding has dropped the fraction.
        const auto shown = [&](double x, double y) {
            return Point { int(std::floor(fit.origin.x + x * fit.scale)), int(std::floor(fit.origin.y + y * fit.scale)) };
        };
        for (int n = 1; n <= kTileCount; ++n) {
            const Rect frame = FrameBounds(n, 100, 100);
            // The window pixels under the frame's middle and just inside its corners.
            for (const auto& [x, y] : { std::pair { frame.left + 54.0, frame.top + 54.0 },
                                        std::pair { frame.left + 1.5, frame.top + 1.5 },
                                        std::pair { frame.right() - 1.5, frame.bottom() - 1.5 } }) {
                const Point at = shown(x, y);
                // The ASSERT forms end the test at the first failure. For the item below this
                // matters, because an empty optional must not be dereferenced.
                ASSERT_EQ(WindowPressTarget(at, true, fit), PressTarget::Board) << width << " frame " << n;
                const auto item = board.itemAt(PanelPoint(at, fit));
                ASSERT_TRUE(item) << width << " frame " << n;
                EXPECT_EQ(board.items()[*item].n, n) << width << " frame " << n;
                EXPECT_EQ(board.items()[*item].kind, ItemKind::Frame) << width << " frame " << n;
            }
        }
        // The button's middle, and the black beside the panel.
        const Point button = shown(kConfirmButton.left + 52, kConfirmButton.top + 16);
        const Point inPanel = PanelPoint(button, fit);
        EXPECT_TRUE(kConfirmButton.contains(inPanel)) << width;
        EXPECT_EQ(WindowPressTarget({ fit.origin.x - 1, fit.origin.y + 300 }, true, fit), PressTarget::Nothing) << width;
        // Dividing by the scale cancels the multiplication in shown, so the point lies two window
        // pixels past the panel's right edge at every size.
        EXPECT_EQ(WindowPressTarget(shown(kPanelDesign.width + 2 / fit.scale, 100), true, fit), PressTarget::Nothing) << width;
    }
    // Too small to show: only the hidden square answers.
    const PanelFit tiny = FitPanel(300, 300);
    EXPECT_EQ(WindowPressTarget({ 150, 150 }, true, tiny), PressTarget::Nothing);
    EXPECT_EQ(WindowPressTarget({ 10, 10 }, true, tiny), PressTarget::HiddenExit);
    EXPECT_EQ(WindowPressTarget({ 10, 10 }, true, FitPanel(0, 0)), PressTarget::HiddenExit);
}

// What a form repaints after a press and how wide it draws an outline, at the designed
// size and scaled to a small window: whole pixels that hold the rectangle.
TEST(BoardFit, RectanglesOnTheWindowAndOutlinesStayWhole)
{
    struct Case {
        const char* what;
        Rect panelRect;
        PanelFit fit;
        Rect expected;
    };
    // Left and top round down, right and bottom round up, and the size is their difference. In the
    // last row the columns run from 11.25 to 87, giving 11 and width 76, and the rows from 48.75
    // to 124.5, giving 48 and height 77. Scaling the size alone would give 76 both ways and cut
    // off the last row.
    const Case cases[] = {
        { "designed size", { 16, 66, 108, 108 }, { 1.0, { 584, 188 }, true }, { 600, 254, 108, 108 } },
        { "the count on a small monitor", kCountLabel.bounds, { 1.0, { 24, -52 }, true }, { 464, 604, 33, 28 } },
        { "half size", { 16, 66, 108, 108 }, { 0.5, { 10, 20 }, true }, { 18, 53, 54, 54 } },
        { "a scale that cuts pixels", { 15, 65, 101, 101 }, { 0.75, { 0, 0 }, true }, { 11, 48, 76, 77 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowRect(c.panelRect, c.fit), c.expected) << c.what;

    struct Outline {
        Rect bounds;
        int pen, expected;
    };
    // The pen is limited to half the shorter side, rounded down, so opposite edges do not overlap:
    // 7 / 2 gives 3, and a height of 1 gives 0, which means no outline.
    for (const Outline& o : { Outline { { 0, 0, 108, 108 }, kFramePenWidth, 4 }, Outline { { 0, 0, 20, 20 }, 4, 4 },
                              Outline { { 0, 0, 7, 40 }, 4, 3 }, Outline { { 5, 5, 40, 1 }, 4, 0 },
                              Outline { { 0, 0, 241, 625 }, kBackdropEdgeWidth, 1 }, Outline { { 0, 0, 0, 0 }, 4, 0 } })
        EXPECT_EQ(OutlineWidth(o.bounds, o.pen), o.expected) << o.bounds.width << " by " << o.bounds.height;
    // The window as designed, before start-up covers the monitor.
    EXPECT_EQ(kFormDesign, (Rect { 414, 142, 838, 796 }));
    // EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare their
    // addresses.
    EXPECT_STREQ(kFormCaption, "Form1");
}

TEST(BoardLayout, ThePanelOnAMonitorIsTheDesignedSizeCentred)
{
    struct Case {
        int width, height;
        Rect panel;
    };
    for (const Case& c : { Case { 1920, 1080, { 584, 188, 753, 705 } }, Case { 1366, 768, { 307, 32, 753, 705 } },
                           Case { 800, 600, { 24, -52, 753, 705 } }, Case { 753, 705, { 0, 0, 753, 705 } },
                           Case { 1921, 1081, { 584, 188, 753, 705 } } }) {
        EXPECT_EQ(PanelOnMonitor(c.width, c.height), c.panel) << c.width << " x " << c.height;
    }
    // right() and bottom() are one past the last pixel: 584 + 753 = 1337, so the last column is
    // 1336.
    EXPECT_EQ(PanelOnMonitor(1920, 1080).right(), 1337);
    EXPECT_EQ(PanelOnMonitor(1920, 1080).bottom(), 893);
    EXPECT_EQ(PanelAt({ 10, -3 }), (Rect { 10, -3, 753, 705 }));
}

TEST(BoardLayout, RectanglesOverlapOnlyWhereTheyShareAPixel)
{
    struct Case {
        const char* name;
        Rect a, b;
        bool overlap;
    };
    const Rect square { 10, 20, 30, 40 };  // columns 10-39, rows 20-59
    // The touching rows fix the edges as exclusive: a neighbour starting at column 40 shares
    // nothing with columns 10 to 39. The last two rows need a check for empty sizes, because
    // comparing edges alone would put a rectangle of no width at column 15 inside the square.
    const Case cases[] = {
        { "the same", square, square, true },
        { "one inside the other", square, { 15, 25, 2, 2 }, true },
        { "a cross, no corner inside", { 0, 30, 50, 5 }, { 20, 0, 5, 80 }, true },
        { "the last column shared", square, { 39, 20, 10, 40 }, true },
        { "the last row shared", square, { 10, 59, 30, 10 }, true },
        { "the corner pixel shared", square, { 39, 59, 5, 5 }, true },
        { "touching on the right", square, { 40, 20, 10, 40 }, false },
        { "touching on the left", square, { 0, 20, 10, 40 }, false },
        { "touching below", square, { 10, 60, 30, 10 }, false },
        { "touching above", square, { 10, 10, 30, 10 }, false },
        { "touching at a corner", square, { 40, 60, 5, 5 }, false },
        { "apart", square, { 100, 100, 5, 5 }, false },
        { "side by side in columns, apart in rows", square, { 10, 70, 30, 5 }, false },
        { "an empty one inside", square, { 15, 25, 0, 0 }, false },
        { "a line of no width inside", square, { 15, 0, 0, 100 }, false },
    };
    for (const Case& c : cases) {
        // Asked both ways round, since a test that looks for one rectangle's corners in the other
        // could pass in one direction and fail in the other.
        EXPECT_EQ(c.a.overlaps(c.b), c.overlap) << c.name;
        EXPECT_EQ(c.b.overlaps(c.a), c.overlap) << c.name << ", the other way";
    }
}

TEST(BoardLayout, ThePanelClearsTheHiddenExitOnlyOnALargeEnoughMonitor)
{
    // The exit is 65 x 57 in the top-left corner; the panel's corner reaches (65, 57)
    // on 882 x 818.
    const std::pair<std::pair<int, int>, bool> cases[] = {
        { { 1920, 1080 }, false }, { { 1366, 768 }, false }, { { 882, 818 }, false }, { { 880, 818 }, false },
        { { 882, 816 }, false }, { { 880, 816 }, true }, { { 753, 705 }, true }, { { 800, 600 }, true },
    };
    for (const auto& [monitor, covered] : cases)
        EXPECT_EQ(PanelOnMonitor(monitor.first, monitor.second).overlaps(kShape4), covered)
            << monitor.first << " x " << monitor.second;
}
