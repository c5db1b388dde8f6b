#pragma once

#include "QbExport.h"
#include "QbList.h"

/// A tree of double values with a cursor (the current node) and a minimax evaluation.
///
/// Nodes are numbered in the order they were made; node 0 is the root, and a parent's
/// number is always smaller than its children's. The tree is legal when it holds at least
/// the root, the cursor is on a node and the root has no parent. Every operation but
/// IsEmpty, IsLeaf and GetNumberOfNodes does nothing on a tree that is not legal and gives
/// false, 0, 0.0 or -1. Navigation that finds no target leaves the cursor where it was.
class QB_API CQbTree {
public:
  /// The single root, value 0.0, cursor on it.
  CQbTree();
  CQbTree(const CQbTree& other);
  virtual ~CQbTree();
  /// Takes other's cursor and nodes; assigning a tree to itself leaves it unchanged.
  CQbTree& operator=(const CQbTree& other);

  /// Back to the single root with value 0.0, cursor on it.
  void Empty();
  /// Appends a node with this value as the last child of the current node; the cursor stays.
  bool AddChild(double value);
  /// Replaces the tree by a complete tree numbered level by level, every value 0.0, cursor
  /// on the root. depth < 0 or children <= 0 leaves a tree without nodes, on which every
  /// other operation fails until Empty() or MakeTree with a positive shape.
  void MakeTree(int depth, int children);
  /// Adds children (copying their parent's value) to the nodes above depth, in passes over
  /// the nodes in number order, until the tree has as many nodes as a complete tree of this
  /// shape; a tree deeper than depth is emptied first. Cursor ends on the root.
  void CompleteTree(int depth, int children);
  /// Minimax evaluation of levels depth .. 1 into the root: even levels take the greatest
  /// child value, odd levels the smallest (0 there means no value yet), and integer values
  /// of 40 or more are final. Completes the tree first if it is too small and, when clear
  /// is set, zeroes every inner node below 40. Prints one line per step to standard output.
  /// Cursor ends on the root.
  bool EvaluateTree(int depth, int children, bool clear);

  bool Root();
  /// To the parent; false at the root.
  bool Parent();
  /// To the first child; false when there is none.
  bool Child();
  /// To child number n counted from 0 (negative n: the first child); false when n is not
  /// less than the number of children.
  bool Child(int n);
  /// To the next sibling; false when there is none.
  bool Next();
  /// To the first sibling (possibly the current node); false at the root.
  bool First();
  /// To the node that is number position (from 0, in node-number order) of the given depth.
  bool SetCurrentNode(int depth, int position);

  /// Value of the current node; 0.0 when the tree is not legal.
  double GetValueDouble() const;
  /// Integer part of the current node's value; 0 when the tree is not legal.
  int GetValueInt() const;
  bool SetValue(double value);
  bool SetAllValues(double value);
  /// Depth of the current node (root 0); -1 when the tree is not legal.
  int GetDepth() const;
  /// Greatest depth of any node; -1 when the tree is not legal.
  int GetMaxDepth() const;
  int GetNumberOfChilds() const;
  bool HasChilds() const;
  /// True when no node has the current node as its parent.
  bool IsLeaf() const;
  /// True when the tree is the single root with the cursor on it.
  bool IsEmpty() const;
  int GetNumberOfNodes() const;

  /// Writes the table of nodes (numbers, parents, values, depths) to standard output.
  void Print() const;
  /// Writes "number [value]" for every node, one line per level, deepest level first.
  void PrintTree() const;
  /// Writes the node values one line per level from depth up to the root, then puts the
  /// cursor on the root.
  void PrintTree(int depth);

private:
  bool ClearTreeBelowLeafs();
  int CalculateNodes(int depth, int children) const;
  bool SetCurrentNode(int node);
  int GetIdxDepth(int node) const;
  int GetIdxNumberOfChilds(int node) const;
  double GetIdxValueDouble(int node) const;
  int GetIdxValueInt(int node) const;
  bool IsIdxLeaf(int node) const;
  bool IsLegal() const;
  bool IsLegalIndex(int node) const;
  /// Parent number of a valid node; -1 for the root.
  int GetIdxParent(int node) const;
  /// Number of the first child of node numbered above after, or -1.
  int FindChild(int node, int after) const;

  int m_current;
  CQbList m_values;
  CQbList m_parents;
};
