// Hover hints: the walk that finds the hinted view under the pointer, the status line's
// hint snapshot, and the root view following real pointer moves.
#include "MainViewFixture.h"
#include "support/QtPrinters.h"

#include <QToolButton>
#include <gtest/gtest.h>

namespace {

QWidget* addView(QWidget* parent, const QRect& frame, const char* name,
                 std::optional<QString> hint) {
    auto* view = new QWidget(parent);
    view->setObjectName(name);
    view->setGeometry(frame);
    setWsHint(view, hint);
    return view;
}

// root 200 x 200:
//   a "A" (0,0 100x100) with a1 "A1", a2 (no hint), a3 "A3" hidden, a4 "A4" sticking out
//   b "B" (120,0 60x60), then c "C" (150,0 50x60) overlapping it
//   d "D" (0,150 50x50) letting clicks through; e with the empty hint (60,150 40x40)
struct HintTree {
    QWidget root;
    explicit HintTree(QWidget* parent = nullptr) : root(parent) {
        root.resize(200, 200);
        QWidget* a = addView(&root, {0, 0, 100, 100}, "a", "A");
        addView(a, {10, 10, 30, 30}, "a1", "A1");
        addView(a, {50, 50, 30, 30}, "a2", std::nullopt);
        addView(a, {60, 10, 30, 30}, "a3", "A3")->hide();
        addView(a, {90, 90, 40, 40}, "a4", "A4");
        addView(&root, {120, 0, 60, 60}, "b", "B");
        addView(&root, {150, 0, 50, 60}, "c", "C");
        addView(&root, {0, 150, 50, 50}, "d", "D")->setAttribute(Qt::WA_TransparentForMouseEvents);
        addView(&root, {60, 150, 40, 40}, "e", QString(""));
        root.show();
    }
};

struct WalkCase {
    QPoint point;
    const char* found; // object name, "" for none
    const char* what;
};
void PrintTo(const WalkCase& c, std::ostream* os) {
    *os << c.what;
}

class HintWalk : public ::testing::TestWithParam<WalkCase> {};

} // namespace

TEST_P(HintWalk, FindsTheDeepestFrontMostVisibleHintedView) {
    const auto& c = GetParam();
    HintTree tree;
    QWidget* found = findHintedView(c.point, &tree.root);
    EXPECT_EQ(found ? found->objectName().toStdString() : std::string(), c.found);
}

INSTANTIATE_TEST_SUITE_P(
    Tree, HintWalk,
    ::testing::Values(WalkCase{{20, 20}, "a1", "hinted child of a hinted parent"},
                      WalkCase{{60, 60}, "a", "unhinted child: its parent's hint"},
                      WalkCase{{5, 95}, "a", "parent's empty area"},
                      WalkCase{{70, 20}, "a", "hidden child skipped"},
                      WalkCase{{95, 95}, "a4", "child inside its parent's bounds"},
                      WalkCase{{110, 110}, "", "part of a child outside its parent"},
                      WalkCase{{160, 10}, "c", "later sibling wins"},
                      WalkCase{{130, 10}, "b", "earlier sibling where alone"},
                      WalkCase{{10, 160}, "d", "view transparent to the mouse"},
                      WalkCase{{70, 160}, "e", "empty hint counts"},
                      WalkCase{{110, 190}, "", "nothing hinted"},
                      WalkCase{{250, 10}, "", "outside the root"}));

TEST(HintWalk, HidingAParentHidesItsWholeSubtree) {
    HintTree tree;
    tree.root.findChild<QWidget*>("a")->hide();
    EXPECT_EQ(findHintedView({20, 20}, &tree.root), nullptr);
}

namespace {

// Operations on the status text: 'm' message, 'h' hint, 'r' restore, 'u' text that gives
// the line back (under any hint).
struct Op {
    char kind;
    const char* text;
};
struct StateCase {
    const char* name;
    std::vector<Op> ops;
    const char* shown;
    std::optional<std::string> snapshot;
};
void PrintTo(const StateCase& c, std::ostream* os) {
    *os << c.name;
}

class StatusTextStates : public ::testing::TestWithParam<StateCase> {};

} // namespace

