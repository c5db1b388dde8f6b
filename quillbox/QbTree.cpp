#include "QbTree.h"

#include "QbIntegerPart.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// Values from this integer on are final: neither clearing nor the evaluation changes them.
constexpr int kFinalValue = 40;

// Depth of every node, found in one pass because a parent's number is always smaller than
// its child's. A node whose parent entry breaks that rule gets -1.
std::vector<int> DepthsOf(const CQbList& parents) {
  std::vector<int> depths(static_cast<size_t>(parents.GetSize()), -1);
  if (!depths.empty()) depths[0] = 0;
  for (int node = 1; node < parents.GetSize(); ++node) {
    const int parent = QbIntegerPart(parents[node]);
    if (parent >= 0 && parent < node && depths[parent] >= 0) depths[node] = depths[parent] + 1;
  }
  return depths;
}

// Nodes of one depth, in node-number order.
std::vector<int> NodesAtDepth(const std::vector<int>& depths, int depth) {
  std::vector<int> nodes;
  for (size_t node = 0; node < depths.size(); ++node) {
    if (depths[node] == depth) nodes.push_back(static_cast<int>(node));
  }
  return nodes;
}

// children to the power level, with the magnitude held at INT_MAX + 1 so the product
// never overflows; enough to compare with any node count.
int64_t PositionsOnLevel(int children, int level) {
  constexpr int64_t kCap = static_cast<int64_t>(INT_MAX) + 1;
  int64_t positions = 1;
  for (int i = 0; i < level && positions != 0; ++i) {
    positions *= children;
    if (positions > kCap) positions = kCap;
    if (positions < -kCap) positions = -kCap;
  }
  return positions;
}

}  // namespace

CQbTree::CQbTree() : m_current(0) { Empty(); }

CQbTree::CQbTree(const CQbTree& other)
    : m_current(other.m_current), m_values(other.m_values), m_parents(other.m_parents) {}

CQbTree::~CQbTree() = default;

CQbTree& CQbTree::operator=(const CQbTree& other) {
  if (this == &other) return *this;
  m_current = other.m_current;
  m_values = other.m_values;
  m_parents = other.m_parents;
  return *this;
}

void CQbTree::Empty() {
  m_values.Empty();
  m_values.Add(0.0);
  m_parents.Empty();
  m_parents.Add(-1.0);
  m_current = 0;
}

bool CQbTree::AddChild(double value) {
  if (!IsLegal()) return false;
  const bool valueAdded = m_values.Add(value);
  const bool parentAdded = m_parents.Add(m_current);
  return valueAdded && parentAdded;
}

void CQbTree::MakeTree(int depth, int children) {
  Empty();
  const int nodes = CalculateNodes(depth, children);
  m_values.SetSize(nodes);
  m_parents.SetSize(nodes);
  // Level by level: the children of node p are p * children + 1 ... p * children + children.
  for (int node = 1; node < nodes; ++node) m_parents.SetValue(node, (node - 1) / children);
  for (int node = 0; node < nodes; ++node) m_values.SetValue(node, 0.0);
  m_current = 0;
}

void CQbTree::CompleteTree(int depth, int children) {
  if (!IsLegal()) return;
  if (depth < GetMaxDepth()) Empty();
  const int target = CalculateNodes(depth, children);
  while (GetNumberOfNodes() < target) {
    // Nodes added in this pass are visited in the next one only.
    const int nodesBefore = GetNumberOfNodes();
    for (int node = 0; node < nodesBefore; ++node) {
      if (!SetCurrentNode(node)) break;
      if (GetNumberOfChilds() >= children || GetDepth() >= depth) continue;
      const double value = GetIdxValueDouble(node);
      // The count of children grows with every addition, so one visit adds about half of
      // the missing ones; later passes add the rest.
      for (int added = 0; added < children - GetNumberOfChilds(); ++added) {
        if (!AddChild(value)) break;
      }
    }
    // A pass that adds nothing would repeat forever; it only happens when memory ran out.
    if (!IsLegal() || GetNumberOfNodes() == nodesBefore) break;
  }
  Root();
}

