/*
 * Tests CQbTree, a tree of double values with a cursor that the navigation calls move and most
 * other calls act on. MakeTree builds a complete tree numbered level by level. EvaluateTree first
 * completes or rebuilds the tree, may clear values, and then carries leaf values up by minimax.
 * Print and PrintTree write tables to standard output, which the helpers capture and pick apart by
 * row. NumberNodes gives each node its index as its value, so tests can name the cursor's node by
 * reading its value.
 */
#include "Quillbox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Captured(const std::function<void()>& print) {
  // Flushing before capturing keeps earlier buffered output out. Flushing after makes sure all of
  // print's output is caught.
  fflush(stdout);
  testing::internal::CaptureStdout();
  print();
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// The rest of the line of Print() that starts with label ("Parent = ", "Value  = ", ...).
std::string Row(const CQbTree& tree, const std::string& label) {
  std::istringstream lines(Captured([&] { tree.Print(); }));
  for (std::string line; std::getline(lines, line);) {
    // rfind with position 0 is a prefix test: it looks only for the label at the start of the
    // line.
    if (line.rfind(label, 0) == 0) return line.substr(label.size());
  }
  // The sentinel text names the missing row in the failure message instead of matching some
  // expected value by accident.
  return "<no row " + label + ">";
}

std::string Repeated(const std::string& text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

// Gives every node of a level-by-level numbered tree its own number as value, so the
// value read at the cursor names the node.
void NumberNodes(CQbTree& tree) {
  int node = 0;
  for (int depth = 0; depth <= tree.GetMaxDepth(); ++depth) {
    // SetCurrentNode fails just past the last position at a depth, which ends the inner loop. This
    // visiting order matches the Index row of Print.
    for (int position = 0; tree.SetCurrentNode(depth, position); ++position) {
      tree.SetValue(node++);
    }
  }
  // The cursor is left at the root, where the tests start from.
  tree.Root();
}

// EvaluateTree prints these progress lines exactly. Which of them appear, and in what order, shows
// which phases ran.
const char kCompleting[] = "Quillbox->QbTree->EvaluateTree : Making the tree complete.\n";
const char kClearing[] = "Quillbox->QbTree->EvaluateTree : Clearing the tree below the leafs.\n";
const char kEvaluating[] = "Quillbox->QbTree->EvaluateTree : Evaluating the tree.\n";

}  // namespace

TEST(QbTreeNew, IsASingleRootLeafWithNowhereToGo) {
  CQbTree tree;
  EXPECT_EQ(tree.GetNumberOfNodes(), 1);
  // A lone root leaf with value 0 counts as empty. A tree with no nodes at all does not.
  EXPECT_TRUE(tree.IsEmpty());
  EXPECT_TRUE(tree.IsLeaf());
  EXPECT_FALSE(tree.HasChilds());
  EXPECT_EQ(tree.GetNumberOfChilds(), 0);
  EXPECT_EQ(tree.GetDepth(), 0);
  EXPECT_EQ(tree.GetMaxDepth(), 0);
  EXPECT_EQ(tree.GetValueDouble(), 0.0);
  EXPECT_TRUE(tree.Root());
  EXPECT_FALSE(tree.Parent());
  EXPECT_FALSE(tree.Next());
  EXPECT_FALSE(tree.First());
  EXPECT_FALSE(tree.Child());
  EXPECT_FALSE(tree.Child(0));
}

TEST(QbTreeAddChild, AppendsUnderTheCursorWithoutMovingIt) {
  CQbTree tree;
  EXPECT_TRUE(tree.AddChild(5));
  EXPECT_EQ(tree.GetNumberOfNodes(), 2);
  // The depth is still 0, so adding a child leaves the cursor where it was.
  EXPECT_EQ(tree.GetDepth(), 0);
  EXPECT_FALSE(tree.IsLeaf());
  EXPECT_FALSE(tree.IsEmpty());
  EXPECT_TRUE(tree.HasChilds());
  ASSERT_TRUE(tree.Child());
  EXPECT_EQ(tree.GetValueDouble(), 5.0);
  EXPECT_EQ(tree.GetDepth(), 1);
  EXPECT_TRUE(tree.IsLeaf());

  EXPECT_TRUE(tree.AddChild(6.5));
  EXPECT_EQ(tree.GetMaxDepth(), 2);
  // The second child hangs under node 1, giving a chain of three nodes.
  EXPECT_EQ(Row(tree, "Parent = "), "-1  0  1 ");
  tree.Empty();
  EXPECT_TRUE(tree.IsEmpty());
  EXPECT_EQ(tree.GetValueDouble(), 0.0);
}