TEST_P(StatusTextStates, SnapshotAndRestore) {
    const auto& c = GetParam();
    StatusTextState state;
    for (const Op& op : c.ops) {
        switch (op.kind) {
        case 'm':
            state.setMessage(op.text);
            break;
        case 'h':
            state.showHint(op.text);
            break;
        case 'r':
            state.restoreStatus();
            break;
        case 'u':
            state.setMessageUnderHint(op.text);
            break;
        }
    }
    EXPECT_EQ(state.shown().toStdString(), c.shown);
    EXPECT_EQ(state.hintSnapshot() ? std::optional(state.hintSnapshot()->toStdString())
                                   : std::nullopt,
              c.snapshot);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, StatusTextStates,
    ::testing::Values(
        StateCase{"HintSavesTheText", {{'m', "Recording"}, {'h', "A."}}, "A.", "Recording"},
        StateCase{"SecondHintKeepsTheFirstSave",
                  {{'m', "Recording"}, {'h', "A."}, {'h', "B."}, {'r', ""}},
                  "Recording",
                  std::nullopt},
        StateCase{"RestoreWithoutHintChangesNothing",
                  {{'m', "Recording"}, {'r', ""}},
                  "Recording",
                  std::nullopt},
        StateCase{
            "EmptyHintEmptiesTheLineForAWhile", {{'m', "Recording"}, {'h', ""}}, "", "Recording"},
        // A message written under a hint shows at once and is what comes back: a failure
        // reported meanwhile is not wiped by the older "Recording".
        StateCase{"MessageUnderAHintIsShownAndRestored",
                  {{'m', "Recording"}, {'h', "A."}, {'m', "Failed"}},
                  "Failed",
                  "Failed"},
        StateCase{"MessageUnderAHintSurvivesTheNextHint",
                  {{'m', "Recording"}, {'h', "A."}, {'m', "Failed"}, {'h', "B."}, {'r', ""}},
                  "Failed",
                  std::nullopt},
        // The line given back while a hint is shown: the hint stays, and gives that back.
        StateCase{"LineGivenBackUnderAHintKeepsTheHint",
                  {{'m', "Exported"}, {'h', "A."}, {'u', "Outage"}},
                  "A.",
                  "Outage"},
        StateCase{"LineGivenBackUnderAHintComesBackWithoutIt",
                  {{'m', "Exported"}, {'h', "A."}, {'u', "Outage"}, {'r', ""}},
                  "Outage",
                  std::nullopt},
        StateCase{"LineGivenBackWithoutAHintIsShown",
                  {{'m', "Exported"}, {'u', "Outage"}},
                  "Outage",
                  std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StatusLine, ShowsOutsideTextAsPlainSingleLineText) {
    StatusLine line;
    line.resize(360, 20);
    const QString markup = "<b>Brightdeck</b> &amp; <a href='x'>link</a>";
    line.setText(markup);
    EXPECT_EQ(line.text(), markup);
    EXPECT_EQ(line.displayedText(), markup);
    line.setText("first\nsecond\tthird");
    EXPECT_EQ(line.displayedText(), "first second third");
    line.setText(QString(400, u'x'));
    EXPECT_TRUE(line.displayedText().endsWith(QChar(0x2026)));
    EXPECT_LT(line.displayedText().size(), 400);
    line.setText("");
    EXPECT_EQ(line.displayedText(), "");
}

TEST(RootView, HintsFollowThePointerFromViewToView) {
    KeyResponderView root;
    root.resize(200, 200);
    HintTree tree(&root);
    root.show();
    StatusLine line;
    int shows = 0;
    root.showHint = [&](const QString& hint) {
        ++shows;
        line.showHint(hint);
    };
    root.restoreStatus = [&] { line.restoreStatus(); };
    line.setText("Recording");

    root.updateHint({130, 10}); // B
    EXPECT_EQ(line.text(), "B");
    root.updateHint({135, 15}); // still B: nothing written again
    EXPECT_EQ(shows, 1);
    root.updateHint({160, 10}); // straight on to C
    EXPECT_EQ(line.text(), "C");
    root.updateHint({110, 190}); // nothing hinted: the text from before B
    EXPECT_EQ(line.text(), "Recording");

    root.updateHint({20, 20});
    line.setText("Recording failed"); // a message while a hint is shown
    root.pointerLeft();
    EXPECT_EQ(line.text(), "Recording failed");
    EXPECT_EQ(root.lastHintedView(), nullptr);
    root.updateHint({20, 20}); // re-entering shows the hint again
    EXPECT_EQ(line.text(), "A1");
}

TEST(RootView, HintChangedUnderThePointerShowsAfterTheNextMove) {
    KeyResponderView root;
    root.resize(200, 200);
    HintTree tree(&root);
    root.show();
    std::vector<QString> shown;
    int restores = 0;
    root.showHint = [&](const QString& hint) { shown.push_back(hint); };
    root.restoreStatus = [&] { ++restores; };
    QWidget* a1 = tree.root.findChild<QWidget*>("a1");
    root.updateHint({20, 20});
    setWsHint(a1, std::nullopt);
    EXPECT_EQ(shown, std::vector<QString>{"A1"});
    root.updateHint({21, 21}); // the nearest hinted view behind: a
    EXPECT_EQ(shown, (std::vector<QString>{"A1", "A"}));
    EXPECT_EQ(restores, 0);
}

TEST(RootView, RealPointerMovesShowAndRestoreHints) {
    MainViewFixture view(true);
    ASSERT_TRUE(view.activated) << "the offscreen window did not become active";
    view.statusLine()->setText("Recording");
    QWindow* window = view.root->windowHandle();
    const QPoint gear = view.statusBar->settingsButton()->mapTo(view.root.get(), QPoint(15, 15));
    QTest::mouseMove(window, gear);
    QTRY_COMPARE_WITH_TIMEOUT(view.statusLine()->text(),
                              QString::fromUtf8("Open Settings \u2014 pick the recording quality."),
                              5000);
    const QPoint line = view.statusLine()->mapTo(view.root.get(), QPoint(20, 10));
    QTest::mouseMove(window, line); // the status line carries no hint
    QTRY_COMPARE_WITH_TIMEOUT(view.statusLine()->text(), QString("Recording"), 5000);
}

TEST(RootView, ADeletedHintedViewStillGetsItsStatusTextBack) {
    KeyResponderView root;
    root.resize(200, 200);
    auto* hinted = new QWidget(&root);
    hinted->setGeometry(0, 0, 100, 100);
    setWsHint(hinted, QStringLiteral("A."));
    root.show();
    std::vector<QString> hints;
    int restores = 0;
    root.showHint = [&](const QString& hint) { hints.push_back(hint); };
    root.restoreStatus = [&] { ++restores; };
    root.updateHint({10, 10});
    EXPECT_TRUE(root.hintShown());
    delete hinted; // under the pointer, while its hint is shown
    root.updateHint({11, 11});
    EXPECT_EQ(restores, 1);
    EXPECT_FALSE(root.hintShown());
    root.updateHint({12, 12}); // nothing shown, nothing to restore again
    EXPECT_EQ(restores, 1);
}

namespace {

// Paints two items side by side, each with its own hint, over its own hint elsewhere.
class PaintedItems : public QWidget, public PointHintProvider {
public:
    using QWidget::QWidget;
    std::optional<Item> hintItemAt(const QPoint& point) const override {
        if (point.y() > 20) {
            return std::nullopt;
        }
        return point.x() < 50 ? Item{"Left.", 0} : Item{"Right.", 1};
    }
};

} // namespace

TEST(RootView, HintFollowsPaintedItemsInsideOneView) {
    KeyResponderView root;
    root.resize(200, 200);
    auto* items = new PaintedItems(&root);
    items->setGeometry(0, 0, 100, 100);
    setWsHint(items, QStringLiteral("Items."));
    root.show();
    std::vector<QString> hints;
    root.showHint = [&](const QString& hint) { hints.push_back(hint); };
    root.restoreStatus = [] {};
    for (QPoint at :
         {QPoint(10, 10), QPoint(20, 10), QPoint(60, 10), QPoint(60, 50), QPoint(10, 10)}) {
        root.updateHint(at);
    }
    EXPECT_EQ(hints, (std::vector<QString>{"Left.", "Right.", "Items.", "Left."}));
    EXPECT_EQ(findHintedView({60, 10}, &root), items);
}