bool CQbTree::EvaluateTree(int depth, int children, bool clear) {
  if (!IsLegal()) return false;
  if (GetNumberOfNodes() < CalculateNodes(depth, children)) {
    printf("Quillbox->QbTree->EvaluateTree : Making the tree complete.\n");
    CompleteTree(depth, children);
  }
  if (clear) {
    printf("Quillbox->QbTree->EvaluateTree : Clearing the tree below the leafs.\n");
    ClearTreeBelowLeafs();
  }
  printf("Quillbox->QbTree->EvaluateTree : Evaluating the tree.\n");

  // Only values change from here on, so the levels are listed once. A position beyond the
  // nodes of its level finds no node and is skipped.
  const std::vector<int> depths = DepthsOf(m_parents);
  const int deepest = GetMaxDepth();
  for (int level = depth < deepest ? depth : deepest; level >= 1; --level) {
    const std::vector<int> nodes = NodesAtDepth(depths, level);
    const int64_t positions = PositionsOnLevel(children, level);
    for (int64_t position = 0;
         position < positions && position < static_cast<int64_t>(nodes.size()); ++position) {
      const int node = nodes[static_cast<size_t>(position)];
      const int parent = GetIdxParent(node);
      const int value = GetIdxValueInt(node);
      const int parentValue = GetIdxValueInt(parent);
      if (parentValue >= kFinalValue) continue;
      const bool maximising = (level - 1) % 2 == 0;
      // At a minimising node 0 stands for "no value yet", so any child replaces it.
      const bool takes =
          maximising ? value > parentValue : (value < parentValue || parentValue == 0);
      if (takes) m_values.SetValue(parent, value);
    }
  }
  return Root();
}

bool CQbTree::Root() { return SetCurrentNode(0); }

bool CQbTree::Parent() {
  if (!IsLegal()) return false;
  return SetCurrentNode(GetIdxParent(m_current));
}

bool CQbTree::Child() {
  if (!IsLegal()) return false;
  return SetCurrentNode(FindChild(m_current, m_current));
}

bool CQbTree::Child(int n) {
  if (!IsLegal() || n >= GetNumberOfChilds()) return false;
  int child = FindChild(m_current, m_current);
  for (int step = 0; step < n && child >= 0; ++step) child = FindChild(m_current, child);
  return SetCurrentNode(child);
}

bool CQbTree::Next() {
  if (!IsLegal() || m_current == 0) return false;
  return SetCurrentNode(FindChild(GetIdxParent(m_current), m_current));
}

bool CQbTree::First() {
  if (!IsLegal() || m_current == 0) return false;
  const int parent = GetIdxParent(m_current);
  return SetCurrentNode(FindChild(parent, parent));
}

bool CQbTree::SetCurrentNode(int depth, int position) {
  if (!IsLegal() || position < 0) return false;
  int seen = 0;
  for (int node = 0; node < GetNumberOfNodes(); ++node) {
    if (GetIdxDepth(node) != depth) continue;
    if (seen == position) return SetCurrentNode(node);
    ++seen;
  }
  return false;
}

double CQbTree::GetValueDouble() const { return IsLegal() ? GetIdxValueDouble(m_current) : 0.0; }

int CQbTree::GetValueInt() const { return IsLegal() ? GetIdxValueInt(m_current) : 0; }

bool CQbTree::SetValue(double value) { return IsLegal() && m_values.SetValue(m_current, value); }

bool CQbTree::SetAllValues(double value) {
  if (!IsLegal()) return false;
  for (int node = 0; node < GetNumberOfNodes(); ++node) m_values.SetValue(node, value);
  return true;
}

int CQbTree::GetDepth() const { return IsLegal() ? GetIdxDepth(m_current) : -1; }

int CQbTree::GetMaxDepth() const {
  if (!IsLegal()) return -1;
  int deepest = 0;
  for (const int depth : DepthsOf(m_parents)) {
    if (depth > deepest) deepest = depth;
  }
  return deepest;
}

int CQbTree::GetNumberOfChilds() const { return IsLegal() ? GetIdxNumberOfChilds(m_current) : 0; }

bool CQbTree::HasChilds() const { return GetNumberOfChilds() > 0; }

bool CQbTree::IsLeaf() const { return IsIdxLeaf(m_current); }

bool CQbTree::IsEmpty() const { return GetNumberOfNodes() == 1 && m_current == 0; }

int CQbTree::GetNumberOfNodes() const { return m_values.GetSize(); }