TEST(QbTreeMakeTree, NumbersACompleteTreeLevelByLevel) {
  struct Case {
    int depth, children, nodes;
    const char* parents;
  };
  const Case cases[] = {
      {2, 2, 7, "-1  0  0  1  1  2  2 "},
      {2, 3, 13, "-1  0  0  0  1  1  1  2  2  2  3  3  3 "},
      {0, 4, 1, "-1 "},
      {3, 1, 4, "-1  0  1  2 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "MakeTree(" << c.depth << ", " << c.children << ")");
    CQbTree tree;
    // A child and a value are set first, to show that MakeTree discards the old nodes and values
    // and puts the cursor back at the root.
    tree.AddChild(8);
    tree.SetValue(3);
    tree.Child();
    // A complete tree of depth d with c children per node has (c^(d+1) - 1) / (c - 1) nodes: 7 for
    // (2, 2) and 13 for (2, 3). With one child per node it is a chain of d + 1 nodes.
    tree.MakeTree(c.depth, c.children);
    EXPECT_EQ(tree.GetNumberOfNodes(), c.nodes);
    EXPECT_EQ(tree.GetMaxDepth(), c.depth);
    EXPECT_EQ(tree.GetDepth(), 0);
    EXPECT_EQ(Row(tree, "Parent = "), c.parents);
    EXPECT_EQ(Row(tree, "Value  = "), Repeated(" 0 ", c.nodes));
  }
}

TEST(QbTreeMakeTree, WithoutAShapeLeavesNoNodesAndEveryOperationFailsUntilEmpty) {
  for (const auto& [depth, children] : std::vector<std::pair<int, int>>{{-1, 2}, {2, 0}, {1, -3}}) {
    SCOPED_TRACE(testing::Message() << "MakeTree(" << depth << ", " << children << ")");
    CQbTree tree;
    // A negative depth or fewer than one child gives no shape, which leaves zero nodes and a
    // cursor depth of -1.
    tree.MakeTree(depth, children);
    EXPECT_EQ(tree.GetNumberOfNodes(), 0);
    EXPECT_FALSE(tree.Root());
    EXPECT_FALSE(tree.AddChild(1));
    EXPECT_FALSE(tree.SetValue(1));
    EXPECT_FALSE(tree.SetAllValues(1));
    EXPECT_FALSE(tree.SetCurrentNode(0, 0));
    EXPECT_EQ(tree.GetValueDouble(), 0.0);
    EXPECT_EQ(tree.GetValueInt(), 0);
    EXPECT_EQ(tree.GetDepth(), -1);
    EXPECT_EQ(tree.GetMaxDepth(), -1);
    EXPECT_TRUE(tree.IsLeaf());
    EXPECT_FALSE(tree.IsEmpty());
    tree.CompleteTree(2, 2);
    EXPECT_EQ(tree.GetNumberOfNodes(), 0);
    EXPECT_EQ(Captured([&] { EXPECT_FALSE(tree.EvaluateTree(1, 2, true)); }), "");
    EXPECT_EQ(Captured([&] { tree.Print(); }), "");
    EXPECT_EQ(Captured([&] { tree.PrintTree(); }), "");
    // PrintTree(1) still writes a newline for each of levels 1 and 0 and then one more, giving
    // three.
    EXPECT_EQ(Captured([&] { tree.PrintTree(1); }), "\n\n\n");

    // Empty is the way out of the nodeless state; it gives back the single root.
    tree.Empty();
    EXPECT_TRUE(tree.IsEmpty());
    EXPECT_TRUE(tree.Root());
  }
}

TEST(QbTreeNavigation, MovesAmongParentChildrenAndSiblingsInNodeOrder) {
  CQbTree tree;
  tree.MakeTree(2, 2);
  NumberNodes(tree);
  struct Step {
    const char* name;
    std::function<bool(CQbTree&)> move;
    bool result;
    int node;  // where the cursor is afterwards
  };
  // The nodes are numbered root 0, children 1 and 2, and grandchildren 3 to 6. A failed move
  // leaves the cursor where it was. Child(-1) and Child() both reach the first child. Next never
  // crosses to a cousin, and at the root Next and First both fail.
  const Step steps[] = {
      {"Child(1)", [](CQbTree& t) { return t.Child(1); }, true, 2},
      {"Root", [](CQbTree& t) { return t.Root(); }, true, 0},
      {"Child(2)", [](CQbTree& t) { return t.Child(2); }, false, 0},
      {"Child(-1)", [](CQbTree& t) { return t.Child(-1); }, true, 1},
      {"Next", [](CQbTree& t) { return t.Next(); }, true, 2},
      {"Next at the last child", [](CQbTree& t) { return t.Next(); }, false, 2},
      {"First", [](CQbTree& t) { return t.First(); }, true, 1},
      {"First at the first child", [](CQbTree& t) { return t.First(); }, true, 1},
      {"Child", [](CQbTree& t) { return t.Child(); }, true, 3},
      {"Next", [](CQbTree& t) { return t.Next(); }, true, 4},
      {"Next to a cousin", [](CQbTree& t) { return t.Next(); }, false, 4},
      {"Child of a leaf", [](CQbTree& t) { return t.Child(); }, false, 4},
      {"Child(0) of a leaf", [](CQbTree& t) { return t.Child(0); }, false, 4},
      {"Parent", [](CQbTree& t) { return t.Parent(); }, true, 1},
      {"Parent", [](CQbTree& t) { return t.Parent(); }, true, 0},
      {"Parent of the root", [](CQbTree& t) { return t.Parent(); }, false, 0},
      {"Next at the root", [](CQbTree& t) { return t.Next(); }, false, 0},
      {"First at the root", [](CQbTree& t) { return t.First(); }, false, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    EXPECT_EQ(step.move(tree), step.result);
    EXPECT_EQ(tree.GetValueInt(), step.node);
  }
}

TEST(QbTreeNavigation, SetCurrentNodeCountsPositionsWithinOneDepth) {
  struct Case {
    int depth, position;
    bool found;
    int node;
  };
  // Every case starts at node 4, which is (2, 1). Positions count across the whole depth, not
  // within one parent, so (2, 3) is node 6. A failed lookup stays at node 4.
  const Case cases[] = {
      {0, 0, true, 0},  {1, 1, true, 2},  {2, 0, true, 3},   {2, 3, true, 6},
      {3, 0, false, 4}, {2, 4, false, 4}, {1, -1, false, 4}, {-1, 0, false, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "SetCurrentNode(" << c.depth << ", " << c.position << ")");
    CQbTree tree;
    tree.MakeTree(2, 2);
    NumberNodes(tree);
    ASSERT_TRUE(tree.SetCurrentNode(2, 1));
    EXPECT_EQ(tree.SetCurrentNode(c.depth, c.position), c.found);
    EXPECT_EQ(tree.GetValueInt(), c.node);
  }
}

TEST(QbTreeEvaluate, CarriesLeafValuesUpByMinimax) {
  struct Case {
    std::vector<double> leaves;  // nodes 3 ... 6
    double node2;
    double expectedNode1, expectedNode2, expectedRoot;
  };
  // The root maximises and the depth-1 nodes minimise. In the first case node 1 is min(3, 5) = 3,
  // node 2 is min(2, 9) = 2, and the root is max(3, 2) = 3.
  const Case cases[] = {
      {{3, 5, 2, 9}, 0, 3, 2, 3},
      {{0, 5, 2, 9}, 0, 5, 2, 5},         // a 0 at a minimising node means no value yet
      {{5, 0, 2, 9}, 0, 0, 2, 2},         // ... and a child valued 0 replaces any value
      {{3, 5, 2, 9}, 50, 3, 50, 50},      // 40 and more are final
      {{3, 5, 2, 9}, 39, 3, 2, 3},        // below 40 is cleared first
      {{3, 5, 2, 9}, 40.5, 3, 40.5, 40},  // final values pass up their integer part
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << testing::PrintToString(c.leaves) << ", node 2 " << c.node2);
    CQbTree tree;
    tree.MakeTree(2, 2);
    // The inner nodes start at 17, which is below 40, so with clearing on they do not survive into
    // the result.
    tree.SetAllValues(17);
    for (int position = 0; position < 4; ++position) {
      ASSERT_TRUE(tree.SetCurrentNode(2, position));
      tree.SetValue(c.leaves[position]);
    }
    tree.SetCurrentNode(1, 1);
    tree.SetValue(c.node2);
    // The cursor is left on a leaf, so the depth check afterwards shows that evaluation returns it
    // to the root.
    tree.SetCurrentNode(2, 3);

    const std::string output = Captured([&] { EXPECT_TRUE(tree.EvaluateTree(2, 2, true)); });
    EXPECT_EQ(output, std::string(kClearing) + kEvaluating);
    EXPECT_EQ(tree.GetDepth(), 0);
    EXPECT_EQ(tree.GetValueDouble(), c.expectedRoot);
    tree.SetCurrentNode(1, 0);
    EXPECT_EQ(tree.GetValueDouble(), c.expectedNode1);
    tree.SetCurrentNode(1, 1);
    EXPECT_EQ(tree.GetValueDouble(), c.expectedNode2);
  }
}

TEST(QbTreeEvaluate, StoresIntegerPartsAndGrowsMaximisingNodesFromTheirOldValue) {
  struct Case {
    double root;
    bool clear;
    double rootAfter;
    const char* values;
  };
  // The root maximises over children 4.9 and 7.2. It keeps its own value when no child exceeds it:
  // 8.5 without clearing stays 8.5. Otherwise it takes the integer part of the largest child: an
  // old value of 5 becomes 7.0. The Value row prints integer parts, so 8.5 shows as 8.
  const Case cases[] = {
      {0, true, 7.0, " 7  4  7 "},
      {8.5, true, 7.0, " 7  4  7 "},   // cleared to 0.0 first
      {8.5, false, 8.5, " 8  4  7 "},  // keeps 8.5, greater than both children
      {5, false, 7.0, " 7  4  7 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "root " << c.root << (c.clear ? ", cleared" : ""));
    CQbTree tree;
    tree.SetValue(c.root);
    tree.AddChild(4.9);
    tree.AddChild(7.2);
    const std::string output = Captured([&] { EXPECT_TRUE(tree.EvaluateTree(1, 2, c.clear)); });
    // Without clearing, the clearing message is absent.
    EXPECT_EQ(output, c.clear ? std::string(kClearing) + kEvaluating : std::string(kEvaluating));
    EXPECT_EQ(Row(tree, "Value  = "), c.values);
    EXPECT_EQ(tree.GetValueDouble(), c.rootAfter);
  }
}

TEST(QbTreeEvaluate, CompletesATooSmallTreeWithTheRootsValue) {
  CQbTree tree;
  tree.SetValue(6);
  // One node is too small for depth 2 with 2 children. It is completed to 7 nodes that all carry
  // the root's 6, and evaluating equal values leaves 6 everywhere.
  const std::string output = Captured([&] { EXPECT_TRUE(tree.EvaluateTree(2, 2, false)); });
  EXPECT_EQ(output, std::string(kCompleting) + kEvaluating);
  EXPECT_EQ(tree.GetNumberOfNodes(), 7);
  EXPECT_EQ(Row(tree, "Value  = "), Repeated(" 6 ", 7));
  EXPECT_EQ(tree.GetDepth(), 0);
}

TEST(QbTreeEvaluate, RebuildsATreeDeeperThanRequestedAndLosesItsValues) {
  CQbTree tree;
  tree.SetValue(10);
  for (const double value : {20, 30, 35}) {
    tree.AddChild(value);
    tree.Child();
  }
  // A chain of depth 3 is deeper than the requested 2.
  ASSERT_EQ(tree.GetMaxDepth(), 3);
  const std::string output = Captured([&] { EXPECT_TRUE(tree.EvaluateTree(2, 2, true)); });
  // The deeper tree is rebuilt as a complete 7-node tree, so its old values are lost and every
  // node reads 0.
  EXPECT_EQ(output, std::string(kCompleting) + kClearing + kEvaluating);
  EXPECT_EQ(tree.GetNumberOfNodes(), 7);
  EXPECT_EQ(tree.GetMaxDepth(), 2);
  EXPECT_EQ(Row(tree, "Value  = "), Repeated(" 0 ", 7));
  EXPECT_EQ(tree.GetValueDouble(), 0.0);
}

TEST(QbTreeCompleteTree, AddsAboutHalfTheMissingChildrenPerVisitAndCopiesValues) {
  CQbTree tree;
  tree.SetValue(2.5);
  tree.CompleteTree(2, 3);
  EXPECT_EQ(tree.GetNumberOfNodes(), 13);
  // The nodes are not added in level order. Nodes 1 to 3 come first; then nodes 1 and 2 gain two
  // children each (4 to 7), then one more each (8 and 9), and node 3 gains its three (10 to 12).
  // The Value row prints the copied 2.5 as 2.
  EXPECT_EQ(Row(tree, "Parent = "), "-1  0  0  0  1  1  2  2  1  2  3  3  3 ");
  EXPECT_EQ(Row(tree, "Value  = "), Repeated(" 2 ", 13));

  // A tree already large enough gains nothing; the cursor still goes to the root.
  CQbTree complete;
  complete.MakeTree(2, 2);
  // The cursor is put on a leaf to show that CompleteTree moves it to the root even when it adds
  // nothing.
  complete.SetCurrentNode(2, 2);
  complete.CompleteTree(2, 2);
  EXPECT_EQ(complete.GetNumberOfNodes(), 7);
  EXPECT_EQ(complete.GetDepth(), 0);
}

TEST(QbTreePrint, WritesTheNodeTableByteForByte) {
  struct Case {
    int depth, children;
    const char* output;
  };
  // The header gives the maximum depth and the node count. Each row gives one column per node by
  // index, and a blank line ends the table. The first case is a fresh tree, printed without
  // MakeTree.
  const Case cases[] = {
      {0, 1,
       "Depth = 0, Nodes = 1\n"
       "Index  =  0 \n"
       "Parent = -1 \n"
       "Value  =  0 \n"
       "Depth  =  0 \n\n"},
      {2, 2,
       "Depth = 2, Nodes = 7\n"
       "Index  =  0  1  2  3  4  5  6 \n"
       "Parent = -1  0  0  1  1  2  2 \n"
       "Value  =  0  1  2  3  4  5  6 \n"
       "Depth  =  0  1  1  2  2  2  2 \n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    CQbTree tree;
    if (c.depth > 0) {
      tree.MakeTree(c.depth, c.children);
      NumberNodes(tree);
    }
    EXPECT_EQ(Captured([&] { tree.Print(); }), c.output);
  }
}

TEST(QbTreePrintTree, WritesLevelsDeepestFirst) {
  CQbTree tree;
  tree.SetValue(7);
  tree.AddChild(3);
  tree.AddChild(9.8);
  tree.Child();
  tree.AddChild(12);
  // Without an argument, each level is printed deepest first as index [value], with values as
  // integer parts (9.8 shows as 9). The root line is padded, and the cursor stays at depth 1.
  EXPECT_EQ(Captured([&] { tree.PrintTree(); }),
            " 3 [12] \n"
            " 1 [ 3]  2 [ 9] \n"
            " 0 [ 7]         \n"
            "\n");
  EXPECT_EQ(tree.GetDepth(), 1);

  struct Case {
    int depth;
    const char* output;
  };
  // With a depth, only values are printed, one line per level from that depth down to 0. A level
  // with no nodes gives an empty line, as depth 3 does. The cursor ends at the root, and depth -1
  // prints only the final newline.
  const Case cases[] = {
      {2, "12 \n3 9 \n7 \n\n"},
      {3, "\n12 \n3 9 \n7 \n\n"},
      {0, "7 \n\n"},
      {-1, "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    tree.SetCurrentNode(2, 0);
    EXPECT_EQ(Captured([&] { tree.PrintTree(c.depth); }), c.output);
    EXPECT_EQ(tree.GetDepth(), 0);
  }
}

TEST(QbTreeCopy, CopiesCursorAndNodesAndSurvivesSelfAssignment) {
  CQbTree source;
  source.MakeTree(1, 2);
  source.SetAllValues(4);
  source.SetCurrentNode(1, 1);

  // Both copies start with the cursor on the last child of the root, so Next fails and First
  // succeeds.
  CQbTree copy(source);
  CQbTree assigned;
  assigned = source;
  for (CQbTree* tree : {&copy, &assigned}) {
    EXPECT_EQ(tree->GetNumberOfNodes(), 3);
    EXPECT_EQ(tree->GetDepth(), 1);
    EXPECT_FALSE(tree->Next());
    EXPECT_TRUE(tree->First());
  }
  copy.SetValue(1);
  // Changing the copy's value must not reach the source.
  EXPECT_EQ(source.GetValueDouble(), 4.0);

  // Self-assignment must keep all three nodes and their values.
  assigned = assigned;
  EXPECT_EQ(assigned.GetNumberOfNodes(), 3);
  EXPECT_EQ(Row(assigned, "Value  = "), " 4  4  4 ");
}