void CQbTree::Print() const {
  if (!IsLegal()) return;
  const std::vector<int> depths = DepthsOf(m_parents);
  printf("Depth = %d, Nodes = %d\n", GetMaxDepth(), GetNumberOfNodes());
  printf("Index  = ");
  for (int node = 0; node < GetNumberOfNodes(); ++node) printf("%2d ", node);
  printf("\n");
  printf("Parent = ");
  m_parents.Print();
  printf("Value  = ");
  m_values.Print();
  printf("Depth  = ");
  for (const int depth : depths) printf("%2d ", depth);
  printf("\n\n");
}

void CQbTree::PrintTree() const {
  if (!IsLegal()) return;
  const std::vector<int> depths = DepthsOf(m_parents);
  for (int level = GetMaxDepth(); level >= 0; --level) {
    for (const int node : NodesAtDepth(depths, level)) {
      printf("%2d [%2d] ", node, GetIdxValueInt(node));
      // Room under the node for the rest of its children on the level below.
      for (int gap = 1; gap < GetIdxNumberOfChilds(node); ++gap) printf("        ");
    }
    printf("\n");
  }
  printf("\n");
}

void CQbTree::PrintTree(int depth) {
  const int deepest = GetMaxDepth();
  const std::vector<int> depths = DepthsOf(m_parents);
  for (int level = depth; level >= 0; --level) {
    if (level <= deepest) {
      for (const int node : NodesAtDepth(depths, level)) printf("%d ", GetIdxValueInt(node));
    }
    printf("\n");
  }
  printf("\n");
  Root();
}

bool CQbTree::ClearTreeBelowLeafs() {
  if (!IsLegal()) return false;
  for (int node = 0; node < GetNumberOfNodes(); ++node) {
    SetCurrentNode(node);
    while (Parent()) {
      if (GetValueInt() < kFinalValue) SetValue(0.0);
    }
  }
  return Root();
}

int CQbTree::CalculateNodes(int depth, int children) const {
  if (depth < 0 || children <= 0) return 0;
  // No tree holds more than INT_MAX nodes, so the count stops growing there.
  if (children == 1) return depth == INT_MAX ? INT_MAX : depth + 1;
  int64_t nodes = 0;
  int64_t levelNodes = 1;
  for (int level = 0; level <= depth; ++level) {
    nodes += levelNodes;
    if (nodes >= INT_MAX) return INT_MAX;
    levelNodes *= children;
  }
  return static_cast<int>(nodes);
}

bool CQbTree::SetCurrentNode(int node) {
  if (!IsLegal() || !IsLegalIndex(node)) return false;
  m_current = node;
  return true;
}

int CQbTree::GetIdxDepth(int node) const {
  if (!IsLegal() || !IsLegalIndex(node)) return -1;
  int depth = 0;
  while (node != 0) {
    const int parent = GetIdxParent(node);
    if (parent < 0 || parent >= node) return -1;
    node = parent;
    ++depth;
  }
  return depth;
}

int CQbTree::GetIdxNumberOfChilds(int node) const {
  int count = 0;
  for (int other = 0; other < m_parents.GetSize(); ++other) {
    if (m_parents[other] == node) ++count;
  }
  return count;
}

double CQbTree::GetIdxValueDouble(int node) const {
  return IsLegalIndex(node) ? m_values[node] : 0.0;
}

int CQbTree::GetIdxValueInt(int node) const { return QbIntegerPart(GetIdxValueDouble(node)); }

bool CQbTree::IsIdxLeaf(int node) const {
  return !IsLegalIndex(node) || GetIdxNumberOfChilds(node) == 0;
}

bool CQbTree::IsLegal() const {
  const int nodes = m_values.GetSize();
  return nodes >= 1 && m_parents.GetSize() == nodes && m_current >= 0 && m_current < nodes &&
         m_parents[0] == -1.0;
}

bool CQbTree::IsLegalIndex(int node) const {
  return m_values.IsLegalIndex(node) && m_parents.IsLegalIndex(node);
}

int CQbTree::GetIdxParent(int node) const {
  return IsLegalIndex(node) ? QbIntegerPart(m_parents[node]) : -1;
}

int CQbTree::FindChild(int node, int after) const {
  for (int other = (after > node ? after : node) + 1; other < m_parents.GetSize(); ++other) {
    if (m_parents[other] == node) return other;
  }
  return -1;
}
